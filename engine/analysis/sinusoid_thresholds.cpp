// The noise model of the sinusoid classification: the distribution of the NBD value (the
// normalised spread of a peak's lobe) over the peaks of windowed white noise, the threshold
// below which a peak counts as a sinusoid, and the share of sinusoidal amplitude that noise
// bands reach.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/zuzoror-cartofreq.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/util/spectral_extrema.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Feeds windowed random noise through the same transform and peak search twice to calibrate how
// sinusoidal peaks are told from noise. The first run gathers a histogram of lobe spreads, which
// becomes a cumulative table; reading that table backwards at the configured error level gives the
// spread threshold. The second run applies this threshold to fresh noise and measures how much of
// each band's amplitude still passes as sinusoidal, so it depends on the first run's result. The
// thresholds and the band ratio go to the analysis state shared through the handle, while the
// trimmed table stays in the object's own vectors.
constexpr int kNbdEdges = 201;
// Noise peaks counted for the distribution, and band ratios collected for the band share.
constexpr int kNbdPeakTotal = 40000;
constexpr int kBandRatioTotal = 2000;

}  // namespace

// Takes the standard deviation of the bin position, weighted by the fourth power of amplitude, and
// divides it by the lobe's bin count. Amplitudes 1, 2, 1 scale to 5, 10, 5 and weigh 625, 10000,
// 625: mean 1, variance 0.111, result 0.333 / 3 = 0.111. Both lo and hi are included.
float Fft::peakNBD(const kelvo::Container::VectorSlice<float>& amp, int peak, int lo, int hi) {
  const float s = 10.0f / amp[peak];
  float W = 0.0f, S1 = 0.0f, S2 = 0.0f;
  const int m = hi - lo;
  for (int j = 0; j <= m; ++j) {
    const float x = amp[lo + j] * s;
    const float w = (x * x) * (x * x);
    const float fj = static_cast<float>(j);
    W += w;
    S1 += w * fj;
    S2 += (w * fj) * fj;
  }
  float m1, m2;
  if (W > FLT_EPSILON) {
    m1 = (1.0f / W) * S1;
    m2 = (1.0f / W) * S2;
  } else {
    m1 = S1 * W;
    m2 = S2 * W;
  }
  const float v = m2 - m1 * m1;
  // A variance that rounding made negative, or a NaN, yields 1, the widest spread, so such a peak
  // does not pass for a narrow one.
  return v >= 0.0f ? std::sqrt(v) / static_cast<float>(m + 1) : 1.0f;
}

