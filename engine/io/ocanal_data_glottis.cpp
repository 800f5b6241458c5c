// The voicing and glottal-parameter outputs, with the Rd candidate selection of the glottal
// output's candidate mode.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_data_factories.h"
#include "engine/io/ocanal_data_writers.h"

namespace trv_2_99_115 {

// ---- Voiced/unvoiced frequency ----------------------------------------------------------------

Ocanal_Data_Vuf::Ocanal_Data_Vuf(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, sdifOnly(s), true) {
  // Matrix 0 of sdifFrame carries the frequency here, not window and frame sizes, so
  // writeLeadingPart must not fill it.
  writeInfoMatrix = false;
  // Ocanal_Data::run returns before fct_run when valueColumns is empty and the full frame is not
  // asked for, so columns are set although fct_run never reads them.
  appendColumns(valueColumns, {eColReal, eColImag});
  // Until connect sets the real value, getNB answers 0 instead of dividing by zero.
  rowBytes = 0;
}

void Ocanal_Data_Vuf::printInfo() {
  printMessage("\n%s\n", getMessage("oca-data-vuf:moduletype"));
  Module_OCanal::printInfo();
}

DataFrame* Ocanal_Data_Vuf::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  guardConnect([&] {
    sdifFrame.ClearData();
    rowBytes = static_cast<int>(in->mBD.size());
    // The time of -1 is a placeholder that fct_run replaces before each write.
    sdifFrame.SetHeader("1VUV", sdifStream(), -1.0);
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1VUF", 1, 1, sdifElementType()));
    // Every channel prepares its own frame, but the file is opened once, on the last channel's
    // connection.
    if (!isLastChannel() || sdifFile == nullptr) return;
    addFileNameValues(in->fhead.sampleRate);
    openSdifFile();
  });
  return result;
}

int Ocanal_Data_Vuf::fct_run() {
  const DataFrame& in = *mInput;
  if (in.fhead.origTimes.size() == 0) return 0;
  guardRun([&] {
    if (!in.fhead.hasExt) {
      in.fhead.throwError("Ocanal_Data_Vuf::fct_run", kNoExtendedHeaderInfo);
    }
    const double v = in.fhead.extInfo.mVUFreq;
    // Written as a negation so that a NaN is skipped along with negative values; a frequency of 0
    // is still written.
    if (!(v >= 0.0)) return;
    sdifFrame.SetTime(in.fhead.inSegEndTime);
    sdifFrame.GetMatrix(0).Set(0, 0, v);
    sdifFile->WriteFrame(sdifFrame);
  });
  return 0;
}

// ---- Glottal parameters -----------------------------------------------------------------------

Ocanal_Data_Glottis::Ocanal_Data_Glottis(P_handle* handle, int channel, const DataOutputSettings& s)
    : Ocanal_Data(handle, channel, sdifOnly(s), true) {
  writeInfoMatrix = false;
  candidateMode = s.glottalCandidates;
  appendColumns(valueColumns, {eColReal, eColImag});
  rowBytes = 0;
}

void Ocanal_Data_Glottis::printInfo() {
  printMessage("\n%s\n", getMessage("oca-data-glottis:moduletype"));
  Module_OCanal::printInfo();
}

