// Decoding of one stored full analysis frame (gabarit mode 7) into the input's output frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/ica_data.h"

namespace trv_2_99_115 {

namespace {

// Reads column `c` of a matrix into a vector of the matrix's row count (or `n` rows), emptying
// it for 0 rows. Bounds of the matrix are checked by the matrix itself.
template <class T>
void fullFrameColumn(const Dorsa::SDIFMatrix& m, int c, kelvo::KelvoVectorDC<T>& v, int n) {
  // GetCol is given no length and fills a whole column, so n must not be smaller than the matrix's
  // row count. The callers here pass GetNbRows() itself.
  v.resize(n);
  if (n > 0) m.GetCol(v.data(), c);
}

template <class T>
void fullFrameEmpty(kelvo::KelvoVectorDC<T>& v) {
  // The output vectors outlive one call, so a matrix missing from this frame must not leave the
  // values of an earlier one behind.
  v.resize(0);
}

// r / 2 interleaved complex values of column c.
void fullFrameComplex(const Dorsa::SDIFMatrix& m, int c, kelvo::KelvoVectorDC<ComplexFloat>& v,
                      std::vector<float>& scratch) {
  const int r = m.GetNbRows();
  // An odd last row has no partner and is dropped: 5 rows give 2 complex values. The scratch still
  // needs all 5 places, because the whole column is read.
  const int n = r / 2;
  v.resize(n);
  if (n == 0) return;
  scratch.resize(static_cast<std::size_t>(r));
  m.GetCol(scratch.data(), c);
  // Relies on ComplexFloat being two adjacent floats, in the order in which the column interleaves
  // them.
  std::memcpy(static_cast<void*>(v.data()), scratch.data(), sizeof(float) * 2 * n);
}

// A damaged frame of the file: `what` is wrong in the frame at `time`. The caller's guard names
// the file.
[[noreturn]] void fullFrameFault(double time, const std::string& what) {
  throw RunTimeError(formatString("the frame at %g s: %s\n", time, what.c_str()), eRunTime, -1);
}

// The first value of the matrix `sig` that is not a finite number, faulting the frame at `time`.
template <class T>
void fullFrameFinite(const T* values, std::size_t n, const char* sig, double time) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(static_cast<double>(values[i]))) {
      fullFrameFault(time, formatString("its %s matrix holds the value %g, not a finite number",
                                        sig, static_cast<double>(values[i])));
    }
  }
}

// The row of the frame's matrix `sig` that holds N scalars, checked: N columns, finite values.
template <class T, std::size_t N>
void fullFrameScalars(const Dorsa::SDIFFrame& f, const char* sig, T (&values)[N], double time) {
  // N is deduced from the caller's array, so the array's declared length is also the column count
  // the file must have. The test comes before GetRow, which fills a whole row and would otherwise
  // run past the array.
  const Dorsa::SDIFMatrix& m = f.GetMatrix(std::string(sig));
  if (m.GetNbCols() != static_cast<int>(N)) {
    fullFrameFault(time, formatString("its %s matrix has %d columns, not %d", sig, m.GetNbCols(),
                                      static_cast<int>(N)));
  }
  m.GetRow(values, 0);
  fullFrameFinite(values, N, sig, time);
}

}  // namespace

