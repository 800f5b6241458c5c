#include "engine/analysis/zuzoror-cartofreq.h"

#include <cmath>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define TRV_CARTOFREQ_SSE 1
#else
#define TRV_CARTOFREQ_SSE 0
#endif

namespace trv_2_99_115 {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr double kTwoPiD = 6.283185307179586;
constexpr double kPiD = 3.141592653589793;

// The end-bin rule of the frequency kernels and the centred kernel: value >= 0 is (value, 0),
// anything else (-value, pi).
inline void endBin(float value, float* pair) {
  if (value >= 0.0f) {
    pair[0] = value;
    pair[1] = 0.0f;
  } else {
    pair[0] = -value;
    pair[1] = kPi;
  }
}

// The rule of the scalar amplitude/phase kernel: only a positive value has phase 0.
inline void endBinStrict(float value, float* pair) {
  if (value > 0.0f) {
    pair[0] = value;
    pair[1] = 0.0f;
  } else {
    pair[0] = -value;
    pair[1] = kPi;
  }
}

[[noreturn]] void inputStepZero() {
  fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror-fft:inputstep0"));
}

// The phase term per bin that refers phases to the window centre: pi (W - 1) / N.
inline float centreStep(int W, int N) {
  return static_cast<float>((W - 1) * kTwoPiD / (2.0 * N));
}

inline bool vectorFormRuns(int N) {
  return TRV_CARTOFREQ_SSE != 0 && N >= 8 && N % 8 == 0;
}

}  // namespace

bool useSseKernels(const P_handle& handle) {
  return handle.sseSimple;
}

float princarg(float x) {
  return x - kTwoPi * std::nearbyint(x * kInvTwoPi);
}

// ---- Scalar forms ------------------------------------------------------------------------------

void cart2ampphase(int N, const float* spectrum, float* ampPhase) {
  const int half = N / 2;
  const float dc = spectrum[0];
  const float nyquist = spectrum[1];
  endBinStrict(dc, ampPhase);
  for (int k = 1; k < half; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float amp = std::sqrt(re * re + im * im);
    ampPhase[2 * k] = amp;
    ampPhase[2 * k + 1] =
        amp > 0.0f
            ? static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)))
            : 0.0f;
  }
  endBinStrict(nyquist, ampPhase + 2 * half);
}

void cart2amp(int count, const float* spectrum, float* amplitudes) {
  if (count < 1) return;
  amplitudes[0] = std::fabs(spectrum[0]);
  for (int k = 1; k < count; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    amplitudes[k] = std::sqrt(re * re + im * im);
  }
}

void cart2ampcplx(int N, const float* spectrum, float* out) {
  const int half = N / 2;
  const float dc = spectrum[0];
  const float nyquist = spectrum[1];
  out[0] = std::fabs(dc);
  out[1] = 0.0f;
  for (int k = 1; k < half; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    out[2 * k] = std::sqrt(re * re + im * im);
    out[2 * k + 1] = 0.0f;
  }
  out[2 * half] = std::fabs(nyquist);
  out[2 * half + 1] = 0.0f;
}

bool cart2ampphasefreq(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                       float* ampPhase, float* frequencies, float* prevPhase) {
  if (inputStep == 0.0 || std::isnan(inputStep)) inputStepZero();
  const int half = N / 2;
  const double t = kTwoPiD * inputStep;
  const float dphi = static_cast<float>(t / N);
  const float toHz = static_cast<float>(sampleRate / t);
  const float toRad = static_cast<float>(t / sampleRate);
  const float w = centreStep(W, N);
  const float nyquist = spectrum[1];

  endBin(spectrum[0], ampPhase);
  frequencies[0] = 0.0f;
  bool zeroAmp = false;
  float expected = 0.0f;
  float g = 0.0f;
  for (int k = 1; k < half; ++k) {
    expected += dphi;
    g += w;
    if (static_cast<double>(g) > kTwoPiD) g -= kTwoPi;
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float amp = std::sqrt(re * re + im * im);
    float phi;
    if (amp > 0.0f) {
      phi = std::atan2(im, re) + g;
    } else {
      phi = g;
      zeroAmp = true;
    }
    const float dev = princarg(phi - prevPhase[k] - expected);
    const float freq = (dev + expected) * toHz;
    const float p = princarg(freq * toRad + prevPhase[k]);
    prevPhase[k] = p;
    ampPhase[2 * k] = amp;
    ampPhase[2 * k + 1] = p;
    frequencies[k] = freq;
  }
  float* last = ampPhase + 2 * half;
  endBin(nyquist, last);
  const float psi = last[1];
  frequencies[half] = std::fabs(princarg(psi - prevPhase[half])) >= 0.1f
                          ? static_cast<float>(sampleRate * 0.5 - 0.1)
                          : static_cast<float>(sampleRate * 0.5);
  prevPhase[half] = psi;
  return zeroAmp;
}

