// The whole-frame output's SDIF frame writer: the spectral matrix of gabarit modes 0 to 6 and
// the 22 matrices of a full analysis frame (mode 7).
#include <cmath>
#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/io/ocanal_fullframe.h"
#include "sdif/entity.h"

namespace trv_2_99_115 {

namespace {

// The nearest single-precision value to pi. It is the phase given to a DC or Nyquist bin whose
// real value is not positive.
constexpr float kFullFramePi = 3.14159274f;
constexpr float kFullFrameHalfPi = 1.57079637f;

[[noreturn]] void fullFrameBadType() {
  fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:badffttype"));
}

// Reports a frame whose tag or vector lengths do not fit the layout about to be written.
[[noreturn]] void fullFrameInconsistent() {
  fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:fullframeinconsistent"));
}

// Modulus without squaring the larger component.
float fullFrameModulus(float re, float im) {
  // For 3 and 4 the ratio is 0.75 and the result 4 * 1.25 = 5. Working with the ratio keeps a
  // value such as 1e30, whose square exceeds the float range, from overflowing. The early return
  // for a zero imaginary part also avoids 0 / 0 in a silent bin.
  const float a = std::fabs(re);
  const float b = std::fabs(im);
  if (b == 0.0f) return a;
  if (a < b) {
    const float q = a / b;
    return b * std::sqrt(q * q + 1.0f);
  }
  const float q = b / a;
  return a * std::sqrt(q * q + 1.0f);
}

float fullFramePhase(float re, float im) {
  // A zero real part is settled here, so an empty bin has phase 0 even for a negative zero, where
  // atan2 could return pi.
  if (re == 0.0f) return im > 0.0f ? kFullFrameHalfPi : im < 0.0f ? -kFullFrameHalfPi : 0.0f;
  return std::atan2(im, re);
}

// Bin k of a complex frame in the packed layout (DC in float 0, Nyquist in float 1).
void fullFrameBin(const float* d, int k, int bins, float& re, float& im) {
  // With 513 bins the data take 1024 floats: bin 1 reads floats 2 and 3, bin 511 reads 1022 and
  // 1023, and bin 512 reads float 1. DC and Nyquist are real, so their imaginary part is 0.
  if (k == 0) {
    re = d[0];
    im = 0.0f;
  } else if (k == bins - 1) {
    re = d[1];
    im = 0.0f;
  } else {
    re = d[2 * k];
    im = d[2 * k + 1];
  }
}

template <class V>
int fullFrameLength(const V& v) {
  // Narrows the size to int, the type of the bin and row counts it is compared with.
  return static_cast<int>(v.size());
}

}  // namespace

std::uint8_t powerToLevelByte(float power) {
  if (power == 0.0f) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &power, 4);
  // Splits the float into its exponent and a mantissa forced into the range 0.5 to 1, so that
  // log2(power) is e - 126 plus log2(m), which the quadratic below approximates.
  const int e = static_cast<int>((bits >> 23) & 0xffu);
  const std::uint32_t mbits = (bits & 0x007fffffu) | 0x3f000000u;
  float m = 0.0f;
  std::memcpy(&m, &mbits, 4);
  const double md = m;
  const double l = (e - 126) + (md * -1.35021207747772 + 3.99569549843786) * md - 2.65186497567176;
  // 6.0206 * 0.5 is 10 log10(2), which turns log2 of a power into dB. A power of 0.25 gives about
  // -6.0 dB.
  const float d = static_cast<float>(l * 6.0206) * 0.5f;
  if (d < -116.0f) return 0;
  if (d > 0.0f) return 255;
  const float scaled = static_cast<float>(static_cast<double>(d) * 2.1982758620689653);
  // Adding 255.5 shifts the range and rounds, since the cast truncates: -6.0 dB scales to about
  // -13.2 and gives 242. The two limits above keep the result within 0 to 255.
  return static_cast<std::uint8_t>(static_cast<int>(scaled + 255.5f));
}

