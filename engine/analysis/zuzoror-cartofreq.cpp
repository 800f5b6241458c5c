/*
 * Turns one packed real spectrum into amplitude, phase and frequency arrays, with scalar loops
 * first and vector loops after them. The bins between DC and Nyquist go through a loop, while the
 * two real-only end bins are handled apart because they share the first two floats. Kernels that
 * may write over their own input therefore read the Nyquist value before the first store and write
 * the Nyquist pair last. Vector kernels with pair output hand a length they cannot split into
 * whole groups to the scalar ones. The phase-advance kernels keep state between calls only in the
 * caller's prevPhase array, so frames must arrive in order.
 */
#include "engine/analysis/zuzoror-cartofreq.h"

#include <algorithm>
#include <cmath>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/util/lane_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "engine/analysis/cartofreq_lanes.h"
// Defined as 1 or 0 rather than left undefined, because vectorFormRuns reads it in an ordinary
// expression as well as the #if below.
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
  // Differs from endBin at zero: a value of 0 gives phase pi here and phase 0 there. NaN fails
  // both comparisons and takes the pi branch.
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
  // Computed in double and narrowed once. With W = 513 and N = 1024 the step is pi/2, so bin 1 is
  // turned by pi/2 and bin 2 by pi.
  return static_cast<float>((W - 1) * kTwoPiD / (2.0 * N));
}

// N a multiple of 8 makes N/2 a multiple of 4, so groups of four bins cover bins 0 to N/2 - 1 with
// no tail. N = 12 leaves six bins and is refused.
inline bool vectorFormRuns(int N) {
  return TRV_CARTOFREQ_SSE != 0 && N >= 8 && N % 8 == 0;
}

}  // namespace

bool useSseKernels(const P_handle& handle) {
  return handle.sseSimple;
}

float princarg(float x) {
  // Removes the nearest whole number of turns: 7.0 is 1.11 turns, so one turn goes and about 0.717
  // remains.
  return x - kTwoPi * std::nearbyint(x * kInvTwoPi);
}

// ---- Scalar forms ------------------------------------------------------------------------------

void cart2ampphase(int N, const float* spectrum, float* ampPhase) {
  const int half = N / 2;
  const float dc = spectrum[0];
  // Must be read before endBinStrict, which writes floats 0 and 1 and would destroy this value
  // when both pointers name the same buffer.
  const float nyquist = spectrum[1];
  endBinStrict(dc, ampPhase);
  for (int k = 1; k < half; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float amp = std::sqrt(re * re + im * im);
    ampPhase[2 * k] = amp;
    // The test is on the computed amplitude, so parts so small that their squares underflow to 0
    // also get phase 0, as does a NaN amplitude.
    ampPhase[2 * k + 1] =
        amp > 0.0f
            ? static_cast<float>(std::atan2(static_cast<double>(im), static_cast<double>(re)))
            : 0.0f;
  }
  endBinStrict(nyquist, ampPhase + 2 * half);
}

void cart2amp(int count, const float* spectrum, float* amplitudes) {
  if (count < 1) return;
  // Float 1 belongs to the Nyquist bin, so the general formula would mix it into DC.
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
  // The phase a sinusoid at the centre of bin 1 gains over one step. For N = 1024 and a step of
  // 256 it is pi/2; times toHz at 44100 Hz that is 43.07 Hz, the bin spacing.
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
    // Left unwrapped on purpose: the full advance is added back below to give an absolute
    // frequency, while g is only a phase and may be wrapped.
    expected += dphi;
    g += w;
    // One subtraction per bin is enough as long as w stays below 2 pi, that is for W - 1 below 2N.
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
    // Only the deviation from the expected advance is wrapped, which picks the frequency nearest
    // the bin centre. With an expected advance of pi/2 and a measured one of 2.0, the deviation is
    // 0.43 and the frequency 2.0 * toHz, about 54.8 Hz for the step of 256 at 44100 Hz.
    const float dev = princarg(phi - prevPhase[k] - expected);
    const float freq = (dev + expected) * toHz;
    // Rebuilds the phase from the frequency, so the stored pair agrees with it; the result is phi
    // less whole turns, up to rounding. prevPhase[k] is needed here and above, so it may be
    // replaced only afterwards.
    const float p = princarg(freq * toRad + prevPhase[k]);
    prevPhase[k] = p;
    ampPhase[2 * k] = amp;
    ampPhase[2 * k + 1] = p;
    frequencies[k] = freq;
  }
  float* last = ampPhase + 2 * half;
  endBin(nyquist, last);
  const float psi = last[1];
  // The Nyquist phase is either 0 or pi. A flip against the previous frame gives a frequency 0.1
  // Hz below half the sample rate, such as 22049.9 instead of 22050; wrapping first makes pi and
  // -pi count as equal.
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
      // The ratio is an offset in radians per sample: 0.01 at 44100 Hz puts the frequency about
      // 70.2 Hz below the bin centre. The amplitude test keeps a zero power out of the division,
      // and such a bin reports its centre frequency.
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