// Both outputs are written only after the checks have passed, so a throw leaves the caller's
// values as they were.
void readFrameSizes(const Dorsa::SDIFFrame& f, int fftSize, int& window, int& frame) {
  const double time = f.GetTime();
  const Dorsa::SDIFMatrix& igbf = f.GetMatrix(std::string("IGBF"));
  if (igbf.GetNbRows() < 1 || igbf.GetNbCols() < 2) {
    fullFrameFault(time, formatString("its IGBF matrix has %d rows and %d columns, not 1 and 2",
                                      igbf.GetNbRows(), igbf.GetNbCols()));
  }
  // Read as stored and checked before they become sample counts: a value that is no number or
  // beyond any FFT size is named as the file holds it.
  const double w = igbf.GetDouble(0, 0);
  const double z = igbf.GetDouble(0, 1);
  // The window is tested before the frame, so a frame with both damaged is reported for its
  // window. The finiteness test is needed beside the floor test because infinity equals its own
  // floor; 1024.5 fails the second.
  for (const auto& [value, what] : {std::pair{w, "window"}, std::pair{z, "frame"}}) {
    if (!std::isfinite(value) || value != std::floor(value)) {
      fullFrameFault(time, formatString("its %s of %g samples is not a whole number of samples",
                                        what, value));
    }
  }
  // The window is one the FFT of the file holds, and the frame no longer than it.
  if (w < 2 || w > fftSize) {
    fullFrameFault(time, formatString("its window of %.0f samples lies outside 2 to %d, the FFT "
                                      "size of the file",
                                      w, fftSize));
  }
  // A frame size of 0 is accepted, and so is one equal to the window.
  if (z < 0 || z > w) {
    fullFrameFault(time, formatString("its frame of %.0f samples lies outside 0 to %.0f, its "
                                      "window",
                                      z, w));
  }
  // Both values are now whole numbers from 0 to fftSize, so the conversion to int loses nothing
  // and cannot overflow.
  window = static_cast<int>(w);
  frame = static_cast<int>(z);
}

