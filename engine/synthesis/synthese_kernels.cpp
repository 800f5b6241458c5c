#include "engine/synthesis/synthese_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/util/lane_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "engine/synthesis/sincos_lanes.h"
#endif

namespace trv_2_99_115 {

namespace {

constexpr float kTwoPi = 6.28318548f;
constexpr float kInvTwoPi = 0.159154937f;
constexpr float kPi = 3.14159274f;
constexpr float kHalfTurn = 1.57079637f;
constexpr double kTwoPiD = 6.283185307179586;
constexpr double kInvTwoPiD = 0.15915494309189535;
constexpr double kPiD = 3.141592653589793;
constexpr double kHalfTurnD = 1.5707963705062866;
constexpr double kNyquistTolerance = 0.001;

// Running DC phase: pi when the input's wrapped DC phase lies beyond a quarter turn, else 0 (also
// for a phase that is not a number).
float dcPhaseRule(float dcPhase) {
  const float d = princargEven(dcPhase);
  return std::fabs(d) > kHalfTurn ? kPi : 0.0f;
}

// Running Nyquist phase: 0 or pi after the hop, the input's step and the last bin's frequency.
float nyquistPhaseRule(double sampleRate, double inframeStep, float lastFreq, float phase,
                       double hop) {
  const float a =
      static_cast<double>(lastFreq) >= 0.5 * sampleRate - kNyquistTolerance ? 0.0f : kPi;
  const float t = a + phase;
  double td = static_cast<double>(t) + (hop - inframeStep) * kPiD;
  const double w = td - kTwoPiD * std::nearbyint(td * kInvTwoPiD);
  return std::fabs(w) > kHalfTurnD ? kPi : 0.0f;
}

float phaseIncrement(double sampleRate, double hop) {
  return static_cast<float>(hop * kTwoPiD / sampleRate);
}

// One bin of the conversion: (A cos, A sin) for a positive amplitude, else (0, 0).
inline void polarBin(float a, float angle, float* out) {
  if (a > 0.0f) {
    const double ang = static_cast<double>(angle);
    out[0] = static_cast<float>(static_cast<double>(a) * std::cos(ang));
    out[1] = static_cast<float>(static_cast<double>(a) * std::sin(ang));
  } else {
    out[0] = 0.0f;
    out[1] = 0.0f;
  }
}

// The packed Nyquist value: the non-negative Nyquist amplitude, negated when the wrapped phase lies
// beyond a quarter turn.
inline float nyquistValue(float a, float phase) {
  const float d = princargEven(phase);
  const float m = a < 0.0f ? 0.0f : a;
  return std::fabs(d) > kHalfTurn ? -m : m;
}

inline float shiftSlope(int w, int m) {
  return static_cast<float>(static_cast<double>(w - 1) * kPiD / (2.0 * (m - 1)));
}

// The scalar conversion of bins first..n-2, the shift of the bin before `first` being `shift`.
void convertBins(float* out, const float* amp, int stride, const float* phase, int first, int n,
                 bool shifted, float s, float shift) {
  for (int k = first; k <= n - 2; ++k) {
    const float a = amp[static_cast<std::ptrdiff_t>(k) * stride];
    float angle = phase[k];
    if (shifted) {
      shift = shift + s;
      if (shift > kTwoPi) shift = static_cast<float>(static_cast<double>(shift) - kTwoPiD);
      angle = phase[k] - shift;
    }
    polarBin(a, angle, out + 2 * k);
  }
}

void convertScalar(float* out, const float* amp, int m, int stride, const float* phase, int n,
                   bool shifted, int w) {
  const float s = shifted ? shiftSlope(w, m) : 0.0f;
  const float aNyq = amp[static_cast<std::ptrdiff_t>(n - 1) * stride];
  const float pNyq = phase[n - 1];
  const double a0 = amp[0];
  const double p0 = phase[0];
  out[0] = static_cast<float>(a0 * std::cos(p0));
  out[1] = static_cast<float>(a0 * std::sin(p0));
  convertBins(out, amp, stride, phase, 1, n, shifted, s, 0.0f);
  out[1] = nyquistValue(aNyq, pNyq);
}

#if defined(__SSE2__)

inline __m128 princargAwaySse(__m128 x) {
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 y = _mm_mul_ps(x, _mm_set1_ps(kInvTwoPi));
  const __m128 sign = _mm_and_ps(y, signMask);
  const __m128 t = _mm_add_ps(_mm_andnot_ps(signMask, y), _mm_set1_ps(0.5f));
  // floor of a non-negative value below 2^23 by truncation; larger sums are integers already.
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
  const __m128 small = _mm_cmplt_ps(t, _mm_set1_ps(8388608.0f));
  const __m128 fl = _mm_or_ps(_mm_and_ps(small, truncated), _mm_andnot_ps(small, t));
  const __m128 nn = _mm_or_ps(fl, sign);
  return _mm_sub_ps(x, _mm_mul_ps(nn, _mm_set1_ps(kTwoPi)));
}

// princargEven per lane: the nearest integer of x / 2pi below 2^23 in magnitude by adding and
// removing 2^23 (ties to even under round-to-nearest), larger values and NaN being their own.
inline __m128 princargEvenSse(__m128 x) {
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 two23 = _mm_set1_ps(8388608.0f);
  const __m128 y = _mm_mul_ps(x, _mm_set1_ps(kInvTwoPi));
  const __m128 m = _mm_andnot_ps(signMask, y);
  const __m128 r = _mm_or_ps(_mm_sub_ps(_mm_add_ps(m, two23), two23), _mm_and_ps(signMask, y));
  const __m128 small = _mm_cmplt_ps(m, two23);
  const __m128 n = _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, y));
  return _mm_sub_ps(x, _mm_mul_ps(_mm_set1_ps(kTwoPi), n));
}

