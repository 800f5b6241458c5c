/*
 * Builds a frame's glottal source on its FFT bins, with helpers for the arc tangents.
 * getGlottPulsSpectrum checks its inputs, writes the bin grid into the model, lets the model fill
 * the pulse spectrum and scales that on the fundamental. Amplitudes are then formed as powers,
 * from which the noise level is read before the square root is taken. The phase comes last, from
 * the scaled complex spectrum through glottArgs, so the noise floor does not affect it.
 */
#include "engine/analysis/glottal/glott_puls_spectrum.h"
#include "engine/util/numeric_constants.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv_2_99_115 {

namespace {

constexpr double kInvTwoPi = 0.15915494309189535;

// Library arc tangent with the engine's handling of a zero real part.
double scalarArg(float im, float re) {
  // The comparison also matches -0, for which atan2 could give +-pi when im is zero; here that
  // case gives 0.
  if (re == 0.0f) {
    if (im > 0.0f) return 1.5707963705062866;
    if (im < 0.0f) return -1.5707963705062866;
    return 0.0;
  }
  return std::atan2(im, re);
}

// Four-wide arc tangent: the quotient of the smaller by the larger part, a polynomial on
// [-1, 1] and an offset of 0, +-pi/2 or +-pi.
void fourWideArg(const ComplexFloat* v, float* out) {
  // The loads rely on ComplexFloat being exactly two adjacent floats, re then im; the shuffles
  // below split them into one register each.
  const __m128 a = _mm_loadu_ps(&v[0].re);  // re0 im0 re1 im1
  const __m128 b = _mm_loadu_ps(&v[2].re);  // re2 im2 re3 im3
  __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 signMask = _mm_set1_ps(-0.0f);
  const __m128 reSign = _mm_and_ps(re, signMask);
  const __m128 imSign = _mm_and_ps(im, signMask);
  // Raising |re| to the smallest normal float avoids 0/0 when both parts are zero. The sign is put
  // back afterwards, since it decides the offset.
  const __m128 reAbs = _mm_max_ps(_mm_andnot_ps(signMask, re), _mm_set1_ps(1.1754944e-38f));
  re = _mm_or_ps(reAbs, reSign);
  const __m128 imAbs = _mm_andnot_ps(signMask, im);
  const __m128 imLarger = _mm_cmpgt_ps(imAbs, reAbs);
  const __m128 zDirect = _mm_div_ps(im, re);
  // When |im| is larger, atan2 equals +-pi/2 + atan(-re/im). For re = 1, im = 2 the quotient is
  // -0.5 and 1.5708 - 0.4636 = 1.1071. Both quotients are computed in all lanes; the mask discards
  // the unsuitable one, including a division by im = 0.
  const __m128 zSwapped = _mm_div_ps(_mm_xor_ps(re, signMask), im);
  const __m128 z = _mm_or_ps(_mm_and_ps(imLarger, zSwapped), _mm_andnot_ps(imLarger, zDirect));
  const __m128 pi = _mm_or_ps(_mm_set1_ps(3.1415927f), imSign);
  const __m128 halfPi = _mm_or_ps(_mm_set1_ps(1.5707964f), imSign);
  const __m128 reNegative = _mm_cmplt_ps(re, _mm_setzero_ps());
  // With re negative and dominant, pi with the sign of im is added: re = -2, im = -1 gives 0.4636
  // - 3.1416 = -2.678.
  const __m128 offDirect = _mm_and_ps(reNegative, pi);
  const __m128 offset = _mm_or_ps(_mm_and_ps(imLarger, halfPi), _mm_andnot_ps(imLarger, offDirect));
  const __m128 r = _mm_mul_ps(z, z);
  const __m128 r2 = _mm_mul_ps(r, r);
  const __m128 f1 =
      _mm_add_ps(_mm_add_ps(r2, _mm_mul_ps(_mm_set1_ps(1.1907636f), r)), _mm_set1_ps(2.4787807f));
  const __m128 f2 =
      _mm_add_ps(_mm_sub_ps(r2, _mm_mul_ps(_mm_set1_ps(4.877095f), r)), _mm_set1_ps(6.6592264f));
  const __m128 f3 =
      _mm_add_ps(_mm_sub_ps(r2, _mm_mul_ps(_mm_set1_ps(2.154753f), r)), _mm_set1_ps(4.70582f));
  const __m128 poly =
      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.0025736135f), r), f1), f2), f3);
  const __m128 inner = _mm_add_ps(_mm_set1_ps(-0.33333018f), poly);
  // The arc tangent is odd, so it is z times a polynomial in z squared. At z = 1 the inner sum is
  // about -0.2146, giving 0.7854, which is pi/4.
  const __m128 atanZ = _mm_mul_ps(z, _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(r, inner)));
  _mm_storeu_ps(out, _mm_add_ps(offset, atanZ));
}