// Needs mFrame to point at a collected frame and mFftSize to be set. It fills the output in place
// while it checks, so a throw part way leaves the output holding a mixture of this frame and the
// one before.
void Module_Canal_Data::readDataFrameAna(CanalFrameInfo& info) {
  DataFrame& out = *mOutput;
  // The tag is what justifies the static_cast to DataFrameAna below, which checks nothing at run
  // time.
  if (out.mFrameTag != eDataFrameAnaTag && out.mFrameTag != eAnaFrameTag) {
    fatalMessage(
        "\n*** ERROR: %s\n",
        "internal error: the analysis data input reads frames of a kind its mode does not take");
  }
  // Many of the stored values go to extInfo, which is meaningful only when the header has its
  // extension.
  if (!out.fhead.hasExt) out.fhead.throwError("Module_Canal_Data::run", kNoExtendedHeaderInfo);
  auto& ana = static_cast<DataFrameAna&>(out);
  FrameHeader& h = out.fhead;
  ExtendedHeaderInfo& x = out.fhead.extInfo;
  const Dorsa::SDIFFrame& f = *mFrame;
  const P_handle& handle = *mHandle;
  const bool syntr = handle.analysis[0].synthesisOfTransients;
  // The envelope's phase is left out in two places that must agree: its mCont is set to 0 here,
  // and its column of XG7B is not read further down.
  const bool dropEnvelopePhase = syntr && !handle.reader.envelope[0].envp;
  // The segment end comes from the SDIF frame's own time; inSegEndTime comes separately from the
  // XG70 matrix.
  h.vSegEndTime = f.GetTime();

  const double time = f.GetTime();

  // XG72: integer scalars.
  const Dorsa::SDIFMatrix& ints = f.GetMatrix(std::string("XG72"));
  const int c = ints.GetNbCols();
  if (c < 10)
    fullFrameFault(time, formatString("its XG72 matrix has %d columns, not 10 or more", c));
  // Sized to the file's column count rather than to the columns used, because GetRow writes the
  // whole row.
  mIntScratch.resize(static_cast<std::size_t>(c));
  ints.GetRow(mIntScratch.data(), 0);
  const int* iv = mIntScratch.data();
  x.mInfo = iv[0];
  x.mSinCplxRefPos = iv[1];
  x.mLastSinBin = iv[2];
  out.mCode = iv[3];
  // Only the representation bits are tested; mCode keeps whatever other bits the file holds.
  const int representation = out.mCode & kRepresentationMask;
  if (representation != eCOMPLEX_REP && representation != eAMPPHASE_REP &&
      representation != eAMPFREQ_REP && representation != eAMPFREQPHASE_REP) {
    fullFrameFault(time, formatString("its XG72 matrix gives the spectrum encoding %d, which is "
                                      "none of a spectrum's",
                                      out.mCode));
  }
  ana.mOriCplxRefPos = iv[4];
  ana.mEnv.mCont = iv[5];
  ana.mEnvPha.mCont = dropEnvelopePhase ? 0 : iv[6];
  ana.mExSourceFilAmp.mCont = iv[7];
  ana.mExSourcePha.mCont = iv[8];
  // One integer packs the booleans. A value of 81 = 64 + 16 + 1 sets mEnv.mLogRep, mZeroFrame and
  // back, and clears the others. Bit 8 is not looked at.
  const int flags = iv[9];
  h.back = (flags & 1) != 0;
  x.mBoolFlag1 = (flags & 2) != 0;
  x.mBoolFlag2 = (flags & 4) != 0;
  out.mZeroFrame = (flags & 16) != 0;
  out.mZeroAmpBins = (flags & 32) != 0;
  ana.mEnv.mLogRep = (flags & 64) != 0;
  ana.mExSourceFilAmp.mLogRep = (flags & 128) != 0;
  // The eleventh column is optional and counts as 0 when absent. Its low byte is taken as signed,
  // so 255 becomes -1.
  x.mPhaseReMapCtrl = c > 10 ? static_cast<std::int8_t>(iv[10] & 0xff) : 0;

  // IGBF: window and frame size.
  readFrameSizes(f, mFftSize, x.windowSize, h.frameSize);

  // 1GB7: frequency, amplitude, phase per bin.
  const Dorsa::SDIFMatrix& spectrum = f.GetMatrix(std::string("1GB7"));
  const int n = spectrum.GetNbRows();
  // An FFT size of 1024 requires 513 rows. The copies below rely on n being this count, so it is
  // checked before anything is sized by it.
  if (spectrum.GetNbCols() < 3 || n != mFftSize / 2 + 1) {
    fullFrameFault(time,
                   formatString("its 1GB7 matrix has %d rows and %d columns, not %d (the bins "
                                "of the FFT size %d) and 3",
                                n, spectrum.GetNbCols(), mFftSize / 2 + 1, mFftSize));
  }
  // Two values per bin, so 513 bins ask for 1026. This has to come before the loops that write
  // mAmp and mPha by index.
  out.resize(2 * n, true);
  ana.reserveAnalysisData(2 * n);
  // One scratch column serves frequency, amplitude and phase in turn, so each must be checked and
  // copied out before the next GetCol overwrites it.
  mFloatScratch.resize(static_cast<std::size_t>(n));
  spectrum.GetCol(mFloatScratch.data(), 0);
  fullFrameFinite(mFloatScratch.data(), mFloatScratch.size(), "1GB7", time);
  out.mFre.resize(n);
  if (n > 0) std::memcpy(out.mFre.data(), mFloatScratch.data(), sizeof(float) * n);
  out.mFreInUse = true;
  spectrum.GetCol(mFloatScratch.data(), 1);
  fullFrameFinite(mFloatScratch.data(), mFloatScratch.size(), "1GB7", time);
  // An amplitude of a spectrum of samples the engine carries stays within the largest sample
  // times the FFT size.
  const double loudest = static_cast<double>(kMaxSampleMagnitude) * mFftSize;
  for (int k = 0; k < n; ++k) {
    const float a = mFloatScratch[static_cast<std::size_t>(k)];
    if (std::fabs(static_cast<double>(a)) > loudest) {
      fullFrameFault(time, formatString("its 1GB7 matrix gives bin %d the amplitude %g, beyond "
                                        "the %g of the loudest sound the engine carries",
                                        k, static_cast<double>(a), loudest));
    }
    out.mAmp[k] = a;
  }
  spectrum.GetCol(mFloatScratch.data(), 2);
  fullFrameFinite(mFloatScratch.data(), mFloatScratch.size(), "1GB7", time);
  // Phases need only be finite; no range is imposed and they are not wrapped.
  for (int k = 0; k < n; ++k) out.mPha[k] = mFloatScratch[static_cast<std::size_t>(k)];

  // XG70, XG71: the double and the float scalars.
  double dv[10];
  // The position of a value in these rows is its sole identification, so the assignments below
  // must keep the order in which the file stores them.
  fullFrameScalars(f, "XG70", dv, time);
  h.inSegEndTime = dv[0];
  // The stored value shares its header field with the one segmentFactors computes, so whichever is
  // written last counts.
  h.transp_ke_factor = dv[1];
  h.frameStep = dv[2];
  h.inframeStep = dv[3];
  x.mF0 = dv[4];
  x.mVUFreq = dv[5];
  x.mRd = dv[6];
  x.mRdscore = dv[7];
  x.mGCI = dv[8];
  x.mVU_SinLimFreq = dv[9];
  float rv[12];
  fullFrameScalars(f, "XG71", rv, time);
  x.mNormFact = rv[0];
  ana.mEnergyNormFact = rv[1];
  ana.mEnv.mEnergyNormFact = rv[2];
  ana.mExSourceFilAmp.mEnergyNormFact = rv[3];
  ana.mSourceNoiseLevel = rv[4];
  ana.mVoiced_Energy_Before_Envelope = rv[5];
  ana.mFirstPartialAmpRatio = rv[6];
  ana.mFirstPartialAmpPos = rv[7];
  ana.mMixed_Energy_Before_Envelope = rv[8];
  ana.mUnvoiced_Energy_Before_Envelope = rv[9];
  ana.mLoudnessWeighted_Energy_Before_Envelope = rv[10];
  ana.mSonie = rv[11];

  // XG73: the subsegments.
  const Dorsa::SDIFMatrix& sub = f.GetMatrix(std::string("XG73"));
  const int r = sub.GetNbRows();
  if (!syntr) {
    fullFrameColumn(sub, 0, h.origTimes, r);
    fullFrameColumn(sub, 1, h.transp_factors, r);
    // Rows are points and stretch factors belong to the intervals between them: 3 rows give 2
    // factors, and the last row's entry in column 1 goes unused. The maximum covers a matrix
    // without rows.
    h.pc_stretch_factors.resize(std::max(r - 1, 0));
    for (int i = 0; i + 1 < r; ++i) h.pc_stretch_factors[i] = h.transp_factors[i];
    // transp_factors served as the temporary for column 1 and gets its real content, column 2,
    // only now. Reading this column earlier would lose it.
    fullFrameColumn(sub, 2, h.transp_factors, r);
  } else {
    // With synthesisOfTransients only the times are taken from the matrix. The factor vectors keep
    // their previous contents, from which segmentFactorsMultiPoint derives its time scale.
    const int points = mHandle->input[0].parOver;
    h.origTimes.resize(points + 1);
    if (r == points + 1) {
      sub.GetCol(h.origTimes.data(), 0);
    } else if (r > 0) {
      const double t0 = sub.GetDouble(0, 0);
      const double t1 = sub.GetDouble(r - 1, 0);
      // When the file's point count differs, the stored span is divided evenly into this run's
      // intervals: from 1.0 to 1.2 s with 4 points the times are 1.0, 1.05, 1.1, 1.15 and 1.2.
      for (int i = 0; i <= points; ++i) h.origTimes[i] = t0 + i * (t1 - t0) / points;
    }
  }

  // The optional matrices: absent ones empty their vectors.
  const auto present = [&](const char* sig) -> const Dorsa::SDIFMatrix* {
    // The pointer refers to a matrix inside mFrame, so it must not be kept beyond this call; the
    // buffer is refilled for later frames.
    return f.MatrixExists(std::string(sig)) ? &f.GetMatrix(std::string(sig)) : nullptr;
  };
  if (const auto* m = present("XG74")) {
    fullFrameColumn(*m, 0, x.mvF0_Sub, m->GetNbRows());
  } else {
    fullFrameEmpty(x.mvF0_Sub);
  }
  if (const auto* m = present("XG75")) {
    const int rows = m->GetNbRows();
    // The four columns share one row count, so an index means the same entry in all four vectors.
    fullFrameColumn(*m, 0, ana.mvSinParFre, rows);
    fullFrameColumn(*m, 1, ana.mvSinParAmp, rows);
    fullFrameColumn(*m, 2, ana.mvSinParPha, rows);
    fullFrameColumn(*m, 3, ana.mvSinParSlo, rows);
  } else {
    fullFrameEmpty(ana.mvSinParFre);
    fullFrameEmpty(ana.mvSinParAmp);
    fullFrameEmpty(ana.mvSinParPha);
    fullFrameEmpty(ana.mvSinParSlo);
  }
  // Cleared even when XG76 is absent, since the values are appended below.
  h.mvUserData.clear();
  if (const auto* m = present("XG76")) {
    // The user data hold at most five values: further rows are not read.
    const int rows = std::min(m->GetNbRows(), 5);
    if (rows > 0) {
      // GetCol delivers the whole column, so the scratch takes all rows although at most five are
      // kept: of 8 rows, 8 are read and 5 appended.
      mDoubleScratch.resize(static_cast<std::size_t>(m->GetNbRows()));
      m->GetCol(mDoubleScratch.data(), 0);
      for (int i = 0; i < rows; ++i)
        h.mvUserData.push_back(mDoubleScratch[static_cast<std::size_t>(i)]);
    }
  }
  if (const auto* m = present("XG77")) {
    fullFrameColumn(*m, 0, x.mSpecInfo, m->GetNbRows());
  } else {
    fullFrameEmpty(x.mSpecInfo);
  }
  if (const auto* m = present("XG78")) {
    fullFrameComplex(*m, 0, x.mSinCplx, mFloatScratch);
  } else {
    fullFrameEmpty(x.mSinCplx);
  }
  // A matrix without rows is treated like an absent one.
  if (const auto* m = present("XG79"); m != nullptr && m->GetNbRows() > 0) {
    fullFrameColumn(*m, 0, x.mSinPha, m->GetNbRows());
    fullFrameColumn(*m, 1, x.mSinFre, m->GetNbRows());
  } else {
    fullFrameEmpty(x.mSinPha);
    fullFrameEmpty(x.mSinFre);
  }
  // A complex value takes two rows, so a matrix with a single row holds none and empties all three
  // vectors.
  if (const auto* m = present("XG7A"); m != nullptr && m->GetNbRows() / 2 > 0) {
    fullFrameComplex(*m, 0, ana.mvOriCplx, mFloatScratch);
    // The second and third spectra are taken together or not at all: with two columns, column 1 is
    // ignored.
    if (m->GetNbCols() >= 3) {
      fullFrameComplex(*m, 1, ana.mvOriCplx_Sin, mFloatScratch);
      fullFrameComplex(*m, 2, ana.mvOriCplx_Res, mFloatScratch);
    } else {
      fullFrameEmpty(ana.mvOriCplx_Sin);
      fullFrameEmpty(ana.mvOriCplx_Res);
    }
  } else {
    fullFrameEmpty(ana.mvOriCplx);
    fullFrameEmpty(ana.mvOriCplx_Sin);
    fullFrameEmpty(ana.mvOriCplx_Res);
  }
  if (const auto* m = present("XG7B")) {
    fullFrameColumn(*m, 0, ana.mEnv.mvPart, m->GetNbRows());
    // A missing phase column and a dropped envelope phase end alike, with an empty mEnvPha.mvPart.
    if (m->GetNbCols() >= 2 && !dropEnvelopePhase) {
      fullFrameColumn(*m, 1, ana.mEnvPha.mvPart, m->GetNbRows());
    } else {
      fullFrameEmpty(ana.mEnvPha.mvPart);
    }
  } else {
    fullFrameEmpty(ana.mEnv.mvPart);
    fullFrameEmpty(ana.mEnvPha.mvPart);
  }
  if (const auto* m = present("XG7C")) {
    fullFrameColumn(*m, 0, ana.mExSourceFilAmp.mvPart, m->GetNbRows());
    // Here the phase column depends on the file alone; dropEnvelopePhase has no say in it.
    if (m->GetNbCols() >= 2) {
      fullFrameColumn(*m, 1, ana.mExSourcePha.mvPart, m->GetNbRows());
    } else {
      fullFrameEmpty(ana.mExSourcePha.mvPart);
    }
  } else {
    fullFrameEmpty(ana.mExSourceFilAmp.mvPart);
    fullFrameEmpty(ana.mExSourcePha.mvPart);
  }
  if (const auto* m = present("XG7D")) {
    fullFrameColumn(*m, 0, x.mvBinOffset, m->GetNbRows());
  } else {
    fullFrameEmpty(x.mvBinOffset);
  }
  if (const auto* m = present("XG7E"); m != nullptr && m->GetNbRows() > 0) {
    const int rows = m->GetNbRows();
    fullFrameColumn(*m, 1, ana.mvMinPos, rows);
    fullFrameColumn(*m, 2, ana.mvMinPosAdj, rows);
    fullFrameColumn(*m, 0, ana.mvMaxPos, rows);
    // There is one maximum fewer than there are minima, so the last row's entry in column 0 is
    // discarded: 5 rows give 5 minima and 4 maxima. The row test above keeps the new size from
    // going negative.
    ana.mvMaxPos.resize(rows - 1);
  } else {
    fullFrameEmpty(ana.mvMaxPos);
    fullFrameEmpty(ana.mvMinPos);
    fullFrameEmpty(ana.mvMinPosAdj);
  }
  // The vector's element type is left open, so one lambda serves vectors of different types and
  // GetCol delivers values in the type of each.
  const auto bytes = [&](const char* sig, auto& v) {
    if (const auto* m = present(sig)) {
      fullFrameColumn(*m, 0, v, m->GetNbRows());
    } else {
      fullFrameEmpty(v);
    }
  };
  bytes("XG7F", out.mvPhSyncOffset);
  // A phase-synchronisation offset leads from a bin to another bin of the spectrum.
  for (int k = 0; k < out.mvPhSyncOffset.size(); ++k) {
    // The offset is relative to its own bin: -2 at bin 10 leads to bin 8. Of 513 bins the last is
    // 512, so an offset of 1 there leads to 513 and is refused.
    const int to = k + out.mvPhSyncOffset[k];
    if (to < 0 || to >= n) {
      fullFrameFault(time, formatString("its XG7F matrix leads bin %d to bin %d, outside the "
                                        "spectrum of %d bins",
                                        k, to, n));
    }
  }
  bytes("XG7G", out.mvPhSyncChanOffset);
  bytes("XG7H", out.mvIsSin);
  // Flags: any value but 0 is set.
  const auto flagsOf = [&](const char* sig, kelvo::KelvoVectorDC<std::uint8_t>& v) {
    // The values are reduced to 0 or 1 on the way, so a stored 255 becomes 1.
    if (const auto* m = present(sig)) {
      const int rows = m->GetNbRows();
      mByteScratch.resize(static_cast<std::size_t>(rows));
      if (rows > 0) m->GetCol(mByteScratch.data(), 0);
      v.resize(rows);
      for (int i = 0; i < rows; ++i) v[i] = mByteScratch[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    } else {
      fullFrameEmpty(v);
    }
  };
  flagsOf("XG7I", out.mvPhRestart);
  flagsOf("XG7J", ana.mvIsTransC);

  // The reported time is the stored inSegEndTime, not the SDIF frame's time, and is narrowed to
  // float.
  info.time = static_cast<float>(h.inSegEndTime);
  info.bins = static_cast<int>(out.mFre.size());
  info.windowSize = x.windowSize;
  info.frameSize = h.frameSize;
  // Clears the mark left by an earlier frame, so whoever sets it for this one has to do so after
  // this call.
  h.lastBeforeEof = false;
}

}  // namespace trv_2_99_115