#endif

}  // namespace

float princargAway(float x) {
  const float y = x * kInvTwoPi;
  const float t = std::fabs(y) + 0.5f;
  const float n = std::copysign(std::floor(t), y);
  return x - n * kTwoPi;
}

void advancePhases(double sampleRate, double inframeStep, float dcPhase, const float* freq, int n,
                   float* phase, double hop) {
  const float inc = phaseIncrement(sampleRate, hop);
  for (int k = 1; k <= n - 2; ++k) {
    const float v = inc * freq[k] + phase[k];
    phase[k] = princargEven(v);
  }
  phase[0] = dcPhaseRule(dcPhase);
  phase[n - 1] = nyquistPhaseRule(sampleRate, inframeStep, freq[n - 1], phase[n - 1], hop);
}

void advancePhasesSSE(double sampleRate, double inframeStep, float dcPhase, const float* freq,
                      int n, float* phase, double hop) {
#if defined(__SSE2__)
  const float inc = phaseIncrement(sampleRate, hop);
  const __m128 incv = _mm_set1_ps(inc);
  int k = 0;
  for (; k + 4 <= n - 1; k += 4) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(incv, _mm_loadu_ps(freq + k)), _mm_loadu_ps(phase + k));
    _mm_storeu_ps(phase + k, princargAwaySse(v));
  }
  // Bins left over when N - 1 is not a multiple of four take the scalar rule.
  for (; k <= n - 2; ++k) {
    if (k == 0) continue;
    phase[k] = princargEven(inc * freq[k] + phase[k]);
  }
  phase[0] = dcPhaseRule(dcPhase);
  phase[n - 1] = nyquistPhaseRule(sampleRate, inframeStep, freq[n - 1], phase[n - 1], hop);
#else
  advancePhases(sampleRate, inframeStep, dcPhase, freq, n, phase, hop);
#endif
}

void syncTiedPhases(const signed char* offset, int from, int to, const float* ana, long stride,
                    float sign, float* phase) {
  for (int k = from; k < to; ++k) {
    const int t = k + offset[k];
    if (t != k) phase[k] = princargEven((ana[k * stride] - ana[t * stride]) * sign + phase[t]);
  }
}

#if defined(__SSE2__)