// Piecewise linear lookup by bisection; x must not decrease. Values of p outside the table are
// clamped to the first or last y.
float Fft::interp1m(const kelvo::KelvoVectorDC<float>& x, const kelvo::KelvoVectorDC<float>& y,
                    float p) {
  const int n = x.size();
  if (n != y.size()) kelvo::KelvoError("interp1m: input containers differ in size!\n");
  if (n == 0)
    kelvo::KelvoError("interp1m: nothing to interpolate, input container xin is empty!\n");
  if (n == 1 || p <= x[0]) return y[0];
  int lo = 0, hi = n - 1, mid = (lo + hi) / 2;
  while (hi - lo > 1) {
    if (p <= x[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = (lo + hi) / 2;
  }
  if (hi == n - 1 && p >= x[n - 1]) return y[n - 1];
  // The bisection ends with hi equal to lo + 1. A segment with practically no width in x returns
  // its left value instead of dividing by nearly zero.
  if (x[hi] - x[lo] > FLT_EPSILON) {
    return (y[lo] * (x[hi] - p) + (p - x[lo]) * y[lo + 1]) / (x[hi] - x[lo]);
  }
  return y[lo];
}

float Fft::drawNoise() {
  // drand48: x <- (0x5DEECE66D x + 11) mod 2^48; nrand48 returns the top 31 bits.
  mNoiseRand = (0x5DEECE66DULL * mNoiseRand + 11ULL) & ((1ULL << 48) - 1);
  // The factor is 2^-31, so the result runs from 0 to 1; the largest integers round up to exactly
  // 1 in float.
  return static_cast<float>(static_cast<std::int32_t>(mNoiseRand >> 17)) * 4.656612873077393e-10f;
}

void Fft::adaptSinThresholds(int winSize, float mainLobeBins) {
  const int N = mFftSize;
  const int M = N / 2 + 1;
  // 1. The band must fit the spectrum; a main lobe too narrow for a band hop is refused too.
  const int L = static_cast<int>(std::nearbyint(mainLobeBins * mVuNBand));
  if (L >= N / 2) {
    throw ParameterError("Fft::adaptSinThresholds\n", getMessage("zuzoror-fft:vu_nument_too_small"),
                         -1);
  }
  // The hop is half a band, but at least two main lobes. With a lobe of 4 bins, a band setting of
  // 10 gives L = 40 and H = 20, and a setting of 3 gives L = 12 and H = 8.
  const float h = 0.5f * mVuNBand > 2.0f ? 0.5f * mVuNBand : 2.0f;
  const int H = static_cast<int>(std::nearbyint(mainLobeBins * h));
  if (H < 1) {
    throw ParameterError("Fft::adaptSinThresholds\n",
                         "the main lobe of the analysis window is narrower than a bin\n", -1);
  }
  // 2. Grid.
  auto& edges = mvSinThreshA;
  auto& prob = mvSinThreshB;
  mvTDCellCounts.resize(0);
  edges.resize(kNbdEdges);
  // Edges rise in steps of 0.0025 up to 0.4975; the last one is 1, so one wide cell takes the
  // spreads from 0.4975 up to 1.
  for (int k = 0; k < kNbdEdges - 1; ++k) edges[k] = static_cast<float>(k) / 400.0f;
  edges[kNbdEdges - 1] = 1.0f;
  mvTDCellCounts.resize(kNbdEdges, 0);

  // 3. Scratch frame and window.
  P_handle& handle = *module->mHandle;
  const int track = module->mTrack;
  const auto& sizes = handle.windowSizes[track];
  if (sizes.size() == 0) kelvo::KelvoError("min/max_elem called for empty expression \n");
  std::size_t best = 0;
  // The strict comparison keeps the first of two equally near window sizes.
  for (std::size_t i = 1; i < static_cast<std::size_t>(sizes.size()); ++i) {
    if (std::abs(sizes[i] - winSize) < std::abs(sizes[best] - winSize)) best = i;
  }
  const kelvo::KelvoVectorDC<float>& window = handle.windows[track][best].win;
  const int Lw = window.size();
  auto frame = std::make_unique<AnaFrame>(N + 2, 0x200, false);
  float* buffer = frame->mBD.data();
  std::fill(buffer + std::min(std::max(winSize, 0), N + 2), buffer + N + 2, 0.0f);
  frame->fhead.extInfo.windowSize = winSize;
  frame->updateViews();

  auto noiseFrame = [&]() {
    for (int i = 0; i < Lw; ++i) {
      // Drawn even for samples beyond N, so each frame advances the generator by the full window
      // length.
      const float u = drawNoise();
      if (i < N) buffer[i] = (2.0f * u - 1.0f) * window[i];
    }
    // The buffer still holds the previous frame's spectrum, so the part past the window must be
    // cleared before the transform.
    std::fill(buffer + std::min(Lw, N), buffer + N + 2, 0.0f);
    if (!libfft::realfft(buffer, buffer, N, 1, nullptr)) {
      kelvo::KelvoError("realfft_vec:: Error in realfft");
    }
    if (handle.sseSupport) {
      cart2ampcplx_sse(N, buffer, buffer);
    } else {
      cart2ampcplx(N, buffer, buffer);
    }
    updateMinMax(frame->mAmp, frame->mvMinPos, frame->mvMaxPos);
  };

  // 5. First run: the distribution of the noise NBD values.
  int total = 0;
  while (total < kNbdPeakTotal) {
    noiseFrame();
    const int P = frame->mvMaxPos.size();
    mvTrFitA.resize(P);
    for (int i = 0; i < P; ++i) {
      // Peak i lies between minima i and i + 1, so the search must deliver one more minimum than
      // peaks.
      mvTrFitA[i] =
          peakNBD(frame->mAmp, frame->mvMaxPos[i], frame->mvMinPos[i], frame->mvMinPos[i + 1]);
    }
    if (edges.size() != mvTDCellCounts.size()) {
      kelvo::KelvoError("histc:: edge and output array must have the same number of elements!");
    }
    for (int i = 0; i < P; ++i) {
      const float v = mvTrFitA[i];
      if (v == edges[kNbdEdges - 1]) {
        ++mvTDCellCounts[kNbdEdges - 1];
        continue;
      }
      // Cell k takes edges[k] <= v < edges[k + 1], so 0.101 lands in cell 40. The negated test
      // also drops NaN.
      if (!(v >= edges[0]) || v >= edges[kNbdEdges - 1]) continue;
      int lo = 0, hi = kNbdEdges - 1;
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (v >= edges[mid]) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      ++mvTDCellCounts[lo];
    }
    total += P;
    if (P == 0) break;  // a spectrum without peaks would never reach the count
  }

  // 6. The cumulative distribution, trimmed to where it moves.
  prob.resize(kNbdEdges);
  float running = 0.0f;
  float T = 0.0f;
  for (int k = 0; k < kNbdEdges; ++k) T += static_cast<float>(mvTDCellCounts[k]);
  prob[0] = 0.0f;
  // Each entry sums only the cells before it, making prob[k] the share of spreads below edges[k].
  for (int k = 1; k < kNbdEdges; ++k) {
    running += static_cast<float>(mvTDCellCounts[k - 1]);
    prob[k] = running;
  }
  const float invT = 1.0f / T;
  for (int k = 0; k < kNbdEdges; ++k) prob[k] *= invT;
  int k1 = -1;
  for (int k = 0; k < kNbdEdges; ++k) {
    if (prob[k] != prob[0]) {
      k1 = k;
      break;
    }
  }
  if (k1 < 0) {
    throw InternalError("Fft::adaptSinThresholds\n", "all elements of mvNoiseNBDProb are zero\n",
                        -1);
  }
  int k2 = kNbdEdges;
  for (int k = 0; k < kNbdEdges; ++k) {
    if (prob[k] == 1.0f) {
      k2 = k;
      break;
    }
  }
  // Keeps one zero entry before the rise and stops at the first 1, which removes the flat ends.
  // With k1 = 30 and k2 = 120, entries 29 to 120 remain. If 1 is never reached, the table runs to
  // its last edge.
  const int lo = std::max(k1 - 1, 0);
  const int hi = std::min(k2, kNbdEdges - 1);
  for (int k = lo; k <= hi; ++k) {
    prob[k - lo] = prob[k];
    edges[k - lo] = edges[k];
  }
  prob.resize(hi - lo + 1);
  edges.resize(hi - lo + 1);

  // 7. Thresholds at the engine's current time.
  AnalysisShared& shared = handle.analysisShared;
  const double now = 0.0;  // the set-up runs before the first frame: the start of the sound
  const float p = mVuNoiseErrLev.getValue(now, handle.rtParams);
  shared.mSinNoiseErrLev = p;
  // Swapping the axes inverts the distribution: p = 0.1 gives the spread below which about a tenth
  // of noise peaks fall.
  shared.mSinThreshold = interp1m(prob, edges, p);
  if (mVuNoiseErrLevFade.isValid()) {
    const float f = mVuNoiseErrLevFade.getValue(now, handle.rtParams);
    // A negative fade counts as 0 and one larger than p stops at 0. For p = 0.1 and f = 0.04 the
    // fade spans the thresholds at 0.06 and 0.1.
    const float q = std::max(p - std::max(f, 0.0f), 0.0f);
    shared.mSinThresholdFade = shared.mSinThreshold - interp1m(prob, edges, q);
  } else {
    shared.mSinThresholdFade = 0.0f;
  }

  // 8. Second run: the sinusoid share of noise bands.
  mvTrFitB.resize(M);
  std::vector<float> ratios;
  ratios.reserve(kBandRatioTotal);
  while (static_cast<int>(ratios.size()) < kBandRatioTotal) {
    noiseFrame();
    std::fill(mvTrFitB.elbegin(), mvTrFitB.elend(), 0.0f);
    const int P = frame->mvMaxPos.size();
    for (int i = 0; i < P; ++i) {
      const int a = frame->mvMinPos[i];
      const int b = frame->mvMinPos[i + 1];
      if (peakNBD(frame->mAmp, frame->mvMaxPos[i], a, b) < shared.mSinThreshold) {
        for (int k = a; k <= b; ++k) mvTrFitB[k] = frame->mAmp[k];
      }
    }
    if (P == 0) break;
    // When the first minimum coincides with the first peak, the bands start at the next minimum.
    int b = frame->mvMinPos[0] == frame->mvMaxPos[0] && frame->mvMinPos.size() > 1
                ? frame->mvMinPos[1]
                : frame->mvMinPos[0];
    int e = b + L;
    while (e < M) {
      float A = 0.0f, S = 0.0f;
      for (int k = b; k <= e; ++k) {
        A += frame->mAmp[k];
        S += mvTrFitB[k];
      }
      // A band with practically no amplitude counts as ratio 0, avoiding a division by zero.
      ratios.push_back(A > FLT_MIN ? S / A : 0.0f);
      e += H;
      if (e >= M) break;
      b += H;
    }
  }

  // 9. The k-th largest ratio, k a tenth of them.
  const int n = static_cast<int>(ratios.size());
  if (n > 0) {
    // For 2000 ratios k is 200, so about a tenth of the noise bands reach the stored ratio or
    // more. Without ratios the shared value stays unchanged.
    int k = static_cast<int>(std::nearbyint(0.1 * n));
    k = std::min(std::max(k, 1), n);
    std::partial_sort(ratios.begin(), ratios.begin() + k, ratios.end(), std::greater<float>());
    shared.mNoiseBandSinRatio = ratios[static_cast<std::size_t>(k - 1)];
  }
}

}  // namespace trv_2_99_115
