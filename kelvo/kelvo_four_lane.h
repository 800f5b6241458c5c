// Four-lane float kernels of the engine's vectors: the lane-ordered sum, the largest of a
// negation and the base-10 logarithm approximation. Each exists as SSE code and as a plain
// form that computes the same lanes in the same order, so both give identical bits; the SSE
// form is taken where the target has SSE2.
#ifndef KELVO_KELVO_FOUR_LANE_H
#define KELVO_KELVO_FOUR_LANE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo {
namespace four_lane {

// Four floats, one 16-byte lane group.
struct alignas(16) float4 {
  float lane[4];
};

namespace detail {

inline std::uint32_t bits_of(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline float float_of(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// The quiet NaN that the logarithm returns for inputs outside its domain.
constexpr std::uint32_t kNaNBits = 0x7fc00000u;

// max(a, b) of the lane kernels: a when a > b, else b. A NaN b replaces a; a NaN a gives b.
inline float lane_max(float a, float b) {
  return a > b ? a : b;
}

// 1 / ln 10 rounded to float, computed once in double precision. The initialisation of a local
// static is safe against concurrent first calls.
inline float inv_ln10() {
  static const float k = static_cast<float>(1.0 / std::log(10.0));
  return k;
}

// Coefficients of the logarithm's rational kernel.
constexpr float kSplit = 1.23f;
constexpr float kP0 = 1.442695f;
constexpr float kQ = -0.4259921f;
constexpr float kA1 = 1.9233334f;
constexpr float kA0 = 1.3161324f;
constexpr float kB1 = 0.6364446f;
constexpr float kB0 = 1.1691042f;
constexpr float kD1 = -1.9018832f;
constexpr float kD0 = 1.040009f;
constexpr float kE1 = -0.8927664f;
constexpr float kE0 = 1.0581642f;
constexpr float kLn2 = 0.6931472f;

}  // namespace detail

// --- sum -------------------------------------------------------------------------------------

// Lane i accumulates x[i], x[4 + i], x[8 + i], ... over the full blocks (from 0); the lanes are
// combined as (lane0 + lane2) + (lane1 + lane3); the n mod 4 remaining elements are then added
// one by one in order.
inline float sum_plain(const float* x, int n) {
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const int blocks = n > 0 ? n / 4 : 0;
  for (int k = 0; k < blocks; ++k) {
    for (int i = 0; i < 4; ++i) lane[i] = lane[i] + x[4 * k + i];
  }
  float total = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  for (int j = 4 * blocks; j < n; ++j) total = total + x[j];
  return total;
}

#if defined(__SSE2__)
inline float sum_sse(const float* x, int n) {
  __m128 acc = _mm_setzero_ps();
  const int blocks = n > 0 ? n / 4 : 0;
  for (int k = 0; k < blocks; ++k) acc = _mm_add_ps(acc, _mm_loadu_ps(x + 4 * k));
  float4 lane;
  _mm_store_ps(lane.lane, acc);
  float total = (lane.lane[0] + lane.lane[2]) + (lane.lane[1] + lane.lane[3]);
  for (int j = 4 * blocks; j < n; ++j) total = total + x[j];
  return total;
}
#endif

inline float sum(const float* x, int n) {
#if defined(__SSE2__)
  return sum_sse(x, n);
#else
  return sum_plain(x, n);
#endif
}

// --- largest of a negation ---------------------------------------------------------------------

// The largest of -x[0..n-1] (n >= 1): four lanes start at -x[0]; every full block updates lane
// i with -x[4k + i]; the lanes combine as max(max(lane0, lane2), max(lane1, lane3)); the
// remaining elements follow in order. max is lane_max.
inline float max_negated_plain(const float* x, int n) {
  const float first = -x[0];
  float lane[4] = {first, first, first, first};
  const int blocks = n / 4;
  for (int k = 0; k < blocks; ++k) {
    for (int i = 0; i < 4; ++i) lane[i] = detail::lane_max(lane[i], -x[4 * k + i]);
  }
  float result =
      detail::lane_max(detail::lane_max(lane[0], lane[2]), detail::lane_max(lane[1], lane[3]));
  for (int j = 4 * blocks; j < n; ++j) result = detail::lane_max(result, -x[j]);
  return result;
}

#if defined(__SSE2__)
inline float max_negated_sse(const float* x, int n) {
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  __m128 acc = _mm_set1_ps(-x[0]);
  const int blocks = n / 4;
  // _mm_max_ps(a, b) is a > b ? a : b lane by lane, the rule of lane_max.
  for (int k = 0; k < blocks; ++k) {
    acc = _mm_max_ps(acc, _mm_xor_ps(_mm_loadu_ps(x + 4 * k), sign));
  }
  float4 lane;
  _mm_store_ps(lane.lane, acc);
  float result = detail::lane_max(detail::lane_max(lane.lane[0], lane.lane[2]),
                                  detail::lane_max(lane.lane[1], lane.lane[3]));
  for (int j = 4 * blocks; j < n; ++j) result = detail::lane_max(result, -x[j]);
  return result;
}
#endif

inline float max_negated(const float* x, int n) {
#if defined(__SSE2__)
  return max_negated_sse(x, n);
#else
  return max_negated_plain(x, n);
#endif
}

// --- base-10 logarithm -------------------------------------------------------------------------

// One lane of the logarithm, from the bit pattern of x: exponent field e, mantissa m in [1, 2)
// halved above 1.23 (bias 126 instead of 127), d = m - 1, and
//   y = (e - bias) + d * P(d),  P(d) = 1.442695 + (E*D) * ((-0.4259921*d) * (B*A)),
// with e read as -inf for zero and subnormal inputs and +inf for infinity; the result is
// (y * ln 2) / ln 10 in single precision. Negative inputs and NaN give NaN, -0 gives -inf.
inline float log10_lane(float x) {
  using namespace detail;
  const std::uint32_t b = bits_of(x);
  const std::uint32_t field = (b >> 23) & 0xffu;
  const std::uint32_t magnitude = b & 0x7fffffffu;
  const float m = float_of((b & 0x007fffffu) | 0x3f800000u);
  const bool big = m > kSplit;
  const float mh = big ? m * 0.5f : m;
  const float bias = big ? 126.0f : 127.0f;
  const float d = mh - 1.0f;
  const float a = (d + kA1) * d + kA0;
  const float bq = (d + kB1) * d + kB0;
  const float dq = (d + kD1) * d + kD0;
  const float eq = (d + kE1) * d + kE0;
  const float p = kP0 + (eq * dq) * ((kQ * d) * (bq * a));
  float e = static_cast<float>(static_cast<int>(field));
  if (field == 0) e = -std::numeric_limits<float>::infinity();
  if (field == 255) e = std::numeric_limits<float>::infinity();
  float y = (e - bias) + d * p;
  const bool negative = (b >> 31) != 0 && magnitude != 0;
  const bool nan = magnitude > 0x7f800000u;
  if (negative || nan) y = float_of(kNaNBits);
  return (y * kLn2) * inv_ln10();
}

inline float4 log10_plain(const float4& x) {
  float4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = log10_lane(x.lane[i]);
  return r;
}

#if defined(__SSE2__)
// The same lanes with masks in place of the branches.
inline __m128 log10_sse(__m128 x) {
  using namespace detail;
  const __m128i b = _mm_castps_si128(x);
  const __m128i field = _mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xff));
  const __m128i magnitude = _mm_and_si128(b, _mm_set1_epi32(0x7fffffff));
  const __m128 m = _mm_castsi128_ps(
      _mm_or_si128(_mm_and_si128(b, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
  const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(kSplit));
  const __m128 mh =
      _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
  const __m128 bias =
      _mm_or_ps(_mm_and_ps(big, _mm_set1_ps(126.0f)), _mm_andnot_ps(big, _mm_set1_ps(127.0f)));
  const __m128 d = _mm_sub_ps(mh, _mm_set1_ps(1.0f));
  const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(kA1)), d), _mm_set1_ps(kA0));
  const __m128 bq = _mm_add_ps(_mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(kB1)), d), _mm_set1_ps(kB0));
  const __m128 dq = _mm_add_ps(_mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(kD1)), d), _mm_set1_ps(kD0));
  const __m128 eq = _mm_add_ps(_mm_mul_ps(_mm_add_ps(d, _mm_set1_ps(kE1)), d), _mm_set1_ps(kE0));
  const __m128 p = _mm_add_ps(
      _mm_set1_ps(kP0), _mm_mul_ps(_mm_mul_ps(eq, dq),
                                   _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(kQ), d), _mm_mul_ps(bq, a))));
  const __m128 zero_field = _mm_castsi128_ps(_mm_cmpeq_epi32(field, _mm_setzero_si128()));
  const __m128 full_field = _mm_castsi128_ps(_mm_cmpeq_epi32(field, _mm_set1_epi32(0xff)));
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 e = _mm_cvtepi32_ps(field);
  e = _mm_or_ps(_mm_andnot_ps(zero_field, e),
                _mm_and_ps(zero_field, _mm_sub_ps(_mm_setzero_ps(), inf)));
  e = _mm_or_ps(_mm_andnot_ps(full_field, e), _mm_and_ps(full_field, inf));
  __m128 y = _mm_add_ps(_mm_sub_ps(e, bias), _mm_mul_ps(d, p));
  const __m128i sign_set = _mm_srai_epi32(b, 31);
  const __m128i nonzero =
      _mm_xor_si128(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()), _mm_set1_epi32(-1));
  const __m128i nan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7f800000));
  const __m128 bad = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(sign_set, nonzero), nan));
  const __m128 qnan = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kNaNBits)));
  y = _mm_or_ps(_mm_andnot_ps(bad, y), _mm_and_ps(bad, qnan));
  return _mm_mul_ps(_mm_mul_ps(y, _mm_set1_ps(kLn2)), _mm_set1_ps(inv_ln10()));
}

inline float4 log10_simd(const float4& x) {
  float4 r;
  _mm_store_ps(r.lane, log10_sse(_mm_load_ps(x.lane)));
  return r;
}
#endif

inline float4 log10(const float4& x) {
#if defined(__SSE2__)
  return log10_simd(x);
#else
  return log10_plain(x);
#endif
}

}  // namespace four_lane
}  // namespace kelvo

#endif  // KELVO_KELVO_FOUR_LANE_H