namespace {

// The four-wide tied-phase blocks from bin k on, the analysed phases `kStride` apart (0: read
// the stride from `stride`); returns the first bin not done.
template <int kStride>
int syncTiedBlocks(const signed char* offset, int k, int to, const float* ana, long stride,
                   float sign, float* phase) {
  const long step = kStride != 0 ? kStride : stride;
  const __m128 s = _mm_set1_ps(sign);
  // The pairs of a block are read as two groups of four values: the last block stops a bin
  // short of the end, whose value may close the storage.
  const int stop = kStride == 2 ? to - 1 : to;
  for (; k + 4 <= stop; k += 4) {
    const int t0 = k + offset[k];
    const int t1 = k + 1 + offset[k + 1];
    const int t2 = k + 2 + offset[k + 2];
    const int t3 = k + 3 + offset[k + 3];
    // A bin naming a tied bin takes that bin's new phase: such a block goes bin by bin.
    if ((offset[t0] | offset[t1] | offset[t2] | offset[t3]) != 0) {
      syncTiedPhases(offset, k, k + 4, ana, stride, sign, phase);
      continue;
    }
    __m128 own;
    if constexpr (kStride == 2) {
      own = _mm_shuffle_ps(_mm_loadu_ps(ana + 2 * k), _mm_loadu_ps(ana + 2 * k + 4),
                           _MM_SHUFFLE(2, 0, 2, 0));
    } else {
      own =
          _mm_set_ps(ana[(k + 3) * step], ana[(k + 2) * step], ana[(k + 1) * step], ana[k * step]);
    }
    const __m128 other = _mm_set_ps(ana[t3 * step], ana[t2 * step], ana[t1 * step], ana[t0 * step]);
    const __m128 base = _mm_set_ps(phase[t3], phase[t2], phase[t1], phase[t0]);
    const __m128 v = princargEvenSse(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(own, other), s), base));
    const __m128i index = _mm_add_epi32(_mm_set1_epi32(k), _mm_set_epi32(3, 2, 1, 0));
    const __m128i target = _mm_set_epi32(t3, t2, t1, t0);
    const __m128 tied =
        _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(target, index), _mm_set1_epi32(-1)));
    const __m128 old = _mm_loadu_ps(phase + k);
    _mm_storeu_ps(phase + k, _mm_or_ps(_mm_and_ps(tied, v), _mm_andnot_ps(tied, old)));
  }
  return k;
}

}  // namespace

#endif

void syncTiedPhasesSse(const signed char* offset, int from, int to, const float* ana, long stride,
                       float sign, float* phase) {
  int k = from;
#if defined(__SSE2__)
  k = stride == 2 ? syncTiedBlocks<2>(offset, k, to, ana, stride, sign, phase)
                  : syncTiedBlocks<0>(offset, k, to, ana, stride, sign, phase);
#endif
  syncTiedPhases(offset, k, to, ana, stride, sign, phase);
}

void wrapPhaseIncrements(double c, float* r, int n, const float* p, float* scratch) {
  for (int k = 0; k < n; ++k) scratch[k] = princargAway(p[k] - r[k]);
  for (int k = 0; k < n; ++k) {
    r[k] = static_cast<float>(static_cast<double>(scratch[k]) * c + static_cast<double>(r[k]));
  }
  for (int k = 0; k < n; ++k) r[k] = princargAway(r[k]);
}

void splitPhases(const float* data, int n, float* phase) {
  for (int k = 0; k < n; ++k) phase[k] = data[2 * k + 1];
}

