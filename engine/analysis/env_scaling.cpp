/*
 * Rescales a log amplitude envelope in place about a reference level, with separate factors for
 * that level and for the detail around it. The pointer overload does the work: it checks the base,
 * turns normalisation and output gain into log offsets, then either takes one mean for the whole
 * envelope or hands over to scaleDynamic, whose mean is a smoothed curve. That path needs setup to
 * have built the lifter and the factor triples to be filled beforehand. It overwrites the model's
 * work tables, so concurrent calls must not share a model.
 */
#include "engine/analysis/env_scaling.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_export.h"
#include "engine/graph/env_component.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Keeps logarithms finite for silent input. As a power it holds the mean of modes 0 and 1 at about
// -41.4 or more; as an amplitude it holds the logs of scaleAmpEnv at about -82.7 or more.
constexpr float kScalePowerFloor = 1.1754944e-36f;
constexpr float kScaleEps = 1.1920929e-07f;

void scaleCopyVector(kelvo::KelvoVectorDC<float>& to, const kelvo::KelvoVectorDC<float>& from) {
  if (to.size() != from.size()) to.resize(from.size());
  std::copy(from.data(), from.data() + from.size(), to.data());
  to.setcol(from.iscol());
  to.setchar(from.ischar());
}

[[noreturn]] void dynModelError(const char* text) {
  throw InternalError("scaleAmpEnvelope::error::", text, -1);
}

// Linear interpolation of (x, y) at f, held constant beyond both ends, in double.
float scaleInterpolate(const float* x, const float* y, int n, double f, int& cursor) {
  if (n == 1 || f <= x[0]) return y[0];
  if (f > x[n - 1]) return y[n - 1];
  while (cursor + 1 < n && !(f > x[cursor] && f <= x[cursor + 1])) ++cursor;
  // The search resumes at the last segment because the bins ask for rising frequencies; when it
  // runs off the end it restarts once from the first segment, so a lower f is still found.
  if (cursor + 1 >= n) cursor = 0;
  while (cursor + 1 < n && !(f > x[cursor] && f <= x[cursor + 1])) ++cursor;
  const double xl = x[cursor];
  const double xr = x[cursor + 1];
  // Coinciding breakpoints would divide by zero, so the left value is taken.
  if (xr - xl <= kScaleEps) return y[cursor];
  return static_cast<float>(((xr - f) * y[cursor] + (f - xl) * y[cursor + 1]) / (xr - xl));
}