// Checks the frame against the prepared layout, fills the matrices for the mode and writes a
// single frame. The counter goes up before any check, and finish stores it as the frame count.
int Ocanal_Data_Complex::run_oca_data_complex_sdif() {
  ++sdifCalls;
  DataFrame& in = *mInput;
  guardRun([&] {
    // Mode 7 stores a frequency column, so the frame must already be in one of the two
    // representations that carry frequencies.
    if (gabmode == 7 && in.mCode != eAMPFREQ_REP && in.mCode != eAMPFREQPHASE_REP) {
      fullFrameBadType();
    }
    const int b = nbValues;
    // A frame with more bins than the matrix has rows stops the run; one with fewer is let
    // through.
    if (sdifFrame.GetMatrix(1).GetNbRows() < b) {
      fatalMessage("oca-data-complex: mismatch betweeen data and matrix size");
    }
    if (gabmode == 7) {
      fillFullFrame(in);
    } else if (gabmode == 8 && !averaging) {
      fillEnvelope(in);
      return;  // the coefficient frame is written instead of the channel frame
    } else if (gabmode == 8) {
      // The segment statistics the common run left: level and deviation per bin.
      if (fullFrameLength(in.mAmp) != b) fullFrameInconsistent();
      Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(1);
      if (m.GetNbRows() != b) m.Resize(b, 2);
      floatScratch.resize(static_cast<std::size_t>(b));
      for (int k = 0; k < b; ++k) floatScratch[static_cast<std::size_t>(k)] = in.mAmp[k];
      // mAmp goes to column 0 and mPha to column 1, declared as ampl_mean and ampl_std. For
      // averages mPha therefore holds deviations, not phases.
      if (b > 0) m.SetCol(floatScratch.data(), 0);
      for (int k = 0; k < b; ++k) floatScratch[static_cast<std::size_t>(k)] = in.mPha[k];
      if (b > 0) m.SetCol(floatScratch.data(), 1);
    } else {
      fillSpectrum(in);
    }
    sdifFile->WriteFrame(sdifFrame);
  });
  return 0;
}

// Splits mSpecInfo into a gain and a coefficient column according to the kind, then writes
// coefficientFrame itself. The caller must not write sdifFrame afterwards, or the file would get a
// second frame for the same time.
void Ocanal_Data_Complex::fillEnvelope(const DataFrame& in) {
  if (fullFrameLength(in.mAmp) != nbValues) fullFrameInconsistent();
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Ocanal_Data_Complex::run_oca_data_complex_sdif", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  const float* v = x.mSpecInfo.data();
  const int size = fullFrameLength(x.mSpecInfo);
  // A frame the set-up gave no coefficient matrix for cannot be written.
  if (coefficientFrame.GetNbMatrix() < 3) fatalMessage("Bug in oca-data-complex:env output\n");
  int n = 0;
  floatScratch.clear();
  switch (x.mInfo) {
    case 2:
      n = size;
      if (n > 0) {
        // The first value is the gain and is moved to 1GAI; its place in the polynomial is taken
        // by 1. For 0.5, -0.9, 0.2 the gain is 0.5 and the coefficients are 1, -0.9, 0.2.
        coefficientFrame.GetMatrix(0).Set(0, 0, v[0]);
        floatScratch.assign(v, v + n);
        floatScratch[0] = 1.0f;
      }
      break;
    case 3:
      n = size;
      // The count goes beside the sample rate that was stored at connect.
      coefficientFrame.GetMatrix(0).Set(0, 1, n);
      floatScratch.assign(v, v + n);
      break;
    case 4:
      // The gain follows the frequencies; an empty vector has neither.
      n = std::max(size - 1, 0);
      if (size > 0) coefficientFrame.GetMatrix(0).Set(0, 0, v[n]);
      floatScratch.assign(v, v + n);
      break;
    default:
      fatalMessage("Bug in oca-data-complex:env output\n");
  }
  Dorsa::SDIFMatrix& c = coefficientFrame.GetMatrix(1);
  // The number of coefficients can change from frame to frame, so the matrix is resized each time;
  // an empty set is written with no rows.
  c.Resize(n, 1);
  if (n > 0) c.SetCol(floatScratch.data(), 0);
  coefficientFrame.SetTime(sdifFrame.GetTime());
  // Matrix 2 is the window description, whose column 1 was left open at connect.
  coefficientFrame.GetMatrix(2).Set(0, 1, x.windowSize);
  sdifFile->WriteFrame(coefficientFrame);
}

