// The locking worker of the phase synchronisation: every peak's centre bin is the reference, and
// the neighbouring bins measured within a fixed frequency tolerance of it (or lying between it
// and the transient bins of an attack) are tied to it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_processor.h"

namespace trv_2_99_115 {

// Walks the peak regions of one frame and writes into mvPhSyncOffset, for each tied bin, the
// signed distance to its peak's centre bin. afpSyncPhase sizes and zeroes the offsets just before
// the call, so a bin that is not reached here keeps 0. With mPreserveTrans set, a region whose
// centre is marked transient in an attack or restart frame is not tied: its amplitudes are scaled,
// or saved values are put back.
void Fft::syncPhaseDL(AnaFrame& frame, bool attack, bool restart, float A, float Rl, float Rt,
                      float g) {
  const auto& bounds = peakRegionBounds(frame);
  const int peaks = peakRegionCount(frame);
  const int nb = frame.mAmp.size();
  auto& off = frame.mvPhSyncOffset;
  const auto& marks = frame.mvIsTransC;
  auto isTrans = [&](int k) { return k >= 0 && k < marks.size() && marks[k] != 0; };
  auto freq = [&](int k) { return k >= 0 && k < frame.mFre.size() ? frame.mFre[k] : 0.0f; };
  auto restoreSin = [&](int s, int e) {
    if (frame.mvIsSin.size() == 0 || frame.mvStatIsSin.size() == 0) return;
    for (int k = s; k <= e && k < frame.mvIsSin.size() && k < frame.mvStatIsSin.size(); ++k) {
      const std::uint8_t saved = frame.mvStatIsSin[k];
      // A nonzero saved flag gets its top bit set, so 1 becomes 0x81, while 0 stays 0.
      frame.mvIsSin[k] = saved == 0 ? 0 : static_cast<std::uint8_t>(saved | 0x80);
    }
  };
  auto restoreFreq = [&](int s, int e) {
    for (int k = s; k <= e && k < frame.mFre.size() && k < frame.mvStatFreq.size(); ++k) {
      frame.mFre[k] = frame.mvStatFreq[k];
    }
  };
  for (int j = 0; j < peaks; ++j) {
    const int lo = std::max(bounds[j], 0);
    // Each region stops one bin before the next bound, except the last, which includes its closing
    // bound.
    const int last = std::min(j + 1 == peaks ? bounds[j + 1] : bounds[j + 1] - 1, nb - 1);
    const int r = frame.mvMaxPos[j];
    if (r < 0 || r >= nb || lo > last) continue;
    if (mPreserveTrans && (attack || restart) && isTrans(r)) {
      const int s = isTrans(lo) ? lo : lo + 1;
      if (restart && Rl < 0.0f) {
        if (A != 1.0f) {
          for (int k = s; k <= last; ++k) frame.mAmp[k] *= A;
        }
      } else if (restart && static_cast<double>(A) <= 0.1 * static_cast<double>(Rt)) {
        // With Rt = 1, an A of 0.05 gets here, while an A of 0.5 leaves the region as it was.
        restoreFreq(s, last);
        restoreSin(s, last);
      } else if (!restart && frame.mvAmpCopy.size() > 0) {
        for (int k = s; k <= last && k < frame.mvAmpCopy.size(); ++k) {
          frame.mAmp[k] = frame.mvAmpCopy[k];
        }
        restoreFreq(s, last);
        restoreSin(s, last);
        auto& env = frame.mEnv.mvPart;
        if (env.size() > 0 && mEnvKind != 260) {
          for (int k = s; k <= last && k < env.size(); ++k) env[k] = frame.mAmp[k];
        }
      }
      continue;
    }
    int bL = -1;
    int bR = -1;
    if (attack || restart) {
      // Scanning inwards from the edge finds the outermost mark, so unmarked bins between it and
      // the centre are tied too.
      for (int k = lo; k < r; ++k) {
        if (isTrans(k)) {
          bL = k;
          break;
        }
      }
      for (int k = last; k > r; --k) {
        if (isTrans(k)) {
          bR = k;
          break;
        }
      }
    }
    // Offsets are signed bytes: the ties reach at most 127 bins below and 128 above.
    const float fr = freq(r);
    for (int k = r - 1; k >= std::max(lo, r - 127); --k) {
      // With r = 100 and bL = 96, bins 99 to 96 get offsets 1 to 4 whatever their frequency; bin
      // 95 must pass the tolerance. The first failure ends the walk, so ties stay contiguous.
      if (!(std::fabs(fr - freq(k)) <= g || (bL >= 0 && k >= bL))) break;
      if (k < off.size()) off[k] = static_cast<std::int8_t>(r - k);
    }
    for (int k = r + 1; k <= std::min(last, r + 128); ++k) {
      if (!(std::fabs(fr - freq(k)) <= g || (bR >= 0 && k <= bR))) break;
      if (k < off.size()) off[k] = static_cast<std::int8_t>(r - k);
    }
  }
}

}  // namespace trv_2_99_115
