// The raw voiced/unvoiced frequency of a frame: the upper edge of the highest sure-sinusoidal
// peak below the end of the highest band whose share of sure-sinusoidal amplitude reaches a
// threshold that rises with frequency, raised to the edge of the highest forced harmonic.
#include <algorithm>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

int nearestInt(double x) {
  return static_cast<int>(std::nearbyint(x));
}

}  // namespace

float Fft::estimateFrameVUF(AnaFrame& frame, int firstSinRegion, double& sinLimFreq,
                            float& minVUFreq) {
  sinLimFreq = 0.0;
  minVUFreq = 0.0f;
  const int nX = frame.mvMaxPos.size();
  if (frame.mZeroFrame || firstSinRegion < 0 || nX == 0) return 0.0f;
  if (frame.mvMinPos.size() < nX + 1) return 0.0f;  // peak lists that do not fit together
  P_handle& handle = *module->mHandle;
  const float rho = handle.analysisShared.mNoiseBandSinRatio;
  const int nA = frame.mAmp.size();
  const auto& F = frame.mvIsSin;
  const int nF = F.size();
  const auto& X = frame.mvMaxPos;
  const auto& M = frame.mvMinPos;
  const auto& R = frame.mvMinPosAdj;
  const int nR = R.size();
  const float df = mSpecDef;
  const int Wframe = std::max(frame.fhead.extInfo.windowSize, 1);
  const float Lw = (static_cast<float>(handle.minWindowSize[module->mTrack]) * mMainLobeBins) /
                   static_cast<float>(Wframe);
  int P = nA;
  int g = 0;
  const double t = frame.fhead.inSegEndTime;
  const double f0 = frame.fhead.extInfo.mF0;
  // 4. Forced harmonics.
  if (mVuSinPartForce.isValid()) {
    if (f0 == 0.0 || std::isnan(f0)) return 0.0f;
    if (f0 > 0.0) {
      if (mVuLowSinParLim.isValid()) {
        P = nearestInt(static_cast<double>(mVuLowSinParLim.getValue(t, handle.rtParams)) * f0 / df);
      }
      const int K = nearestInt(mVuSinPartForce.getValue(t, handle.rtParams));
      int i = 0;
      for (int j = 1; j <= K; ++j) {
        const int pos = nearestInt(j * f0 / df);
        if (pos < 0 || pos >= nF) continue;
        if (F[pos] == 0) continue;
        while (i < nR && R[i] <= pos) ++i;
        const int e = nR > 0 ? static_cast<int>(R[std::min(i, nR - 1)]) : pos;
        g = std::min(pos + nearestInt(0.5f * Lw), e);
      }
    }
  }
  // 5. Provisional sinusoid limit.
  sinLimFreq = f0 + static_cast<double>(Lw * df);
  // 6.
  if (P < firstSinRegion) return 0.0f;
  // 7. Sure-sinusoid spectrum.
  mvTrFitB.resize(nF);
  for (int k = 0; k < nF; ++k) mvTrFitB[k] = (F[k] == 63 && k < nA) ? frame.mAmp[k] : 0.0f;
  // 8. Bands and threshold ramp.
  int lo = (M.size() > 1 && M[0] == X[0]) ? M[1] : M[0];
  int hi = lo + nearestInt(Lw * mVuNBand);
  const int hop = std::max(nearestInt(Lw + Lw), 1);
  const double invSr = mInvSampleRate;
  const int kLo = static_cast<int>(
      std::trunc(static_cast<double>(static_cast<float>(mFftSize) * mVuRthPar1) * invSr));
  const int kHi = static_cast<int>(
      std::trunc(static_cast<double>(static_cast<float>(mFftSize) * mVuRthPar2) * invSr));
  const float slope = (1.0f - mVuRth) / static_cast<float>(kHi - kLo);
  int p = 0;
  float vuf = 0.0f;
  // 9. Band loop.
  while (hi < nA - 1) {
    float s = 0.0f, a = 0.0f;
    for (int k = lo; k <= hi; ++k) {
      if (k < nF) s += mvTrFitB[k];
      a += frame.mAmp[k];
    }
    float r = (s / a - rho) / (1.0f - rho);
    if (!(r > 0.0f)) r = 0.0f;  // also a share that is not a number
    const int c = (lo + hi) / 2;
    if (c > kHi) break;
    float threshold = mVuRth;
    if (c > kLo) threshold += static_cast<float>(c - kLo) * slope;
    if (r >= threshold) {
      while (p < nX && X[p] < hi) {
        if (X[p] < nF && mvTrFitB[X[p]] > 0.0f && p + 1 < M.size()) {
          vuf = static_cast<float>(M[p + 1]) * df;
        }
        ++p;
      }
    }
    lo += hop;
    hi += hop;
  }
  // 10.
  minVUFreq = static_cast<float>(g) * df;
  return std::max(vuf, minVUFreq);
}

}  // namespace trv_2_99_115