void Ocanal_Data_Complex::fillSpectrum(const DataFrame& in) {
  const int b = nbValues;
  Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(1);
  // A frame of fewer bins than connect foresaw (an empty frame included) is written with its
  // own bin count: the columns are never read beyond the frame's data.
  if (m.GetNbRows() != b) m.Resize(b, m.GetNbCols());
  // With no bins there is no DC or Nyquist entry to read. The caller still writes the frame, with
  // a matrix of no rows.
  if (b == 0) return;
  const bool complex = in.mCode == eCOMPLEX_REP;
  const bool polar = in.mCode == eAMPPHASE_REP;
  const float* d = in.mBD.data();
  floatScratch.resize(static_cast<std::size_t>(m.GetNbRows()));
  float* col = floatScratch.data();
  // Uses stored amplitudes unless the frame is complex, where they are computed from the packed
  // bins. DC and Nyquist have no imaginary part, so their modulus is the absolute value.
  const auto amplitude = [&](int k) {
    if (!complex) return in.mAmp[k];
    float re = 0.0f;
    float im = 0.0f;
    fullFrameBin(d, k, b, re, im);
    return k == 0 || k == b - 1 ? std::fabs(re) : fullFrameModulus(re, im);
  };
  const auto phase = [&](int k) {
    if (!complex) return in.mPha[k];
    float re = 0.0f;
    float im = 0.0f;
    fullFrameBin(d, k, b, re, im);
    // A real bin has just two possible phases: 0 when positive, otherwise pi. A zero there gives
    // pi, while a zero inner bin gives 0.
    if (k == 0 || k == b - 1) return re <= 0.0f ? kFullFramePi : 0.0f;
    return fullFramePhase(re, im);
  };
  switch (gabmode) {
    case 0: {
      byteScratch.resize(static_cast<std::size_t>(m.GetNbRows()));
      for (int k = 0; k < b; ++k) {
        // The level is taken from the power, so complex bins need no square root.
        float power = 0.0f;
        if (complex) {
          float re = 0.0f;
          float im = 0.0f;
          fullFrameBin(d, k, b, re, im);
          power = re * re + im * im;
        } else {
          power = in.mAmp[k] * in.mAmp[k];
        }
        byteScratch[static_cast<std::size_t>(k)] = powerToLevelByte(power);
      }
      m.SetCol(byteScratch.data(), 0);
      return;
    }
    case 1:
    case 6:
      for (int k = 0; k < b; ++k) col[k] = amplitude(k);
      m.SetCol(col, 0);
      return;
    case 2:
      // A phase can be computed from complex bins or read from an amplitude and phase frame; other
      // representations are refused. Modes 3 and 5 apply the same test.
      if (!complex && !polar) fullFrameBadType();
      for (int k = 0; k < b; ++k) col[k] = phase(k);
      m.SetCol(col, 0);
      return;
    case 3:
      if (!complex && !polar) fullFrameBadType();
      for (int k = 0; k < b; ++k) col[k] = amplitude(k);
      m.SetCol(col, 0);
      for (int k = 0; k < b; ++k) col[k] = phase(k);
      m.SetCol(col, 1);
      return;
    case 4: {
      // Frequencies are used as they stand when there is one per bin. Otherwise they are derived
      // from the phase advance since the previous frame, which needs phases.
      if (fullFrameLength(in.mFre) == b) {
        m.SetCol(in.mFre.data(), 0);
      } else {
        if (!complex && !polar) fullFrameBadType();
        const double rate = in.fhead.sampleRate;
        // Converts a phase advance in radians per hop to Hz: a rate of 44100 and an inframeStep of
        // 256 give about 27.4. The next value is the distance between bins, about 43.07 Hz for 513
        // bins at that rate.
        const float a = static_cast<float>(rate / (6.283185307179586 * in.fhead.inframeStep));
        const float step = static_cast<float>(rate / (2.0 * b - 2.0));
        if (sdifPhases.size() < static_cast<std::size_t>(b)) {
          sdifPhases.resize(static_cast<std::size_t>(b), 0.0f);
        }
        // The end bins have the fixed frequencies 0 and half the sample rate, so the loop covers
        // the inner bins and leaves the stored phases of the ends untouched.
        m.Set(0, 0, 0);
        m.Set(b - 1, 0, 0.5 * rate);
        for (int k = 1; k < b - 1; ++k) {
          float x = 0.0f;
          float y = 0.0f;
          if (complex) {
            fullFrameBin(d, k, b, x, y);
          } else {
            // A point on the unit circle carries the phase; the amplitude is not needed for the
            // frequency.
            x = std::cos(in.mPha[k]);
            y = std::sin(in.mPha[k]);
          }
          // The stored phase belongs to this bin and channel, so the frames must arrive in time
          // order for the difference to mean one hop.
          m.Set(k, 0, phaseDiffToFreq(x, y, &sdifPhases[static_cast<std::size_t>(k)], a, step, k));
        }
      }
      if (complex) {
        for (int k = 0; k < b; ++k) m.Set(k, 1, amplitude(k));
      } else {
        for (int k = 0; k < b; ++k) col[k] = in.mAmp[k];
        // DC gets its sign from the phase: amplitude 0.2 with phase pi is written as -0.2.
        col[0] = in.mAmp[0] * std::cos(in.mPha[0]);
        m.SetCol(col, 1);
      }
      return;
    }
    case 5: {
      if (!complex && !polar) fullFrameBadType();
      for (int k = 0; k < b; ++k) {
        float re = 0.0f;
        float im = 0.0f;
        if (complex) {
          fullFrameBin(d, k, b, re, im);
        } else {
          re = in.mAmp[k] * std::cos(in.mPha[k]);
          im = in.mAmp[k] * std::sin(in.mPha[k]);
        }
        // The scratch column holds the real parts until the loop ends, while the imaginary parts
        // go straight into the matrix cell by cell.
        col[k] = re;
        m.Set(k, 1, im);
      }
      m.SetCol(col, 0);
      return;
    }
    default:
      return;
  }
}

