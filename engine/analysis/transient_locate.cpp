// Time localisation of a transient inside the analysis window of one frame: the flagged peaks of
// the spectrum are turned back into a time signal whose largest magnitude gives the peak time;
// a two-segment least-squares fit of the rise gives the onset and energy-weighted distances
// from the peak give the spread.
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

double Fft::locateTransient(double t0, const kelvo::KelvoVectorDC<std::uint8_t>& isTrans,
                            const kelvo::Container::VectorSlice<float>& amp,
                            const kelvo::Container::VectorSlice<float>& pha,
                            const kelvo::KelvoVectorDC<ComplexFloat>& cplx,
                            const kelvo::KelvoVectorDC<std::int32_t>& minPos,
                            const kelvo::KelvoVectorDC<std::int32_t>& maxPos, int step, int L,
                            double* onset, double* spread) {
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  const float slope = static_cast<float>((L - 1) * 2.0 * M_PI / (2.0 * N));

  // 1. The partial spectrum of the flagged peaks.
  mvWorkCplx.resize(bins);
  float* X = reinterpret_cast<float*>(mvWorkCplx.data());
  std::fill(X, X + 2 * bins, 0.0f);
  const int peaks = maxPos.size();
  const bool useCplx = cplx.size() != 0;
  for (int p = 0; p < peaks && p + 1 < minPos.size(); ++p) {
    const int c = maxPos[p];
    if (c < 0 || c >= isTrans.size() || isTrans[c] == 0) continue;
    const int lo = std::max(static_cast<int>(minPos[p]), 0);
    const int hi = std::min(static_cast<int>(minPos[p + 1]), bins - 1);
    for (int k = lo; k <= hi; ++k) {
      if (useCplx) {
        if (k >= cplx.size()) break;
        X[2 * k] = cplx[k].re;
        X[2 * k + 1] = cplx[k].im;
      } else {
        if (k >= amp.size() || k >= pha.size()) break;
        const long double q = static_cast<long double>(pha[k]) -
                              static_cast<long double>(static_cast<float>(k) * slope);
        X[2 * k] = static_cast<float>(amp[k] * std::cos(q));
        X[2 * k + 1] = static_cast<float>(amp[k] * std::sin(q));
      }
    }
  }
  // Packed layout of the inverse real transform.
  if (N % 2 == 0) {
    X[1] = X[N];
    X[N] = 0.0f;
  } else {
    X[1] = X[N];  // the imaginary part of bin (N - 1) / 2
    X[N] = 0.0f;
  }

  // 2. Time signal and peak.
  if (!libfft::realfft(X, X, N, -1, nullptr)) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:iffterror"));
  }
  const int n = std::min(L, N);
  float* x = X;
  for (int i = 0; i < n; ++i) x[i] = std::fabs(x[i]);
  int peak = 0;
  for (int i = 1; i < n; ++i) {
    if (x[i] > x[peak]) peak = i;
  }
  const float d = static_cast<float>(peak) - static_cast<float>((L - 1) * 0.5);
  const double T = mInvSampleRate;
  const double peakTime = t0 + d * T;

  // 3. Spread.
  if (*spread >= 0.0) {
    const float Tf = static_cast<float>(T);
    float num = 0.0f;
    float den = 0.0f;
    for (int k = 0; k <= peak; ++k) {
      const float tk = static_cast<float>(k - peak) * Tf;
      num += (x[k] * tk) * (x[k] * tk);
      den += x[k] * x[k];
    }
    const float pre = std::sqrt(num / den);
    num = 0.0f;
    den = 0.0f;
    for (int k = peak; k < n; ++k) {
      const float tk = static_cast<float>(k - peak) * Tf;
      num += (x[k] * tk) * (x[k] * tk);
      den += x[k] * x[k];
    }
    const float post = std::sqrt(num / den);
    *spread = pre + post;
  }

  // 4. Onset.
  if (*onset >= 0.0) {
    if (peak == 0) {
      *onset = kUnknownTime;
    } else {
      int keptS = 0;
      float keptA = 0.0f, keptB = 0.0f, keptRms = 0.0f;
      bool have = false;
      for (int s = 0; s < peak; s += std::max(step, 1)) {
        const float span = static_cast<float>(peak - s);
        auto w = [&](int k) { return k <= s ? 1.0f : static_cast<float>(peak - k) / span; };
        auto r = [&](int j) { return static_cast<float>(j) / span; };
        float Sww = 0.0f, Swr = 0.0f, Srr = 0.0f, Sxw = 0.0f, Sxr = 0.0f;
        for (int k = 0; k <= peak; ++k) {
          Sww += w(k) * w(k);
          Sxw += x[k] * w(k);
        }
        for (int j = 0; j <= peak - s; ++j) {
          Swr += r(j) * w(s + j);
          Srr += r(j) * r(j);
          Sxr += x[s + j] * r(j);
        }
        const float det = Srr * Sww - Swr * Swr;
        float a = 0.0f, b = 0.0f;
        if (det != 0.0f) {
          a = (Sxw * Srr - Sxr * Swr) / det;
          b = (Sxr * Sww - Sxw * Swr) / det;
        }
        float err = 0.0f;
        for (int k = 0; k < s; ++k) err += (x[k] - a) * (x[k] - a);
        for (int j = 0; j <= peak - s; ++j) {
          const float e = x[s + j] - a * w(s + j) - b * r(j);
          err += e * e;
        }
        const float rms = std::sqrt(err / static_cast<float>(peak + 1));
        if (!have || rms < keptRms) {
          have = true;
          keptS = s;
          keptA = a;
          keptB = b;
          keptRms = rms;
        }
      }
      if (keptA < keptB) {
        *onset = t0 + (d + static_cast<float>(peak - keptS) * keptB / (keptA - keptB)) * T;
      } else {
        *onset = kUnknownTime;
      }
    }
  }
  return peakTime;
}

}  // namespace trv_2_99_115