void splitPhasesSse(const float* data, int n, float* phase) {
  int k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) {
    _mm_storeu_ps(phase + k,
                  _mm_shuffle_ps(_mm_loadu_ps(data + 2 * k), _mm_loadu_ps(data + 2 * k + 4),
                                 _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  for (; k < n; ++k) phase[k] = data[2 * k + 1];
}

float largestQuotient(const float* sound, const float* window, int first, int end) {
  float level = 0.0f;
  for (int i = first; i < end; ++i) level = std::max(level, std::fabs(sound[i]) / window[i]);
  return level;
}

float largestQuotientSse(const float* sound, const float* window, int first, int end) {
  int i = first;
  float level = 0.0f;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 top = _mm_setzero_ps();
  for (; i + 4 <= end; i += 4) {
    const __m128 q =
        _mm_div_ps(_mm_and_ps(_mm_loadu_ps(sound + i), magnitude), _mm_loadu_ps(window + i));
    // q where it exceeds the lane's largest so far: a quotient that is not a number leaves it,
    // as std::max(level, q) leaves level.
    top = _mm_max_ps(q, top);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, top);
  for (const float l : lanes) level = std::max(level, l);
#endif
  for (; i < end; ++i) level = std::max(level, std::fabs(sound[i]) / window[i]);
  return level;
}

void ampphase2cart(float* out, const float* amp, int m, int stride, const float* phase, int n) {
  convertScalar(out, amp, m, stride, phase, n, false, 1);
}

void ampphase2cart_shift(float* out, const float* amp, int m, int stride, const float* phase, int n,
                         int w) {
  convertScalar(out, amp, m, stride, phase, n, true, w);
}

#if defined(__SSE2__)

namespace {

void convertSse(float* out, const float* amp, int m, const float* phase, int n, bool shifted, int w,
                bool eightLanes) {
  const float s = shifted ? shiftSlope(w, m) : 0.0f;
  const float aNyq = amp[2 * static_cast<std::ptrdiff_t>(n - 1)];
  const float pNyq = phase[n - 1];
  // A negative DC amplitude is taken as its magnitude with the phase turned by pi.
  float a0 = amp[0];
  float p0 = phase[0];
  if (a0 < 0.0f) {
    a0 = -a0;
    p0 = static_cast<float>(static_cast<double>(p0) + kPiD);
  }
  const float twoPi = kTwoPi;
  float e = 4.0f * s;
  if (e >= twoPi) e -= twoPi;
  if (e >= twoPi) e -= twoPi;
  float lanes[4] = {0.0f, s, s + s, s * 3.0f};
  for (float& l : lanes) {
    if (l >= twoPi) l -= twoPi;
  }
  __m128 shift = _mm_loadu_ps(lanes);
  const __m128 ev = _mm_set1_ps(e);
  int k = 0;
  if (eightLanes) {
    alignas(16) float last[4];
    k = polarToCartAvx2(out, amp, phase, n, a0, p0, lanes, e, last);
    if (k > 0) shift = _mm_load_ps(last);
  }
  for (; k + 4 <= n - 1; k += 4) {
    if (k > 0) shift = reduceTurnLanes<SseLanes>(_mm_add_ps(shift, ev));
    polarGroupLanes<SseLanes>(out, amp, phase, k, a0, p0, shift);
  }
  if (k <= n - 2) {
    // Bins left over when N - 1 is not a multiple of four: the scalar rule, the shift carried on
    // from the last lane.
    float last = 0.0f;
    if (k > 0) {
      alignas(16) float sh[4];
      _mm_store_ps(sh, shift);
      last = sh[3];
    } else {
      last = -s;  // bin 0 takes shift 0 below
    }
    if (k == 0) {
      out[0] = static_cast<float>(static_cast<double>(a0) * std::cos(static_cast<double>(p0)));
      out[1] = static_cast<float>(static_cast<double>(a0) * std::sin(static_cast<double>(p0)));
      last = 0.0f;
      k = 1;
    }
    convertBins(out, amp, 2, phase, k, n, shifted, s, last);
  } else if (n - 1 == 0) {
    out[0] = static_cast<float>(static_cast<double>(a0) * std::cos(static_cast<double>(p0)));
  }
  out[1] = nyquistValue(aNyq, pNyq);
}

}  // namespace

void ampphase2cart_sse(float* out, const float* amp, int m, const float* phase, int n) {
  convertSse(out, amp, m, phase, n, false, 1, eightLaneKernels());
}

void ampphase2cart_shift_sse(float* out, const float* amp, int m, const float* phase, int n,
                             int w) {
  convertSse(out, amp, m, phase, n, true, w, eightLaneKernels());
}

void ampphase2cart_lanes(int lanes, float* out, const float* amp, int m, const float* phase, int n,
                         bool shifted, int w) {
  convertSse(out, amp, m, phase, n, shifted, w, lanes == 8);
}

void sincos_ps(const float* xp, const float* ap, float*& out) {
  storeCosSinLanes<SseLanes>(out, _mm_loadu_ps(xp), _mm_loadu_ps(ap));
  out += 8;
}

#else

void ampphase2cart_sse(float* out, const float* amp, int m, const float* phase, int n) {
  convertScalar(out, amp, m, 2, phase, n, false, 1);
}

void ampphase2cart_shift_sse(float* out, const float* amp, int m, const float* phase, int n,
                             int w) {
  convertScalar(out, amp, m, 2, phase, n, true, w);
}

void ampphase2cart_lanes(int, float* out, const float* amp, int m, const float* phase, int n,
                         bool shifted, int w) {
  convertScalar(out, amp, m, 2, phase, n, shifted, w);
}

void sincos_ps(const float* x, const float* a, float*& out) {
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<float>(a[i] * std::cos(static_cast<double>(x[i])));
    out[2 * i + 1] = static_cast<float>(a[i] * std::sin(static_cast<double>(x[i])));
  }
  out += 8;
}

#endif

}  // namespace trv_2_99_115