// Copies an analysis frame into the matrices at positions 1 to 21. The frame object is reused, so
// variable-length matrices are resized on each call, even to no rows; otherwise values of the
// previous frame would remain.
void Ocanal_Data_Complex::fillFullFrame(DataFrame& in) {
  const int b = nbValues;
  // The cast to DataFrameAna below has no check of its own, so the tag must be tested first.
  if (in.mFrameTag != eDataFrameAnaTag && in.mFrameTag != eAnaFrameTag) fullFrameInconsistent();
  if (fullFrameLength(in.mAmp) != b || fullFrameLength(in.mPha) != b ||
      fullFrameLength(in.mFre) != b) {
    fullFrameInconsistent();
  }
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Ocanal_Data_Complex::run_oca_data_complex_sdif", kNoExtendedHeaderInfo);
  }
  const auto& ana = static_cast<const DataFrameAna&>(in);
  const FrameHeader& h = in.fhead;
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  // The frame is stamped with the virtual segment end time, while the inSegEndTime of the input
  // goes into the first cell of XG70.
  sdifFrame.SetTime(h.vSegEndTime);

  // 1GB7: frequency, amplitude, phase.
  Dorsa::SDIFMatrix& spectrum = sdifFrame.GetMatrix(1);
  floatScratch.resize(static_cast<std::size_t>(b));
  spectrum.SetCol(in.mFre.data(), 0);
  for (int k = 0; k < b; ++k) floatScratch[static_cast<std::size_t>(k)] = in.mAmp[k];
  spectrum.SetCol(floatScratch.data(), 1);
  for (int k = 0; k < b; ++k) floatScratch[static_cast<std::size_t>(k)] = in.mPha[k];
  spectrum.SetCol(floatScratch.data(), 2);

  // The order is that of the XG70 names in kFullFrameMatrices; the arrays for XG71 and XG72 follow
  // their lists in the same way.
  const double doubles[10] = {h.inSegEndTime, h.transp_ke_factor, h.frameStep, h.inframeStep,
                              x.mF0,          x.mVUFreq,          x.mRd,       x.mRdscore,
                              x.mGCI,         x.mVU_SinLimFreq};
  sdifFrame.GetMatrix(2).SetRow(doubles, 0);
  const float reals[12] = {x.mNormFact,
                           ana.mEnergyNormFact,
                           ana.mEnv.mEnergyNormFact,
                           ana.mExSourceFilAmp.mEnergyNormFact,
                           ana.mSourceNoiseLevel,
                           ana.mVoiced_Energy_Before_Envelope,
                           ana.mFirstPartialAmpRatio,
                           ana.mFirstPartialAmpPos,
                           ana.mMixed_Energy_Before_Envelope,
                           ana.mUnvoiced_Energy_Before_Envelope,
                           ana.mLoudnessWeighted_Energy_Before_Envelope,
                           ana.mSonie};
  sdifFrame.GetMatrix(3).SetRow(reals, 0);
  // Packs the booleans into one integer, one bit for each; the bit of value 8 is not set. A frame
  // with back and mZeroFrame set, and no other flag, gives 1 + 16 = 17.
  const int flags = (h.back ? 1 : 0) | (x.mBoolFlag1 ? 2 : 0) | (x.mBoolFlag2 ? 4 : 0) |
                    (in.mZeroFrame ? 16 : 0) | (in.mZeroAmpBins ? 32 : 0) |
                    (ana.mEnv.mLogRep ? 64 : 0) | (ana.mExSourceFilAmp.mLogRep ? 128 : 0);
  const int ints[11] = {x.mInfo,
                        x.mSinCplxRefPos,
                        x.mLastSinBin,
                        in.mCode,
                        ana.mOriCplxRefPos,
                        ana.mEnv.mCont,
                        ana.mEnvPha.mCont,
                        ana.mExSourceFilAmp.mCont,
                        ana.mExSourcePha.mCont,
                        flags,
                        static_cast<int>(x.mPhaseReMapCtrl)};
  sdifFrame.GetMatrix(4).SetRow(ints, 0);

  // XG73: one row per subsegment point; the stretch column holds one value fewer.
  {
    Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(5);
    const int n = fullFrameLength(h.origTimes);
    m.Resize(n, 3);
    if (n > 0) {
      m.SetCol(h.origTimes.data(), 0);
      doubleScratch.assign(static_cast<std::size_t>(n), 0.0);
      // Three points have two stretches between them, so at most n - 1 values are copied and the
      // last row stays 0. The test for n > 0 keeps this limit from becoming negative.
      const int stretches = std::min(n - 1, fullFrameLength(h.pc_stretch_factors));
      for (int i = 0; i < stretches; ++i) {
        doubleScratch[static_cast<std::size_t>(i)] = h.pc_stretch_factors.data()[i];
      }
      m.SetCol(doubleScratch.data(), 1);
      doubleScratch.assign(static_cast<std::size_t>(n), 0.0);
      const int transpositions = std::min(n, fullFrameLength(h.transp_factors));
      for (int i = 0; i < transpositions; ++i) {
        doubleScratch[static_cast<std::size_t>(i)] = h.transp_factors.data()[i];
      }
      m.SetCol(doubleScratch.data(), 2);
    }
  }
  // A column matrix of one vector.
  const auto single = [&](int position, const auto* values, int n) {
    // Resizing comes before the copy so that the matrix has one row per value; an empty vector
    // leaves no rows and its pointer is not read.
    Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(position);
    m.Resize(n, 1);
    if (n > 0) m.SetCol(values, 0);
  };
  single(6, x.mvF0_Sub.data(), fullFrameLength(x.mvF0_Sub));
  {
    Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(7);
    // The frequency vector sets the number of rows. A shorter amplitude, phase or slope vector is
    // padded with zeros and a longer one is cut.
    const int n = fullFrameLength(ana.mvSinParFre);
    m.Resize(n, 4);
    if (n > 0) {
      const kelvo::KelvoVectorDC<double>* cols[4] = {&ana.mvSinParFre, &ana.mvSinParAmp,
                                                     &ana.mvSinParPha, &ana.mvSinParSlo};
      for (int c = 0; c < 4; ++c) {
        doubleScratch.assign(static_cast<std::size_t>(n), 0.0);
        const int have = std::min(n, fullFrameLength(*cols[c]));
        for (int i = 0; i < have; ++i)
          doubleScratch[static_cast<std::size_t>(i)] = cols[c]->data()[i];
        m.SetCol(doubleScratch.data(), c);
      }
    }
  }
  {
    // At most five user values are written: seven are cut to five, and two give two rows.
    const int n = std::min(static_cast<int>(h.mvUserData.size()), 5);
    doubleScratch.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) doubleScratch[static_cast<std::size_t>(i)] = h.mvUserData[i];
    single(8, doubleScratch.data(), n);
  }
  single(9, x.mSpecInfo.data(), fullFrameLength(x.mSpecInfo));
  // Complex values are stored as one column with real and imaginary parts in turn, so three of
  // them take six rows.
  single(10, reinterpret_cast<const float*>(x.mSinCplx.data()), 2 * fullFrameLength(x.mSinCplx));
  // A matrix of several float columns, each padded to the first one's length.
  const auto floatColumns = [&](int position,
                                std::initializer_list<std::pair<const float*, int>> cols) {
    Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(position);
    // The first column sets the length, so the list must not be empty. With rows of 4 and a second
    // vector of 3 values, the last cell of column 1 is 0.
    const int n = cols.begin()->second;
    m.Resize(n, static_cast<int>(cols.size()));
    if (n == 0) return;
    int c = 0;
    for (const auto& col : cols) {
      floatScratch.assign(static_cast<std::size_t>(n), 0.0f);
      const int have = std::min(n, col.second);
      // The test skips the copy for an empty vector, whose data pointer may be null.
      if (have > 0) std::memcpy(floatScratch.data(), col.first, sizeof(float) * have);
      m.SetCol(floatScratch.data(), c++);
    }
  };
  floatColumns(11, {{x.mSinPha.data(), fullFrameLength(x.mSinPha)},
                    {x.mSinFre.data(), fullFrameLength(x.mSinFre)}});
  const auto cplx = [](const kelvo::KelvoVectorDC<ComplexFloat>& v) {
    // Passes complex data on as floats, which is why the length is doubled; the parts alternate
    // down the column.
    return std::pair<const float*, int>(reinterpret_cast<const float*>(v.data()),
                                        2 * fullFrameLength(v));
  };
  // The sinusoidal and residual columns are added together, when the sinusoidal part has data. The
  // column count, 3 or 1, thus records whether they were present.
  if (ana.mvOriCplx_Sin.size() > 0) {
    floatColumns(12, {cplx(ana.mvOriCplx), cplx(ana.mvOriCplx_Sin), cplx(ana.mvOriCplx_Res)});
  } else {
    floatColumns(12, {cplx(ana.mvOriCplx)});
  }
  const auto part = [](const auto& component) {
    return std::pair<const float*, int>(component.mvPart.data(), fullFrameLength(component.mvPart));
  };
  // An envelope without phases is written as one column, not with a column of zeros, so the two
  // cases can be told apart. The source filter below is handled in the same way.
  if (ana.mEnvPha.mvPart.size() > 0) {
    floatColumns(13, {part(ana.mEnv), part(ana.mEnvPha)});
  } else {
    floatColumns(13, {part(ana.mEnv)});
  }
  if (ana.mExSourcePha.mvPart.size() > 0) {
    floatColumns(14, {part(ana.mExSourceFilAmp), part(ana.mExSourcePha)});
  } else {
    floatColumns(14, {part(ana.mExSourceFilAmp)});
  }
  single(15, x.mvBinOffset.data(), fullFrameLength(x.mvBinOffset));
  {
    Dorsa::SDIFMatrix& m = sdifFrame.GetMatrix(16);
    const int n = fullFrameLength(ana.mvMinPos);
    m.Resize(n, 3);
    if (n > 0 && ana.mvMaxPos.size() > 0) {
      intScratch.assign(static_cast<std::size_t>(n), 0);
      // The minima set the number of rows and the maxima take at most one fewer: four minima allow
      // three maxima, and the last cell of column 0 stays 0.
      const int have = std::min(n - 1, fullFrameLength(ana.mvMaxPos));
      for (int i = 0; i < have; ++i)
        intScratch[static_cast<std::size_t>(i)] = ana.mvMaxPos.data()[i];
      m.SetCol(intScratch.data(), 0);
      m.SetCol(ana.mvMinPos.data(), 1);
      intScratch.assign(static_cast<std::size_t>(n), 0);
      // The adjusted minima may be fewer than the minima; the remaining rows keep 0.
      const int adj = std::min(n, fullFrameLength(ana.mvMinPosAdj));
      for (int i = 0; i < adj; ++i)
        intScratch[static_cast<std::size_t>(i)] = ana.mvMinPosAdj.data()[i];
      m.SetCol(intScratch.data(), 2);
    }
  }
  // Positions follow the declaration table, row index plus 2: XG7F is entry 15 and goes to 17. The
  // last one, XG7J, reaches 21, so a new table entry needs its own call here.
  single(17, in.mvPhSyncOffset.data(), fullFrameLength(in.mvPhSyncOffset));
  single(18, in.mvPhSyncChanOffset.data(), fullFrameLength(in.mvPhSyncChanOffset));
  single(19, in.mvIsSin.data(), fullFrameLength(in.mvIsSin));
  single(20, in.mvPhRestart.data(), fullFrameLength(in.mvPhRestart));
  single(21, ana.mvIsTransC.data(), fullFrameLength(ana.mvIsTransC));
}

}  // namespace trv_2_99_115
