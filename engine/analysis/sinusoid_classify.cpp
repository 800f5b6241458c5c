// Classification of the spectral peaks of a frame into sinusoids and noise by the NBD value of
// their lobes against the noise model's threshold, with a graded zone below the threshold.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/p_handle.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

void Fft::classifyFramePeaks(AnaFrame& frame, kelvo::KelvoVectorDC<std::uint8_t>& flags, int* first,
                             float* energy, kelvo::KelvoVectorDC<std::int32_t>& starts) {
  P_handle& handle = *module->mHandle;
  AnalysisShared& shared = handle.analysisShared;
  // 1. Level and fade at the frame's time.
  const double t = frame.fhead.inSegEndTime;
  const float p = mVuNoiseErrLev.getValue(t, handle.rtParams);
  float q = -1.0f;
  if (mVuNoiseErrLevFade.isValid()) {
    const float h = mVuNoiseErrLevFade.getValue(t, handle.rtParams);
    q = std::max(0.0f, p - std::max(h, 0.0f));
  }
  // 2. The thresholds, recomputed when the level changed.
  if (p < shared.mSinNoiseErrLev || p > shared.mSinNoiseErrLev) {
    shared.mSinNoiseErrLev = p;
    shared.mSinThreshold = interp1m(mvSinThreshB, mvSinThreshA, p);
    shared.mSinThresholdFade =
        q >= 0.0f ? shared.mSinThreshold - interp1m(mvSinThreshB, mvSinThreshA, q) : 0.0f;
  }
  const float T = shared.mSinThreshold;
  const float F = shared.mSinThresholdFade;
  // 3.
  *first = -1;
  *energy = 0.0f;
  if (frame.fhead.eof) return;
  // 4.
  const int bins = frame.mAmp.size();
  flags.resize(bins);
  std::fill(flags.elbegin(), flags.elend(), std::uint8_t{0});
  // 5.
  if (bins == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  float aMax = frame.mAmp[0];
  for (int k = 1; k < bins; ++k) aMax = std::max(aMax, frame.mAmp[k]);
  const float aMin = static_cast<float>(aMax * 1.1920928955078125e-07f * 0.01);
  const float scale = static_cast<float>(62.9 / static_cast<double>(F));
  // 6.
  const int s0 = bins > 2 && frame.mAmp[1] > frame.mAmp[2] ? 1 : 0;
  const auto& X = frame.mvMaxPos;
  const auto& Mn = frame.mvMinPos;
  const int peaks = std::min({X.size(), Mn.size() - 1, starts.size() - 1});
  bool previousSin = false;
  for (int k = s0; k < peaks; ++k) {
    const int b = X[k];
    const int L = Mn[k];
    const int R = Mn[k + 1];
    bool sinusoid = false;
    float d = 1.0f;
    if (!(aMin > frame.mAmp[b]) && L >= 0 && R < bins && L <= R) {
      d = peakNBD(frame.mAmp, b, L, R);
      sinusoid = d < T;
    }
    if (sinusoid) {
      if (flags[L] == 0 && L < starts[k]) --starts[k];
      if (*first == -1) *first = starts[k];
      const int degree = F > T - d ? static_cast<int>(std::trunc((T - d) * scale)) : 63;
      const int hi = std::min(static_cast<int>(starts[k + 1]) - 1, bins - 1);
      for (int i = std::max(static_cast<int>(starts[k]), 0); i <= hi; ++i) {
        flags[i] = static_cast<std::uint8_t>(std::clamp(degree, 0, 63));
      }
      *energy += frame.mAmp[b] * frame.mAmp[b];
      previousSin = true;
    } else {
      if (previousSin && starts[k] == L && starts[k] < b && starts[k] >= 1) {
        flags[starts[k]] = flags[starts[k] - 1];
        ++starts[k];
      }
      previousSin = false;
    }
  }
}

bool Fft::vufWanted() const {
  // A remix below the voiced/unvoiced frequency (-vu_remix s,n,V) needs that frequency: without
  // shape invariance it was 0 and nothing was remixed.
  const bool remixBelow = mVuSinMix.isValid() && mVuMixBelowVuf;
  return mVufOn || mRndForce || mOutputVoicing || mOutputVuf || remixBelow ||
         useRdEstimation(mEnvProc);
}

}  // namespace trv_2_99_115