void scaleDynamic(float* x, int n, float levelScale, float Lc, float Lcd, FBpf_DynScale* d) {
  if (d == nullptr) {
    dynModelError(
        "envelope scaling with dynamic mean envelope selected but dynamic scale model not "
        "provided");
  }
  if (d->mLifter.size() == 0) {
    dynModelError(
        "envelope scaling with dynamic mean envelope selected but dynamic scale model window "
        "function not initialized");
  }
  if (d->mHandle == nullptr) {
    dynModelError(
        "envelope scaling with dynamic mean envelope selected but dynamic scale model global "
        "pointer not initialized");
  }
  if (d->mInputSampleRate == 0.0) {
    dynModelError(
        "envelope scaling with dynamic mean envelope selected input sample rate not "
        "initialized");
  }
  const int nb = d->mFreqs.size();
  if (nb != d->mAboveFactors.size() || nb != d->mBelowFactors.size()) {
    kelvo::KelvoError("interp1m: size mismatch of the input containers xin (" + std::to_string(nb) +
                      ") and yin (" + std::to_string(d->mAboveFactors.size()) + ")\n");
  }
  if (nb == 0) {
    kelvo::KelvoError("interp1m: nothing to interpolate, input containers xin is empty!\n");
  }
  if (n < 2) kelvo::KelvoError("scaleAmpEnvelope:: a dynamic scaling needs at least two bins\n");
  const int M = 2 * n - 2;
  // Real cepstrum of the envelope.
  if (d->mCepBuf.size() != M) d->mCepBuf.resize(M);
  float* c = d->mCepBuf.data();
  // The transform's packed layout keeps the two purely real bins, first and last, in slots 0 and 1
  // and the others as real and imaginary pairs: n = 5 gives M = 8, with pairs at 2, 4 and 6.
  c[0] = x[0];
  c[1] = x[n - 1];
  for (int k = 1; k <= n - 2; ++k) {
    c[2 * k] = x[k];
    c[2 * k + 1] = 0.0f;
  }
  if (!libfft::realfft(c, c, M, -1, nullptr)) kelvo::KelvoError("realifft_vec:: Error in realfft");
  // Lifter, then back to a spectrum: the mean envelope.
  if (d->mSpecBuf.size() != n - 1) d->mSpecBuf.resize(n - 1);
  float* s = reinterpret_cast<float*>(d->mSpecBuf.data());
  const int K = d->mLifter.size();
  // Only the leading cepstral values survive, tapered by the lifter; clearing the rest removes the
  // fine structure. The minimum covers a lifter longer than the transform.
  const int kept = std::min(M, K);
  for (int i = 0; i < kept; ++i) s[i] = c[i] * d->mLifter[i];
  for (int i = kept; i < M; ++i) s[i] = 0.0f;
  if (!libfft::realfft(s, s, M, 1, nullptr)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  if (d->mMeanEnv.size() != n) d->mMeanEnv.resize(n);
  if (d->mDeviation.size() != n) d->mDeviation.resize(n);
  float* T = d->mMeanEnv.data();
  T[0] = s[0];
  for (int k = 1; k <= n - 2; ++k) T[k] = s[2 * k];
  T[n - 1] = s[1];
  for (int k = 0; k < n; ++k) d->mDeviation[k] = x[k] - T[k];
  // Factors at the bin frequencies.
  if (d->mCepBuf.size() != n) d->mCepBuf.resize(n);
  if (d->mBelowTable.size() != n) d->mBelowTable.resize(n);
  int ca = 0;
  int cb = 0;
  for (int k = 0; k < n; ++k) {
    const double f = k * d->mInputSampleRate / M;
    // The cepstrum is no longer needed, so mCepBuf is reused for the factors above the mean.
    d->mCepBuf[k] = scaleInterpolate(d->mFreqs.data(), d->mAboveFactors.data(), nb, f, ca);
    d->mBelowTable[k] = scaleInterpolate(d->mFreqs.data(), d->mBelowFactors.data(), nb, f, cb);
  }
  for (int k = 0; k < n; ++k) {
    const float D = d->mDeviation[k];
    // The mean takes the level change, the deviation its own factor. With levelScale 1, no output
    // gain and a factor of 2, a bin at -1.5 over a mean of -2 has D = 0.5 and comes out at -1.
    float v = levelScale * (T[k] + Lc) - Lcd;
    if (D > 0.0f) {
      v += D * d->mCepBuf[k];
    } else if (D < 0.0f) {
      v += D * d->mBelowTable[k];
    }
    x[k] = v;
  }
}

}  // namespace

// The lifter is not copied, so a target that was never set up still fails scaleDynamic's checks
// after the assignment.
FBpf_DynScale& FBpf_DynScale::operator=(const FBpf_DynScale& other) {
  if (this == &other) return *this;
  time = other.time;
  scaleCopyVector(mFreqs, other.mFreqs);
  scaleCopyVector(mAboveFactors, other.mAboveFactors);
  scaleCopyVector(mBelowFactors, other.mBelowFactors);
  return *this;
}