bool cart2ampphasefreq_deriv(int W, int N, double sampleRate, const float* spectrum,
                             float* ampPhase, float* frequencies, const float* crossTerms) {
  const int half = N / 2;
  const float srOver2pi = static_cast<float>(sampleRate * 0.15915494309189535);
  const float binWidth = static_cast<float>(sampleRate / N);
  const float w = centreStep(W, N);
  const float nyquist = spectrum[1];
  const float reference = spectrum[N + 1];

  endBin(spectrum[0], ampPhase);
  frequencies[0] = 0.0f;
  bool zeroAmp = false;
  float g = 0.0f;
  for (int k = 1; k < half; ++k) {
    g = princarg(g + w);
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float power = re * re + im * im;
    const float amp = std::sqrt(power);
    ampPhase[2 * k] = amp;
    const float binFreq = static_cast<float>(k) * binWidth;
    if (amp > 0.0f) {
      ampPhase[2 * k + 1] = princarg(std::atan2(im, re) + g);
      frequencies[k] = binFreq - (crossTerms[k] / power) * srOver2pi;
    } else {
      ampPhase[2 * k + 1] = g;
      frequencies[k] = binFreq;
      zeroAmp = true;
    }
  }
  float* last = ampPhase + 2 * half;
  endBin(nyquist, last);
  frequencies[half] = std::fabs(princarg(last[1] - reference)) >= 0.1f
                          ? static_cast<float>(sampleRate * 0.5 - 0.1)
                          : static_cast<float>(sampleRate * 0.5);
  return zeroAmp;
}

void cart2ampphase_centred(int W, int N, const float* spectrum, float* ampPhase) {
  const int half = N / 2;
  const float w = centreStep(W, N);
  const float nyquist = spectrum[1];
  endBin(spectrum[0], ampPhase);
  float g = 0.0f;
  for (int k = 1; k < half; ++k) {
    g = princarg(g + w);
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float amp = std::sqrt(re * re + im * im);
    ampPhase[2 * k] = amp;
    ampPhase[2 * k + 1] = amp > 0.0f ? princarg(std::atan2(im, re) + g) : 0.0f;
  }
  endBin(nyquist, ampPhase + 2 * half);
}

// ---- Vector forms ------------------------------------------------------------------------------

#if TRV_CARTOFREQ_SSE

namespace {

inline __m128 selectPs(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 signMask() {
  return _mm_set1_ps(-0.0f);
}

// Lane-wise floor of values that are not negative (or NaN): truncation below 2^23; values from
// 2^23 on are integers already and come back unchanged, as does NaN.
inline __m128 floorNonNegative(__m128 v) {
  const __m128 kTwo23 = _mm_set1_ps(8388608.0f);
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  return selectPs(_mm_cmplt_ps(v, kTwo23), truncated, v);
}

// Principal value with ties away from zero.
inline __m128 princargSse(__m128 x) {
  const __m128 scaled = _mm_mul_ps(x, _mm_set1_ps(kInvTwoPi));
  const __m128 sign = _mm_and_ps(scaled, signMask());
  const __m128 n =
      floorNonNegative(_mm_add_ps(_mm_andnot_ps(signMask(), scaled), _mm_set1_ps(0.5f)));
  return _mm_sub_ps(x, _mm_mul_ps(_mm_set1_ps(kTwoPi), _mm_or_ps(n, sign)));
}

// atan2(y, x) per lane by a rational reduction and a polynomial; follows the signed zeros as
// atan2 does.
inline __m128 atan2Sse(__m128 y, __m128 x) {
  const __m128 sm = signMask();
  const __m128 xSign = _mm_and_ps(x, sm);
  const __m128 ySign = _mm_and_ps(y, sm);
  const __m128 xAbs = _mm_max_ps(_mm_andnot_ps(sm, x), _mm_set1_ps(1.1754944e-38f));
  const __m128 xRaised = _mm_or_ps(xAbs, xSign);
  const __m128 yAbs = _mm_andnot_ps(sm, y);
  const __m128 halfPi = _mm_set1_ps(1.5707964f);
  const __m128 halfPiY = _mm_or_ps(halfPi, ySign);
  const __m128 halfPiS = _mm_or_ps(halfPi, _mm_xor_ps(xSign, ySign));
  const __m128 small = _mm_cmple_ps(yAbs, xAbs);
  const __m128 num = selectPs(small, y, _mm_xor_ps(x, sm));
  const __m128 den = selectPs(small, xRaised, y);
  const __m128 t = _mm_div_ps(num, den);
  const __m128 offset = selectPs(small, _mm_sub_ps(halfPiY, halfPiS), halfPiY);
  const __m128 z = _mm_mul_ps(t, t);
  const __m128 a =
      _mm_add_ps(_mm_mul_ps(_mm_sub_ps(z, _mm_set1_ps(4.8770952f)), z), _mm_set1_ps(6.6592264f));
  const __m128 b =
      _mm_add_ps(_mm_mul_ps(_mm_sub_ps(z, _mm_set1_ps(2.154753f)), z), _mm_set1_ps(4.70582f));
  const __m128 c =
      _mm_add_ps(_mm_mul_ps(_mm_add_ps(z, _mm_set1_ps(1.1907636f)), z), _mm_set1_ps(2.4787807f));
  __m128 p = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.0025736135f), z), a);
  p = _mm_mul_ps(_mm_mul_ps(p, b), c);
  p = _mm_add_ps(_mm_set1_ps(-0.33333018f), p);
  p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(z, p));
  return _mm_add_ps(offset, _mm_mul_ps(t, p));
}

