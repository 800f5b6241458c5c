// Element functors and scalar helpers of the engine's expressions: base-10 logarithm (four
// lanes or one), float powers, integer powers of a float, nearest int and negation.
#ifndef KELVO_KELVO_ENGINE_FUNCTORS_H
#define KELVO_KELVO_ENGINE_FUNCTORS_H

#include <climits>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelvo/kelvo_four_lane.h"
#include "kelvo/kelvo_vec_fun.h"

namespace kelvo {
namespace vec_fun {

// Base-10 logarithm by the four-lane approximation (kelvo/kelvo_four_lane.h): within about
// 3e-7 of log10 relative to the result for normal inputs; 1, 10, 100 and 0.1 give 0, 1, 2 and
// -1 exactly. One float is one lane of the same computation, so element-wise use inside an
// expression gives the bits of the four-lane form.
struct vec_log10 {
  using result_type = float;
  float operator()(float x) const { return four_lane::log10_lane(x); }
  four_lane::float4 operator()(const four_lane::float4& x) const { return four_lane::log10(x); }
#if defined(__SSE2__)
  __m128 operator()(__m128 x) const {
    return four_lane::log10_sse(x);
  }
#endif
};

// a to the power b for floats (single-precision powf).
template <>
struct vec_pow<float, float> {
  using result_type = float;
  float operator()(float a, float b) const { return std::pow(a, b); }
};

inline float pow(float a, float b) {
  return std::pow(a, b);
}

// x to the integer power n in single precision. A negative n inverts the base first. n = 0 to 4
// are written out (x*x, x*(x*x), (x*x)*(x*x)); larger n square and multiply from the lowest bit
// of n upwards. The magnitude of n is taken as unsigned, so the most negative int is valid.
inline float pow(float x, int n) {
  unsigned int k = static_cast<unsigned int>(n);
  if (n < 0) {
    x = 1.0f / x;
    k = 0u - k;
  }
  switch (k) {
    case 0u:
      return 1.0f;
    case 1u:
      return x;
    case 2u:
      return x * x;
    case 3u:
      return x * (x * x);
    case 4u: {
      const float s = x * x;
      return s * s;
    }
    default:
      break;
  }
  float y = (k & 1u) != 0u ? x : 1.0f;
  while ((k >>= 1) != 0u) {
    x = x * x;
    if ((k & 1u) != 0u) y = y * x;
  }
  return y;
}

// Nearest int under the processor's current rounding mode (by default halfway cases go to the
// even integer). A value outside the int range, and NaN, give INT_MIN, the processor's
// conversion result for them.
struct vec_rint {
  using result_type = int;
  int operator()(double x) const {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(x));
#else
    const double r = std::nearbyint(x);
    if (!(r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX))) return INT_MIN;
    return static_cast<int>(r);
#endif
  }
};

// Negation; integers wrap (the negation of the most negative value is itself).
template <class A>
struct vec_negate {
  using result_type = A;
  A operator()(const A& a) const {
    if constexpr (std::is_integral<A>::value && std::is_signed<A>::value) {
      using U = std::make_unsigned_t<A>;
      return static_cast<A>(U(0) - static_cast<U>(a));
    } else {
      return -a;
    }
  }
};

}  // namespace vec_fun
}  // namespace kelvo

#endif  // KELVO_KELVO_ENGINE_FUNCTORS_H