void FBpf_DynScale::setup(double freq, double sampleRate) {
  mInputSampleRate = sampleRate;
  const double r = std::round(sampleRate * 0.5 / freq - 1.0);
  // For 48000 Hz and freq 1000, r is 23 and 28.6 rounds to order 29: 30 values falling from 1 to
  // 0.08.
  mLifterOrder = std::max(0, static_cast<int>(std::nearbyint(1.0 + 1.2 * r)));
  const int order = mLifterOrder;
  mLifter.resize(order + 1);
  // Reached when freq is at or above the sample rate; the window formula would divide by zero.
  if (order == 0) {
    mLifter[0] = 1.0f;
    return;
  }
  for (int j = 0; j <= order; ++j) {
    mLifter[j] = static_cast<float>(0.54 + 0.46 * std::cos(M_PI * j / order));
  }
}

void scaleAmpEnvelope(const trv_internal::EnvScalingBase* base, float* x, int n, float envScale,
                      float levelScale, float normPower, float outGain, bool keepNormOffset,
                      bool useOutGain, FBpf_DynScale* dynScale) {
  const int size = base != nullptr ? base->size() : 0;
  if (size == 0) {
    throw InternalError("scaleAmpEnvelope::", "the envelope scaling has no base to scale about",
                        -1);
  }
  if (size != n) {
    throw InternalError(
        "scaleAmpEnvelope::", "the envelope scaling base and the envelope differ in size", -1);
  }
  const float Lc = 0.5f * std::log(normPower);
  const float Lcd = useOutGain ? Lc - std::log(outGain) : Lc;
  const int mode = base->scalingMode();
  if (mode == 3) {
    scaleDynamic(x, n, levelScale, Lc, Lcd, dynScale);
    return;
  }
  float m = 0.0f;
  // With equal scales the mean cancels out of the final formula, so it is left at 0 and the loops
  // are skipped.
  if (std::fabs(envScale - levelScale) > kScaleEps) {
    if (mode == 0 || mode == 1) {
      const float* w = base->powerWeights();
      double S = 0.0;
      for (int k = 0; k < n; ++k) {
        const double p = std::exp(2.0 * static_cast<double>(x[k]));
        S += mode == 0 ? w[k] * p : p;
      }
      if (mode == 1) S /= n;
      m = 0.5f * std::log(std::max(static_cast<float>(S), kScalePowerFloor));
    } else if (mode == 2 && n > 1) {
      // Inner bins count twice, as in the full symmetric spectrum: {0, 3, 0} gives 6 / 4 = 1.5,
      // not 1.
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += x[k];
      m = static_cast<float>((2.0 * sum - x[0] - x[n - 1]) / (2.0 * n - 2.0));
    }
  }
  if (!keepNormOffset && envScale == 1.0f && levelScale == 1.0f) return;
  const float offset = levelScale * (m + Lc) - (keepNormOffset ? 0.0f : Lcd);
  for (int k = 0; k < n; ++k) x[k] = envScale * (x[k] - m) + offset;
}

void scaleAmpEnvelope(const trv_internal::EnvScalingBase* base, kelvo::KelvoVectorDC<float>& env,
                      float envScale, float levelScale, float normPower, float outGain,
                      bool keepNormOffset, bool useOutGain, FBpf_DynScale* dynScale) {
  scaleAmpEnvelope(base, env.data(), env.size(), envScale, levelScale, normPower, outGain,
                   keepNormOffset, useOutGain, dynScale);
}

// Leaves the values in natural log even when they came in linear. It passes no dynamic model, so a
// base in mode 3 ends in an InternalError.
template <>
TRV_EXPORT void EnvComponent<float, false>::scaleAmpEnv(const trv_internal::EnvScalingBase* base,
                                                        float* values, int size, bool inLog,
                                                        double envScale, double levelScale) {
  if (!inLog) {
    for (int i = 0; i < size; ++i) values[i] = std::log(std::max(kScalePowerFloor, values[i]));
  }
  scaleAmpEnvelope(base, values, size, static_cast<float>(envScale), static_cast<float>(levelScale),
                   1.0f, 1.0f, false, false, nullptr);
}

}  // namespace trv_2_99_115