// Real and imaginary parts of the four bins whose pairs start at `pairs`.
inline void loadBins(const float* pairs, __m128& re, __m128& im) {
  const __m128 lo = _mm_loadu_ps(pairs);
  const __m128 hi = _mm_loadu_ps(pairs + 4);
  re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// The first group: DC with imaginary part +0 in lane 0 (the Nyquist value is not part of it).
inline void loadFirstBins(const float* spectrum, __m128& re, __m128& im) {
  loadBins(spectrum, re, im);
  im = _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(im), _mm_set_epi32(-1, -1, -1, 0)));
}

inline __m128 amplitude(__m128 re, __m128 im) {
  return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
}

inline void storePairs(float* out, __m128 first, __m128 second) {
  _mm_storeu_ps(out, _mm_unpacklo_ps(first, second));
  _mm_storeu_ps(out + 4, _mm_unpackhi_ps(first, second));
}

// Lanes 0 to 3 of a step vector: 0, s, 2s, 3s.
inline __m128 ramp(float s) {
  return _mm_set_ps(3.0f * s, 2.0f * s, s, 0.0f);
}

// One lane-wise reduction by 2 pi of lanes that reached 2 pi.
inline __m128 reduceOnce(__m128 v) {
  const __m128 twoPi = _mm_set1_ps(kTwoPi);
  return _mm_sub_ps(v, _mm_and_ps(_mm_cmpge_ps(v, twoPi), twoPi));
}

}  // namespace

void cart2ampphase_sse(int N, const float* spectrum, float* ampPhase) {
  if (!vectorFormRuns(N)) {
    cart2ampphase(N, spectrum, ampPhase);
    return;
  }
  const int half = N / 2;
  const float nyquist = spectrum[1];
  for (int k = 0; k < half; k += 4) {
    __m128 re, im;
    if (k == 0) {
      loadFirstBins(spectrum, re, im);
    } else {
      loadBins(spectrum + 2 * k, re, im);
    }
    storePairs(ampPhase + 2 * k, amplitude(re, im), atan2Sse(im, re));
  }
  endBinStrict(nyquist, ampPhase + 2 * half);
}

void cart2amp_sse(int count, const float* spectrum, float* amplitudes) {
  if (count < 1) return;
  int k = 0;
  if (count >= 4) {
    __m128 re, im;
    loadFirstBins(spectrum, re, im);
    _mm_storeu_ps(amplitudes, amplitude(re, im));
    for (k = 4; k + 4 <= count; k += 4) {
      loadBins(spectrum + 2 * k, re, im);
      _mm_storeu_ps(amplitudes + k, amplitude(re, im));
    }
  } else {
    amplitudes[0] = std::fabs(spectrum[0]);
    k = 1;
  }
  for (; k < count; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    amplitudes[k] = std::sqrt(re * re + im * im);
  }
}

void cart2ampcplx_sse(int N, const float* spectrum, float* out) {
  if (!vectorFormRuns(N)) {
    cart2ampcplx(N, spectrum, out);
    return;
  }
  const int half = N / 2;
  const float nyquist = spectrum[1];
  const __m128 zero = _mm_setzero_ps();
  for (int k = 0; k < half; k += 4) {
    __m128 re, im;
    if (k == 0) {
      loadFirstBins(spectrum, re, im);
    } else {
      loadBins(spectrum + 2 * k, re, im);
    }
    storePairs(out + 2 * k, amplitude(re, im), zero);
  }
  out[2 * half] = std::fabs(nyquist);
  out[2 * half + 1] = 0.0f;
}