DataFrame* Ocanal_Data_Glottis::connect(DataFrame* in) {
  DataFrame* result = Ocanal_Data::connect(in);
  guardConnect([&] {
    sdifFrame.ClearData();
    rowBytes = static_cast<int>(in->mBD.size());
    if (isLastChannel() && sdifFile != nullptr) {
      addFileNameValues(in->fhead.sampleRate);
      // The XGRD matrix and the XGLO frame are declared to the file before it is opened, because
      // SDIF type definitions precede the frames that use them.
      Dorsa::MatrixType rd("XGRD");
      rd.AddColumn("RdShapeGlottalParameter");
      rd.AddColumn("RdShapeConfidence");
      sdifFile->AddMatrixType(rd);
      Dorsa::FrameType glottal("XGLO");
      glottal.AddMatrixType(SdifStringToSignature("1FQ0"), "FundamentalFrequency");
      glottal.AddMatrixType(SdifStringToSignature("1VUF"), "VoicedUnvoicedFrequency");
      glottal.AddMatrixType(rd, "RdShapeGlottalParameter");
      sdifFile->AddFrameType(glottal);
      openSdifFile();
    }
    sdifFrame.SetHeader("XGLO", sdifStream(), -1.0);
    // The order of these three matrices is fixed: writeCandidate addresses them by index, 0 for
    // 1FQ0, 1 for 1VUF and 2 for the two columns of XGRD.
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1FQ0", 1, 1, sdifElementType()));
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("1VUF", 1, 1, sdifElementType()));
    sdifFrame.AddMatrix(Dorsa::SDIFMatrix("XGRD", 1, 2, sdifElementType()));
  });
  return result;
}

// Reuses the one sdifFrame, overwriting all four values, so each call must finish its write before
// the next begins. It serves the direct mode, the released candidates and the final flush.
void Ocanal_Data_Glottis::writeCandidate(double time, const ExtendedHeaderInfo& info) {
  sdifFrame.SetTime(time);
  sdifFrame.GetMatrix(0).Set(0, 0, info.mF0);
  sdifFrame.GetMatrix(1).Set(0, 0, info.mVUFreq);
  sdifFrame.GetMatrix(2).Set(0, 0, info.mRd);
  sdifFrame.GetMatrix(2).Set(0, 1, info.mRdscore);
  sdifFile->WriteFrame(sdifFrame);
}

int Ocanal_Data_Glottis::fct_run() {
  const DataFrame& in = *mInput;
  guardRun([&] {
    if (!in.fhead.hasExt) {
      in.fhead.throwError("Ocanal_Data_Glottis::fct_run", kNoExtendedHeaderInfo);
    }
    if (in.fhead.origTimes.size() == 0) return;
    const ExtendedHeaderInfo& ext = in.fhead.extInfo;
    // Without candidate mode, each frame's values go straight out at the segment end time and
    // pending stays empty.
    if (!candidateMode) {
      writeCandidate(in.fhead.inSegEndTime, ext);
      return;
    }
    // Unvoiced frames and those whose mGCI is -1 add no candidate. They release none either:
    // stored candidates wait for a later voiced frame or for finish.
    if (ext.mVUFreq <= 0.0 || ext.mGCI == -1.0) return;
    const double rate = in.fhead.sampleRate;
    // Candidates older than the segment end minus mAmp.size() samples are released. With an end at
    // 1.0 s, 513 values and 44100 Hz, that is about 0.988 s. A rate of 0 leaves the end time
    // itself.
    const double releaseTime = in.fhead.inSegEndTime - (rate > 0.0 ? in.mAmp.size() / rate : 0.0);
    selectRdCandidates(ext, releaseTime, released);
    // The oldest candidate sits at the back, so taking from there writes the times in ascending
    // order.
    while (!released.empty()) {
      writeCandidate(released.back().mGCI, released.back());
      released.pop_back();
    }
  });
  return 0;
}

