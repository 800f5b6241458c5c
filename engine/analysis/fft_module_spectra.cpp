// The transform step of the FFT pre-processing module: the FFT of the windowed frame and, on
// request, the FFTs of the frame under the time-ramped and the derivative window, from which
// the per-bin time- and frequency-reassignment terms are formed (unnormalised cross products
// with the signal spectrum).
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/analysis/fft_module.h"
#include "engine/analysis/frame_views.h"
#include "engine/core/trv_window.h"
#include "engine/graph/fft_frame.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

void multiplySamples(float* out, const float* x, const float* v, int W) {
  int m = 0;
#if defined(__SSE2__)
  for (; m + 4 <= W; m += 4) {
    _mm_storeu_ps(out + m, _mm_mul_ps(_mm_loadu_ps(x + m), _mm_loadu_ps(v + m)));
  }
#endif
  for (; m < W; ++m) out[m] = x[m] * v[m];
}

namespace {

// Forward real FFT of N points in place; a failure is the matrix library's error.
void forwardInPlace(float* buffer, int N) {
  if (!libfft::realfft(buffer, buffer, N, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
}

// buffer = x * v over W samples, zeros up to N, then its FFT.
void transformWeighted(float* buffer, const float* x, const float* v, int W, int N) {
  multiplySamples(buffer, x, v, W);
  std::fill(buffer + W, buffer + N, 0.0f);
  forwardInPlace(buffer, N);
}

}  // namespace

void Fft_Module::computeSpectra(const SWindow& window, const DataFrame& in, FftFrame& out,
                                bool timeTerms, bool freqTerms, bool squaredTimeTerms) {
  const int N = mFftSize;
  const int W = std::min(window.win.size(), N);
  const int bins = N / 2 + 1;
  float* X = reinterpret_cast<float*>(out.mCplx.data());
  const float* x = in.mBD.data();

  // 1. The signal spectrum, phases referred to the first sample of the window; the windowed
  // signal is kept where the frame holds room for it.
  multiplySamples(X, x, window.win.data(), W);
  if (out.mBD.size() >= W) std::copy(X, X + W, out.mBD.data());
  std::fill(X + W, X + N, 0.0f);
  forwardInPlace(X, N);

  if (!timeTerms && !freqTerms && !squaredTimeTerms) return;
  mScratch.resize(bins);
  float* S = frame_views::floats(mScratch);

  if (timeTerms || squaredTimeTerms) {
    transformWeighted(S, x, window.winTimeWeighted.data(), W, N);
    const float halfWindow = static_cast<float>(W) * 0.5f;
    float* tr = nullptr;
    float* dd = nullptr;
    if (timeTerms) {
      out.mTR.resize(bins);
      tr = out.mTR.data();
      tr[0] = 0.0f;
      tr[bins - 1] = 0.0f;
    }
    if (squaredTimeTerms) {
      out.mDD.resize(bins);
      dd = out.mDD.data();
      dd[0] = halfWindow;
      dd[bins - 1] = 0.0f;
    } else {
      out.mDD.resize(0);
    }
    for (int k = 1; k < bins - 1; ++k) {
      const float xr = X[2 * k];
      const float xi = X[2 * k + 1];
      const float tRe = S[2 * k];
      const float tIm = S[2 * k + 1];
      const float re = tRe * xr + tIm * xi;
      if (tr != nullptr) {
        tr[k] = std::fabs(re) > halfWindow * (xr * xr + xi * xi) ? 0.0f : re;
      }
      if (dd != nullptr) {
        const float im = tIm * xr - tRe * xi;
        dd[k] = im * im + re * re;
      }
    }
  } else {
    out.mTR.resize(0);
    out.mDD.resize(0);
  }

  if (freqTerms) {
    transformWeighted(S, x, window.winDeriv.data(), W, N);
    out.mFR.resize(bins);
    float* fr = out.mFR.data();
    fr[0] = 0.0f;
    fr[bins - 1] = 0.0f;
    for (int k = 1; k < bins - 1; ++k) {
      fr[k] = S[2 * k + 1] * X[2 * k] - S[2 * k] * X[2 * k + 1];
    }
  } else {
    out.mFR.resize(0);
  }
}

}  // namespace trv_2_99_115