bool cart2ampphasefreq_sse(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                           float* ampPhase, float* frequencies, float* prevPhase) {
  if (inputStep == 0.0 || std::isnan(inputStep)) inputStepZero();
  if (!vectorFormRuns(N)) {
    return cart2ampphasefreq(W, N, sampleRate, spectrum, inputStep, ampPhase, frequencies,
                             prevPhase);
  }
  const int half = N / 2;
  const double t = kTwoPiD * inputStep;
  const float dphi = static_cast<float>(t / N);
  const __m128 toHz = _mm_set1_ps(static_cast<float>(sampleRate / t));
  const __m128 toRad = _mm_set1_ps(static_cast<float>(sampleRate != 0.0 ? t / sampleRate : 0.0));
  const float w = static_cast<float>((W - 1) * kPiD * (1.0 / N));
  const float nyquist = spectrum[1];
  const float dc = spectrum[0];

  __m128 expected = ramp(dphi);
  const __m128 expectedStep = _mm_set1_ps(4.0f * dphi);
  __m128 g = reduceOnce(reduceOnce(ramp(w)));
  const __m128 gStep = reduceOnce(reduceOnce(_mm_set1_ps(4.0f * w)));
  const __m128 pi = _mm_set1_ps(kPi);
  const __m128 twoPi = _mm_set1_ps(kTwoPi);
  __m128 smallest = _mm_set1_ps(INFINITY);

  // One group of four bins from its real and imaginary parts: amplitudes, phases and
  // frequencies; the phase memory is read at `k`.
  auto group = [&](int k, __m128 re, __m128 im, __m128& amp, __m128& p, __m128& freq) {
    amp = amplitude(re, im);
    __m128 phi = _mm_add_ps(atan2Sse(im, re), g);
    phi = _mm_sub_ps(phi, _mm_and_ps(_mm_cmpge_ps(phi, pi), twoPi));
    const __m128 memory = _mm_loadu_ps(prevPhase + k);
    const __m128 dev = princargSse(_mm_sub_ps(_mm_sub_ps(phi, memory), expected));
    freq = _mm_mul_ps(_mm_add_ps(dev, expected), toHz);
    p = princargSse(_mm_add_ps(_mm_mul_ps(freq, toRad), memory));
    expected = _mm_add_ps(expected, expectedStep);
    g = reduceOnce(_mm_add_ps(g, gStep));
  };
  auto store = [&](int k, __m128 ampOut, __m128 p, __m128 freq) {
    _mm_storeu_ps(prevPhase + k, p);
    _mm_storeu_ps(frequencies + k, freq);
    storePairs(ampPhase + 2 * k, ampOut, p);
  };
  {
    // Lane 0 of the first group is DC: its amplitude, end-bin phase and frequency 0; bins 1 to 3
    // take part in the zero-amplitude test.
    __m128 re, im, amp, p, freq;
    loadFirstBins(spectrum, re, im);
    group(0, re, im, amp, p, freq);
    float lanes[4];
    _mm_storeu_ps(lanes, amp);
    lanes[0] = INFINITY;
    smallest = _mm_min_ps(smallest, _mm_loadu_ps(lanes));
    float pair[2];
    endBin(dc, pair);
    _mm_storeu_ps(lanes, p);
    lanes[0] = pair[1];
    p = _mm_loadu_ps(lanes);
    _mm_storeu_ps(lanes, freq);
    lanes[0] = 0.0f;
    freq = _mm_loadu_ps(lanes);
    _mm_storeu_ps(lanes, amp);
    lanes[0] = pair[0];
    store(0, _mm_loadu_ps(lanes), p, freq);
  }
  for (int k = 4; k < half; k += 4) {
    __m128 re, im, amp, p, freq;
    loadBins(spectrum + 2 * k, re, im);
    group(k, re, im, amp, p, freq);
    smallest = _mm_min_ps(smallest, amp);
    store(k, amp, p, freq);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, smallest);
  const float least = std::fmin(std::fmin(lanes[0], lanes[1]), std::fmin(lanes[2], lanes[3]));

  float* last = ampPhase + 2 * half;
  endBin(nyquist, last);
  const float psi = last[1];
  frequencies[half] = std::fabs(princarg(psi - prevPhase[half])) >= 0.1f
                          ? static_cast<float>(sampleRate * 0.5 - 0.1)
                          : static_cast<float>(sampleRate * 0.5);
  prevPhase[half] = psi;
  return !(least > 0.0f);
}

#else  // no SSE2 in this build: the vector forms are the scalar ones

void cart2ampphase_sse(int N, const float* spectrum, float* ampPhase) {
  cart2ampphase(N, spectrum, ampPhase);
}
void cart2amp_sse(int count, const float* spectrum, float* amplitudes) {
  cart2amp(count, spectrum, amplitudes);
}
void cart2ampcplx_sse(int N, const float* spectrum, float* out) {
  cart2ampcplx(N, spectrum, out);
}
bool cart2ampphasefreq_sse(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                           float* ampPhase, float* frequencies, float* prevPhase) {
  return cart2ampphasefreq(W, N, sampleRate, spectrum, inputStep, ampPhase, frequencies, prevPhase);
}

#endif

}  // namespace trv_2_99_115