// Keeps pending sorted by mGCI, latest at the front and oldest at the back. The new candidate
// either opens a cycle of its own or competes with the nearest stored one, and then everything
// older than releaseTime moves to `out`, whose previous content is dropped.
void Ocanal_Data_Glottis::selectRdCandidates(const ExtendedHeaderInfo& c, double releaseTime,
                                             std::deque<ExtendedHeaderInfo>& out) {
  if (pending.empty()) {
    pending.push_front(c);
  } else {
    // The nearest stored candidate; on equal distances the one nearer the front.
    std::size_t b = 0;
    double d = std::fabs(c.mGCI - pending[0].mGCI);
    for (std::size_t i = 1; i < pending.size(); ++i) {
      const double di = std::fabs(c.mGCI - pending[i].mGCI);
      if (di < d) {
        d = di;
        b = i;
      }
    }
    const ExtendedHeaderInfo& nb = pending[b];
    // Three quarters of a period separate cycles: at 100 Hz the limit is 7.5 ms, so a candidate 10
    // ms away is inserted and one 5 ms away competes with nb.
    if (d > 0.75 / c.mF0) {
      // Another cycle: in front of b when later, else behind it.
      const std::size_t at = c.mGCI > nb.mGCI ? b : b + 1;
      pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(at), c);
    } else if (b + 1 < pending.size()) {
      // p is the next older candidate, the reference for judging how well nb and c are spaced.
      const ExtendedHeaderInfo& p = pending[b + 1];
      bool replace = false;
      // Within 1% of the longer period, 0.1 ms at 100 Hz, the two positions count as equal and the
      // score decides. A tie keeps the stored candidate.
      if (d <= 0.01 / std::min(nb.mF0, c.mF0)) {
        replace = c.mRdscore > nb.mRdscore;
      } else if (std::min(nb.mGCI, c.mGCI) >= p.mGCI + 2.0 / p.mF0) {
        replace = c.mRdscore > nb.mRdscore;
      } else {
        const auto distance = [&p](const ExtendedHeaderInfo& x) { return x.mGCI - p.mGCI; };
        // The spacing to p should be about one period, with 3% of tolerance. If both frequencies
        // are 100 Hz, the range is 9.7 to 10.3 ms; if they differ, the higher one sets the lower
        // limit and the lower one the upper limit.
        const auto lo = [&p](const ExtendedHeaderInfo& x) { return 0.97 / std::max(x.mF0, p.mF0); };
        const auto hi = [&p](const ExtendedHeaderInfo& x) { return 1.03 / std::min(x.mF0, p.mF0); };
        const auto inRange = [&](const ExtendedHeaderInfo& x) {
          return lo(x) < distance(x) && distance(x) < hi(x);
        };
        const bool bIn = inRange(nb);
        const bool cIn = inRange(c);
        if (bIn && cIn) {
          replace = c.mRdscore > nb.mRdscore;
        } else if (cIn) {
          replace = true;
        } else if (!bIn) {
          // With neither in range, the one closer to a limit wins: at 100 Hz a spacing of 9.5 ms
          // is off by 0.2 ms and beats one of 11 ms, off by 0.7 ms. If nb alone is in range, no
          // branch applies and it stays.
          const auto off = [&](const ExtendedHeaderInfo& x) {
            return std::min(std::fabs(hi(x) - distance(x)), std::fabs(lo(x) - distance(x)));
          };
          replace = off(c) < off(nb);
        }
      }
      if (replace) pending[b] = c;
    }
    // Same cycle as the oldest candidate (nothing behind it): c is discarded.
  }
  out.clear();
  while (!pending.empty() && releaseTime > pending.back().mGCI) {
    out.push_front(pending.back());
    pending.pop_back();
  }
}

// Writes the candidates that no later frame released, oldest first, before the base class finishes
// the output.
void Ocanal_Data_Glottis::finish() {
  try {
    while (!pending.empty()) {
      if (pending.back().mGCI != -1.0 && sdifFile != nullptr) {
        writeCandidate(pending.back().mGCI, pending.back());
      }
      pending.pop_back();
    }
  } catch (const std::exception& e) {
    fatalException("general:exception", outputText(), e.what());
  }
  Ocanal_Data::finish();
}

// ---- Factories -------------------------------------------------------------------------------

Module* new_oca_data_vuf(P_handle* handle, int channel) {
  // Running out of memory becomes a fatal message here; other exceptions pass on to the caller.
  try {
    return new Ocanal_Data_Vuf(handle, channel, dataOutputSettings(*handle));
  } catch (const std::bad_alloc&) {
    fatalException("general:bad_alloc", "the data output", nullptr);
  }
}

Module* new_oca_data_glottis(P_handle* handle, int channel) {
  try {
    return new Ocanal_Data_Glottis(handle, channel, dataOutputSettings(*handle));
  } catch (const std::bad_alloc&) {
    fatalException("general:bad_alloc", "the data output", nullptr);
  }
}

}  // namespace trv_2_99_115
