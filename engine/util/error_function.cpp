/*
 * Evaluates the error function and its inverse in single precision, each by picking a ratio of
 * polynomials according to the size of the argument. The two functions share no state and do not
 * call each other. The inverse works from its argument directly, while the forward function takes
 * small arguments directly and gets larger ones from the complement, one minus the result,
 * computed on the magnitude with the sign restored at the end.
 */
#include "engine/util/error_function.h"

#include <cmath>
#include <limits>

#include "engine/core/message_printers.h"

namespace trv_2_99_115 {

float erfinv(float x) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (std::fabs(static_cast<double>(x)) <= 0.7) {
    const float t = x * x;
    const float numerator =
        x * (((-0.14054333f * t + 0.91462487f) * t - 1.6453496f) * t + 0.8862269f);
    const float denominator =
        (((0.012229801f * t - 0.3290975f) * t + 1.4427105f) * t - 2.1183777f) * t + 1.0f;
    return numerator / denominator;
  }
  // The tail works on the square root of a logarithm, which grows slowly as x nears 1. For x =
  // 0.9, y = sqrt(-log(0.05)) = 1.731 and the ratio gives 1.163.
  if (static_cast<double>(x) > 0.7 && x < 1.0f) {
    const float y = static_cast<float>(std::sqrt(-std::log((1.0 - static_cast<double>(x)) / 2.0)));
    const float numerator = ((1.6413453f * y + 3.4295678f) * y - 1.6249065f) * y - 1.9708405f;
    const double denominator = static_cast<double>((1.6370678f * y + 3.5438893f) * y) + 1.0;
    return static_cast<float>(static_cast<double>(numerator) / denominator);
  }
  // Only x of 1 or more can pass this test, since smaller non-negative values have returned above.
  // What remains is below -0.7 or NaN.
  if (x >= 0.0f) return kLargest;
  fatalMessage("%s", "erfinv not defined for negative confidence");
}

namespace {

// The three coefficient sets of the rational approximations, rounded to single precision.
constexpr float kA[5] = {3.16112374387056560e00f, 1.13864154151050156e02f, 3.77485237685302021e02f,
                         3.20937758913846947e03f, 1.85777706184603153e-1f};
// Each denominator set is one entry shorter than its numerator set because its leading coefficient
// is 1 and is not stored.
constexpr float kB[4] = {2.36012909523441209e01f, 2.44024637934444173e02f, 1.28261652607737228e03f,
                         2.84423683343917062e03f};
constexpr float kC[9] = {5.64188496988670089e-1f, 8.88314979438837594e00f, 6.61191906371416295e01f,
                         2.98635138197400131e02f, 8.81952221241769090e02f, 1.71204761263407058e03f,
                         2.05107837782607147e03f, 1.23033935479799725e03f, 2.15311535474403846e-8f};
constexpr float kD[8] = {1.57449261107098347e01f, 1.17693950891312499e02f, 5.37181101862009858e02f,
                         1.62138957456669019e03f, 3.29079923573345963e03f, 4.36261909014324716e03f,
                         3.43936767414372164e03f, 1.23033935480374942e03f};
constexpr float kP[6] = {3.05326634961232344e-1f, 3.60344899949804439e-1f, 1.25781726111229246e-1f,
                         1.60837851487422766e-2f, 6.58749161529837803e-4f, 1.63153871373020978e-2f};
constexpr float kQ[5] = {2.56852019228982242e00f, 1.87295284992346725e00f, 5.27905102951428412e-1f,
                         6.05183413124413191e-2f, 2.33520497626869185e-3f};

// s = floor(16 a) / 16 and d = (a - s)(a + s), so that exp(-a^2) = exp(-s^2) exp(-d).
void splitSquare(float a, float* s, float* d) {
  *s = static_cast<float>(std::trunc(static_cast<double>(a) * 16.0) / 16.0);
  *d = (a - *s) * (a + *s);
}

}  // namespace

float erf(float x) {
  const float a = std::fabs(x);
  // From 10 on the error function is 1 to far below float precision (its complement is below
  // 3e-45); the split of the square below would there meet infinity minus infinity.
  if (a >= 10.0f) return x > 0.0f ? 1.0f : -1.0f;
  if (a <= 0.46875f) {
    const float t = a * a;
    // The leading numerator coefficient sits last in the array and the constant term just before
    // it, so the loop covers only the entries between.
    float num = kA[4] * t;
    float den = t;
    for (int i = 0; i < 3; ++i) {
      num = (num + kA[i]) * t;
      den = (den + kB[i]) * t;
    }
    // The factor x carries the sign, and zero gives zero.
    return x * (num + kA[3]) / (den + kB[3]);
  }
  float complement;
  float s, d;
  // s has so few bits that s * s is exact in float, which keeps the rounding of a * a out of the
  // exponential. For a = 1.3, s = 1.25 and d = 0.05 * 2.55 = 0.1275.
  splitSquare(a, &s, &d);
  if (a <= 4.0f) {
    float num = kC[8] * a;
    float den = a;
    for (int i = 0; i < 7; ++i) {
      num = (num + kC[i]) * a;
      den = (den + kD[i]) * a;
    }
    const float r = (num + kC[7]) / (den + kD[7]);
    const float e = std::exp(-s * s) * std::exp(-d);
    complement = e * r;
  } else {
    // Here the polynomials run in 1 / a^2, so r shrinks towards zero as a grows.
    const float u = 1.0f / (a * a);
    float num = kP[5] * u;
    float den = u;
    for (int i = 0; i < 4; ++i) {
      num = (num + kP[i]) * u;
      den = (den + kQ[i]) * u;
    }
    const float r = u * (num + kP[4]) / (den + kQ[4]);
    const float r2 = static_cast<float>((0.5641895835477563 - static_cast<double>(r)) / a);
    double c = static_cast<double>(std::exp(-s * s)) * std::exp(-static_cast<double>(d)) *
               static_cast<double>(r2);
    if (c > std::numeric_limits<float>::max()) c = std::numeric_limits<float>::max();
    complement = static_cast<float>(c);
  }
  const double cd = complement;
  // For x = -1 the complement 0.1573 gives -0.8427. NaN fails every range test above and comes out
  // as NaN.
  return static_cast<float>(x > 0.0f ? 1.0 - cd : cd - 1.0);
}

}  // namespace trv_2_99_115