void cart2ampphase_centred(int W, int N, const float* spectrum, float* ampPhase, int phases) {
  const int half = N / 2;
  const float w = centreStep(W, N);
  const float nyquist = spectrum[1];
  endBin(spectrum[0], ampPhase);
  // The count includes DC, so phases = 5 computes bins 1 to 4. The clamp keeps both loops inside
  // bins 1 to N/2 - 1, and the default value selects them all.
  const int withPhase = std::clamp(phases, 1, half);
  float g = 0.0f;
  for (int k = 1; k < withPhase; ++k) {
    g = princarg(g + w);
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float amp = std::sqrt(re * re + im * im);
    ampPhase[2 * k] = amp;
    ampPhase[2 * k + 1] = amp > 0.0f ? princarg(std::atan2(im, re) + g) : 0.0f;
  }
  for (int k = withPhase; k < half; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    ampPhase[2 * k] = std::sqrt(re * re + im * im);
    ampPhase[2 * k + 1] = 0.0f;
  }
  endBin(nyquist, ampPhase + 2 * half);
  // Nyquist is bin N/2, so it keeps its phase only when at least N/2 + 1 phases are asked for.
  if (phases <= half) ampPhase[2 * half + 1] = 0.0f;
}

// ---- Vector forms ------------------------------------------------------------------------------

#if TRV_CARTOFREQ_SSE

namespace {

inline void loadBins(const float* pairs, __m128& re, __m128& im) {
  SseLanes::loadBins(pairs, re, im);
}

// The first group: DC with imaginary part +0 in lane 0 (the Nyquist value is not part of it).
inline void loadFirstBins(const float* spectrum, __m128& re, __m128& im) {
  loadBins(spectrum, re, im);
  // The last argument of _mm_set_epi32 is lane 0, so only that lane is cleared. Without the mask
  // the Nyquist value would count as DC's imaginary part and enlarge its amplitude.
  im = _mm_castsi128_ps(_mm_and_si128(_mm_castps_si128(im), _mm_set_epi32(-1, -1, -1, 0)));
}

inline __m128 amplitude(__m128 re, __m128 im) {
  return amplitudeLanes<SseLanes>(re, im);
}

inline void storePairs(float* out, __m128 first, __m128 second) {
  SseLanes::storePairs(out, first, second);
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
    // Both results are computed from the loaded registers before the store, and a group writes the
    // same eight floats it read, which keeps in-place use correct.
    storePairs(ampPhase + 2 * k, amplitude(re, im), atan2Lanes<SseLanes>(im, re));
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
    // Any count is accepted here, because the scalar loop below finishes the remainder: a count of
    // 10 takes bins 0 to 7 in two groups and bins 8 and 9 singly.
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

bool cart2ampphasefreq_lanes(int lanes, int W, int N, double sampleRate, const float* spectrum,
                             double inputStep, float* ampPhase, float* frequencies,
                             float* prevPhase) {
  if (inputStep == 0.0 || std::isnan(inputStep)) inputStepZero();
  if (!vectorFormRuns(N)) {
    return cart2ampphasefreq(W, N, sampleRate, spectrum, inputStep, ampPhase, frequencies,
                             prevPhase);
  }
  const int half = N / 2;
  const double t = kTwoPiD * inputStep;
  const float dphi = static_cast<float>(t / N);
  const float toHz = static_cast<float>(sampleRate / t);
  // A sample rate of 0 gives a factor of 0 here instead of a division by zero.
  const float toRad = static_cast<float>(sampleRate != 0.0 ? t / sampleRate : 0.0);
  const float w = static_cast<float>((W - 1) * kPiD * (1.0 / N));
  const float nyquist = spectrum[1];
  // Kept in a local pair and passed by value, since writing to ampPhase now could overwrite
  // spectrum floats the kernel has yet to load.
  float dc[2];
  endBin(spectrum[0], dc);
  const float least =
      lanes == 8 && half % 8 == 0
          ? cartToAmpPhaseFreqAvx2(half, dphi, w, toHz, toRad, dc[0], dc[1], spectrum, ampPhase,
                                   frequencies, prevPhase)
          : cartToAmpPhaseFreqLanes<SseLanes>(half, dphi, w, toHz, toRad, dc[0], dc[1], spectrum,
                                              ampPhase, frequencies, prevPhase);

  float* last = ampPhase + 2 * half;
  endBin(nyquist, last);
  const float psi = last[1];
  frequencies[half] = std::fabs(princarg(psi - prevPhase[half])) >= 0.1f
                          ? static_cast<float>(sampleRate * 0.5 - 0.1)
                          : static_cast<float>(sampleRate * 0.5);
  prevPhase[half] = psi;
  // Written as a negation so that a NaN also returns true, matching the scalar loop, where a NaN
  // amplitude fails its test and sets the flag.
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
// The lane count is ignored in this build.
bool cart2ampphasefreq_lanes(int, int W, int N, double sampleRate, const float* spectrum,
                             double inputStep, float* ampPhase, float* frequencies,
                             float* prevPhase) {
  return cart2ampphasefreq(W, N, sampleRate, spectrum, inputStep, ampPhase, frequencies, prevPhase);
}

#endif

bool cart2ampphasefreq_sse(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                           float* ampPhase, float* frequencies, float* prevPhase) {
  return cart2ampphasefreq_lanes(eightLaneKernels() ? 8 : 4, W, N, sampleRate, spectrum, inputStep,
                                 ampPhase, frequencies, prevPhase);
}

}  // namespace trv_2_99_115
