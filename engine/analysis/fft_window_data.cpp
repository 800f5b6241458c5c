// The window-dependent data of an Fft: time spread, spectrum and main-lobe width of the largest
// analysis window and, with transient detection, its energy centroid, the thresholds, the band
// of the detector and the room of its history; and the peak-region boundaries of a frame.
#include <algorithm>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

double Fft::transientAverageTime() const {
  return 0.05 * mInvSampleRate * (std::exp(1.4 - 0.7087 * mTrThreshFac) + 0.9);
}

void Fft::initWindowData() {
  P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  if (h.windows[input].empty()) {
    throw InternalError("Fft::initWindowData::", "the input's window table is not built\n", -1);
  }
  const kelvo::KelvoVectorDC<float>& window = h.windows[input].back().win;
  const int W = window.size();
  const int D = std::max(h.minWindowSize[input], 1);
  const int N = mFftSize;
  const float* w = window.data();

  // 1. Time spread.
  const float c = static_cast<float>(W + 1) * 0.5f;
  float T = 0.0f;
  float E0 = 0.0f;
  for (int i = 1; i <= W; ++i) {
    const float v = (static_cast<float>(i) - c) * w[i - 1];
    T += v * v;
    E0 += w[i - 1] * w[i - 1];
  }
  mWinTimeSpread = static_cast<float>(std::sqrt(static_cast<double>(T / E0)) / W);

  // 2. Window spectrum, zero-padded to M points.
  const bool padded = N >= 2 * W;
  const int M = padded ? N : 2 * N;
  const float f = padded ? 2.0f : 1.0f;
  if (mvWinSpectrum.size() != M / 2 + 1) mvWinSpectrum.resize(M / 2 + 1);
  float* spectrum = reinterpret_cast<float*>(mvWinSpectrum.data());
  const int copied = std::min(W, M);
  std::copy(w, w + copied, spectrum);
  std::fill(spectrum + copied, spectrum + M + 2, 0.0f);
  if (!libfft::realfft(spectrum, spectrum, M, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  spectrum[M] = spectrum[1];
  spectrum[M + 1] = 0.0f;
  spectrum[1] = 0.0f;

  // 3. Its amplitudes.
  const int L = M / 2 + 1;
  mvWinWork.resize(L);
  float* a = mvWinWork.data();
  for (int k = 0; k < L; ++k) a[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);

  // 4. Main lobe: up to the first local minimum, widened to the smallest window.
  int K = L;
  if (L < 3) {
    K = 2;
  } else {
    for (int j = 1; j <= L - 2; ++j) {
      if (a[j] < a[j - 1] && a[j + 1] >= a[j]) {
        K = j + 1;
        break;
      }
    }
  }
  mMainLobeBins = (static_cast<float>(K) * f) * (static_cast<float>(W) / static_cast<float>(D));

  // 5. Transient detection.
  if (mDetectTrans) {
    mvWinWork.resize(W);
    for (int n = 0; n < W; ++n) mvWinWork[n] = static_cast<float>(n);
    float E = 0.0f;
    double C = 0.0;
    const double centre = (W - 1) * 0.5;
    for (int n = 0; n < W; ++n) {
      const float v = static_cast<float>(n) * w[n];
      const float sq = v * v;
      E += sq;
      C += static_cast<double>(sq) * (n - centre);
    }
    mWinRampCentroid = static_cast<float>(C / (E * static_cast<float>(W)));
    mTrCentroidThresh = mWinRampCentroid * mTrThreshFac;
    mHarmTrCentroidThresh = mHarmTrThreshFac * mWinRampCentroid;

    mTransDetBand.first = std::max(static_cast<int>(std::nearbyint(mTdBandLow)), 1);
    mTransDetBand.last = std::min(static_cast<int>(std::nearbyint(mTdBandHigh)), N / 2 - 1);
    if (mTransDetBand.first > mTransDetBand.last) {
      mTransDetBand.first = 1;
      mTransDetBand.last = N / 2 - 1;
    }
    mTransDetBand.transposed = false;
    getTDBands();
    if (mHarmTrNumParts > 0 && mHarmTrBwFac > 0.0f) initHarmTrBands();

    mTrAvTransTime = transientAverageTime();
    mTrActTime = mTrAvTransTime * mTdActFac;
    mTrHistTime = mTdHistFac > 0.0f ? mTdHistFac * mTrAvTransTime : mInvSampleRate - mTrAvTransTime;

    const ReaderSettings& r = h.reader;
    const double seconds = input == 0 ? r.stepSeconds : r.stepSeconds2;
    const double step =
        seconds > 0.0 ? seconds * mSampleRate : (input == 0 ? r.stepSamples : r.stepSamples2);
    const double span = mTrActTime + mTrHistTime;
    const double entries = mTdInputSwitch ? mSampleRate * h.oversampling * 4.0 * span
                                          : span * mSampleRate * 2.0 * W / std::max(step, 1.0);
    // A history beyond the longest window's worth of frames at one sample per step cannot be
    // filled; the bound keeps a nonsensical setting from reserving without limit.
    const double bound = 4.0 * W * std::max(1.0, h.oversampling) + 16.0;
    mTdHistLength = static_cast<int>(std::nearbyint(std::clamp(entries, 0.0, bound)));
    mvTdHistTimes.resize(0);
    mvTdHistTimes.reserve(mTdHistLength);
    mTdHistMatrix.resize(0);
    mTdHistMatrix.reserve(mTdHistLength * std::max(mHistNumBands, 0));
    mTdBandMatrix.resize(0);
    mTdBandMatrix.reserve(std::max(mHistNumBands, 0));
    for (auto& v : mvTdBandWork) {
      v.resize(0);
      v.reserve(std::max(mHistNumBands, 0));
    }
  }

  // 6. Sinusoid thresholds, once per analysis, by the master channel.
  const bool wanted = mVuSinMix.isValid() || mTranspMode != 0 || mVufOn || mRndForce ||
                      mOutputVoicing || mOutputVuf || useRdEstimation(mEnvProc);
  if (wanted && mChannel == 0 && mvSinThreshA.size() == 0) {
    adaptSinThresholds(W, mMainLobeBins * static_cast<float>(D) / static_cast<float>(W));
  }
}

void Fft::adjustPeakBoundaries(AnaFrame& frame) const {
  frame.mvMinPosAdj = frame.mvMinPos;
  if (!frame.mFreInUse || frame.mFre.size() == 0) return;
  const int peaks = std::min(frame.mvMaxPos.size(), frame.mvMinPos.size());
  const int bins = frame.mFre.size();
  const float* const fre = frame.mFre.data();
  const int* const minPos = frame.mvMinPos.data();
  const int* const maxPos = frame.mvMaxPos.data();
  int* const adjusted = frame.mvMinPosAdj.data();
  const float n = static_cast<float>(mFftSize);
  const float rate = static_cast<float>(mSampleRate);
  // A minimum whose bin measures below its own centre moves one bin up (towards its peak); the
  // move is added rather than branched on, the outcome being a coin toss from bin to bin.
  for (int f = 1; f < peaks; ++f) {
    const int m = minPos[f];
    if (m < 0 || m >= bins) continue;
    const float inBins = fre[m] * n / rate;
    adjusted[f] = m + (static_cast<int>(!(inBins >= static_cast<float>(m))) &
                       static_cast<int>(m < maxPos[f]));
  }
}

}  // namespace trv_2_99_115