// The source of a frame whose glottal pulse cannot be used: amplitudes 1, phases 0.
void flatResult(int bins, GlottFloatVector& amp, GlottFloatVector* phase) {
  amp.resize(bins);
  std::fill(amp.data(), amp.data() + bins, 1.0f);
  if (phase != nullptr) {
    phase->resize(bins);
    std::fill(phase->data(), phase->data() + bins, 0.0f);
  }
}

}  // namespace

void glottArgs(const ComplexFloat* values, int n, bool fourWide, double* out) {
  int k = 0;
  if (fourWide) {
    float lanes[4];
    for (; k + 4 <= n; k += 4) {
      fourWideArg(values + k, lanes);
      for (int i = 0; i < 4; ++i) out[k + i] = lanes[i];
    }
    // Up to three values are left over; 1025 bins make 256 groups and one remainder.
    for (; k < n; ++k) out[k] = std::atan2(values[k].im, values[k].re);
    return;
  }
  for (; k < n; ++k) out[k] = scalarArg(values[k].im, values[k].re);
}

void getGlottPulsSpectrum(int fftSize, double sampleRate, LFGlottModel& model,
                          GlottComplexVector& pulse, bool simpleKernels, float f0, float alpha,
                          float asym, float te, float ta, float epar, float maxFreq,
                          float& noiseLevel, GlottFloatVector& amp, GlottFloatVector* phase) {
  const int half = fftSize / 2;
  const int bins = half + 1;
  const double samplePeriod = 1.0 / sampleRate;
  const double nmaxD = std::nearbyint(fftSize * samplePeriod * static_cast<double>(maxFreq));
  const double nLimD = std::min(nmaxD, static_cast<double>(half - 1));
  // The negated comparisons also catch NaN in te, f0 or the bin limit, before the limit is
  // converted to int.
  if (!(te > 0.0f) || !(f0 > 0.0f) || !(nLimD >= 2.0)) {
    flatResult(bins, amp, phase);
    return;
  }
  const int nLim = static_cast<int>(nLimD);
  // The bin of the fundamental, on which the spectrum is normalised, must exist.
  const double k0D = std::nearbyint(static_cast<double>(f0) * fftSize / sampleRate);
  if (!(k0D >= 0.0 && k0D <= half)) {
    flatResult(bins, amp, phase);
    return;
  }
  const int k0 = static_cast<int>(k0D);

  // Bin frequencies in harmonics of f0, as angular frequencies per period.
  const float b = static_cast<float>(sampleRate / static_cast<double>(fftSize * f0));
  // The model reads its frequencies from these three arrays, so they must be filled before
  // getGlottSpectrum. At bin 0 the reciprocal is infinite.
  model.omega.resize(bins);
  model.omegaInv.resize(bins);
  model.omegaSq.resize(bins);
  for (int k = 0; k < bins; ++k) {
    const float fk = static_cast<float>(k) * b;
    const float w = static_cast<float>(static_cast<double>(fk) * kTwoPi);
    model.omega[k] = w;
    model.omegaInv[k] = 1.0f / w;
    model.omegaSq[k] = w * w;
  }
  if (pulse.size() != bins) pulse.resize(bins);
  model.getGlottSpectrum(te, asym, ta, 1.0f, alpha, epar, false, pulse);
  ComplexFloat* x = pulse.data();
  // Bin 0 has no usable model value, so it takes the magnitude of bin 1. It also serves as the
  // reference when f0 is below half a bin and k0 rounds to 0.
  x[0] = ComplexFloat(std::sqrt(x[1].re * x[1].re + x[1].im * x[1].im), 0.0f);

  const double ref = std::sqrt(static_cast<double>(x[k0].re) * x[k0].re +
                               static_cast<double>(x[k0].im) * x[k0].im);
  // After scaling, the fundamental's bin has magnitude te squared, for example 0.36 for te = 0.6.
  const float scale = static_cast<float>(static_cast<double>(te * te) / ref);
  if (!(ref > 0.0) || !std::isfinite(scale)) {
    flatResult(bins, amp, phase);
    return;
  }
  for (int k = 0; k < bins; ++k) {
    x[k].re *= scale;
    x[k].im *= scale;
  }

  amp.resize(bins);
  float* a = amp.data();
  for (int k = 0; k < bins; ++k) a[k] = x[k].re * x[k].re + x[k].im * x[k].im;

  float v;
  if (noiseLevel > 0.0f) {
    v = noiseLevel;
  } else {
    int imax = 0;
    for (int k = 1; k < bins; ++k) {
      if (a[k] > a[imax]) imax = k;
    }
    if (imax >= nLim) {
      flatResult(bins, amp, phase);
      return;
    }
    // Half-width of the search window in bins. At 44100 Hz with 1024 points and f0 = 200 it is
    // 2.91, rounded to 3; a maxFreq of 4000 gives bin 93, so bins 90 to 96 are searched.
    const long long w = std::llrint(0.62665706865775006 * samplePeriod * fftSize * f0);
    const long long lo = std::max<long long>(nLim - w, 0);
    const long long hi = std::min<long long>(nLim + w, half);
    float m = a[lo];
    for (long long k = lo + 1; k <= hi; ++k) m = std::max(m, a[k]);
    // The tiny lower bound keeps the stored level positive, so a later call given it reuses it
    // rather than computing it again.
    v = std::max(2.0194839e-28f, m);
    noiseLevel = v;
  }
  for (int k = 0; k < bins; ++k) {
    // Adding a quarter of the noise power keeps each amplitude at or above half the square root of
    // v, even where the pulse spectrum is zero.
    a[k] = static_cast<float>(std::sqrt(static_cast<double>(a[k]) + 0.25 * v));
  }

  if (phase == nullptr) return;
  phase->resize(bins);
  float* p = phase->data();
  std::vector<double> args(static_cast<std::size_t>(bins));
  glottArgs(x, bins, simpleKernels, args.data());
  // Phase advance per bin for a shift by te * asym periods. For te = 0.6, asym = 0.75, f0 = 100 at
  // 44100 Hz and 1024 points, that is 198.45 samples and 1.218 radians per bin.
  const double delta =
      kTwoPi * (static_cast<double>(te * asym) * sampleRate / static_cast<double>(f0)) / fftSize;
  for (int k = 0; k < bins; ++k) {
    const double y = args[static_cast<std::size_t>(k)] + k * delta;
    p[k] = static_cast<float>(y - kTwoPi * std::nearbyint(y * kInvTwoPi));
  }
  // Unwraps in rising order, because each bin is compared with its already corrected predecessor.
  // A step from 3.0 to -3.0 becomes 3.0 to 3.283, so results may leave the range of +-pi.
  for (int k = 1; k < bins; ++k) {
    const float d = p[k] - p[k - 1];
    if (std::fabs(d) > 3.1415927f) p[k] = p[k] - 6.2831855f * std::round(d * 0.15915494f);
  }
}

}  // namespace trv_2_99_115
