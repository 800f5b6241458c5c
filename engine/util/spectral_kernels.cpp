/*
 * Runs the arithmetic that moves spectral frames towards targets, sums scaled differences, finds a
 * peak between samples and measures envelope levels. The public following and difference functions
 * forward to two templates, so contiguous vectors and strided slices go through the same
 * operations in the same order. The level functions build a power or a log sum and finish in
 * levelOf or trapezoid, which settle silence and short input. The vector level function takes full
 * blocks of four through laneExp and laneLog and the rest through the standard library, so its
 * last digits can differ from those of the slice form. No state is kept between calls; results go
 * to the return value or the caller's vectors.
 */
#include "engine/util/spectral_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/core/message_printers.h"

namespace trv_2_99_115 {

// The extern declaration in the header gives this const external linkage. Without that include it
// would be local to this translation unit and other users would fail to link.
const float minAmplitude = 0.0f;

namespace {

// With target 5, current 2, limit 1 and factor 2, the difference 3 is cut to a step of 1: current
// becomes 3 and the accumulator gains 2. A limit of 0 freezes current.
template <class Target, class Current>
void limitedStep(const Target& target, Current& current, float limit, double factor,
                 FloatVector& accumulator) {
  // An empty accumulator also stops current from moving, so a caller cannot use it to mean "follow
  // without accumulating".
  if (accumulator.size() == 0) return;
  const int n = std::min({target.size(), current.size(), accumulator.size()});
  if (limit >= 0.0f) {
    for (int i = 0; i < n; ++i) {
      const float d = target[i] - current[i];
      // A NaN difference passes through both comparisons unchanged, because d is the first
      // argument of max and its result the first of min; current then becomes NaN.
      const float step = std::min(std::max(d, -limit), limit);
      current[i] = current[i] + step;
      accumulator[i] = static_cast<float>(static_cast<double>(step) * factor +
                                          static_cast<double>(accumulator[i]));
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const float d = target[i] - current[i];
      // Assigning the target itself, rather than adding d, leaves current exactly equal to it with
      // no rounding residue. d has to be taken first, while the old value is still there.
      current[i] = target[i];
      accumulator[i] =
          static_cast<float>(static_cast<double>(d) * factor + static_cast<double>(accumulator[i]));
    }
  }
}

template <class Source, class Reference>
void scaledDifference(const Source& source, const Reference& reference, double factor,
                      FloatVector& accumulator) {
  if (accumulator.size() == 0) return;
  const int n = std::min({source.size(), reference.size(), accumulator.size()});
  for (int i = 0; i < n; ++i) {
    const float d = source[i] - reference[i];
    // The product is rounded to float before a float addition, whereas limitedStep adds in double
    // and rounds once. Merging the two schemes would change the last bits of the sums.
    const float p = static_cast<float>(static_cast<double>(d) * factor);
    accumulator[i] = accumulator[i] + p;
  }
}

// Copying the bytes avoids the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float floatOf(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// max(minAmplitude, x), a NaN staying itself.
float floored(float x) {
  return std::isnan(x) || x > minAmplitude ? x : minAmplitude;
}

// Halving the log of a power gives the log of an amplitude: power 4 gives 0.5 ln 4 = ln 2. A NaN
// power is replaced by the floor here, while floored lets NaN through.
float levelOf(float power) {
  const float p = std::isnan(power) || power < minAmplitude ? minAmplitude : power;
  return 0.5f * std::log(p);
}

// Trapezoidal mean of n log amplitudes whose plain sum is `sum`.
float trapezoid(float sum, float first, float last, int n) {
  // One value makes the divisor 2n - 2 zero, so it is returned directly. Callers handle n = 0
  // before coming here.
  if (n == 1) return first;
  // An infinite log amplitude (a silent bin) makes the mean infinite; the formula would give
  // inf - inf = NaN when it sits at an end.
  if (std::isinf(sum)) return sum;
  // The end values count half. For 1, 2, 3 the sum is 6 and the result (12 - 1 - 3) / 4 = 2.
  return (2.0f * sum - first - last) / static_cast<float>(2 * n - 2);
}

}  // namespace

void applyLimitedStep(const FloatVector& target, FloatVector& current, float limit, double factor,
                      FloatVector& accumulator) {
  limitedStep(target, current, limit, factor, accumulator);
}

void applyLimitedStepStrided(const FloatSlice& target, FloatVector& current, float limit,
                             double factor, FloatVector& accumulator) {
  limitedStep(target, current, limit, factor, accumulator);
}

void applyLimitedStepStrided(const FloatSlice& target, FloatSlice& current, float limit,
                             double factor, FloatVector& accumulator) {
  limitedStep(target, current, limit, factor, accumulator);
}

void accumulateScaledDifference(const FloatSlice& source, const FloatVector& reference,
                                double factor, FloatVector& accumulator) {
  scaledDifference(source, reference, factor, accumulator);
}

void accumulateScaledDifference(const FloatVector& source, const FloatVector& reference,
                                double factor, FloatVector& accumulator) {
  scaledDifference(source, reference, factor, accumulator);
}

void accumulateScaledDifference(const FloatSlice& source, const FloatSlice& reference,
                                double factor, FloatVector& accumulator) {
  scaledDifference(source, reference, factor, accumulator);
}

// Fits y0 + c1 x + c2 x^2 + c3 x^3 through the samples and solves for the zeros of its slope. In
// the log domain everything up to the last step, the fallback included, works on logarithms.
std::pair<float, float> lagrangePeak4(float f0, float f1, float f2, float f3) {
  double y0 = f0, y1 = f1, y2 = f2, y3 = f3;
  // This is the smallest normal double, far below the smallest positive float, so the test accepts
  // positive samples however small. One zero, negative or NaN sample keeps all four linear.
  const double smallest = 2.2250738585072014e-308;
  const bool logDomain = y0 > smallest && y1 > smallest && y2 > smallest && y3 > smallest;
  if (logDomain) {
    y0 = std::log(y0);
    y1 = std::log(y1);
    y2 = std::log(y2);
    y3 = std::log(y3);
  }
  // u is three times c1, kept unscaled because the discriminant below needs 3 c1 c3.
  const double u = (-5.5 * y0 + 9.0 * y1) + y3 + (-4.5 * y2);
  const double c1 = u / 3.0;
  const double c2 = (-2.5 * y1 + 2.0 * y2) + y0 + (-0.5 * y3);
  const double c3 = ((y3 - y0) + 3.0 * (y1 - y2)) / 6.0;

  float value;
  float position;
  // The larger middle sample, where the cubic gives no usable maximum.
  auto middle = [&]() {
    // Equal middle samples resolve to position 2.
    if (y1 > y2) {
      value = static_cast<float>(y1);
      position = 1.0f;
    } else {
      value = static_cast<float>(y2);
      position = 2.0f;
    }
  };
  // With almost no cubic term the division by 3 c3 would blow up, so the curve is treated as a
  // parabola. Samples 0, 3, 4, 3 give c1 = 4, c2 = -1, c3 = 0, hence position 2 and value 4.
  if (std::fabs(c3) < 1e-12) {
    if (c2 == 0.0) {
      // Samples on a straight line: no extremum to interpolate.
      middle();
    } else {
      position = static_cast<float>(c1 / (-2.0 * c2));
      const double x = position;
      value = static_cast<float>((c2 * x + c1) * x + y0);
    }
  } else {
    const double disc = c2 * c2 - u * c3;
    // The negated comparison also sends a NaN discriminant, as from infinite samples, to the
    // fallback.
    if (!(disc >= 0.0)) {
      std::fputs("warning: lagrange->descriminant negatif\n", stderr);
      middle();
    } else {
      const double s = std::sqrt(disc);
      const double x1 = (s - c2) / (3.0 * c3);
      const double x2 = (c2 + s) / (-3.0 * c3);
      const double p1 = ((c3 * x1 + c2) * x1 + c1) * x1 + y0;
      const double p2 = ((c3 * x2 + c2) * x2 + c1) * x2 + y0;
      // Of a cubic's two extrema the local maximum has the higher value, so comparing values picks
      // it without a second derivative.
      if (p1 > p2) {
        position = static_cast<float>(x1);
        value = static_cast<float>(p1);
      } else {
        position = static_cast<float>(x2);
        value = static_cast<float>(p2);
      }
      if (!(position >= 0.0f && position <= 3.0f)) {
        printMessage("warn: lagrange replaced peak out of range \n");
        middle();
      }
    }
  }
  // Undoes the logarithm for the value only; the position is already in samples.
  if (logDomain) value = std::exp(value);
  return {value, position};
}

// Splits h into k ln 2 + r, approximates e^r by a polynomial and scales by 2^k. For h = 1, k is 1
// and r about 0.30685, giving about 1.35914 * 2 = 2.71828.
float laneExp(float h) {
  if (std::isnan(h)) return h;
  if (h >= 88.72283172607422f) return std::numeric_limits<float>::infinity();
  // Below this bound the result would be smaller than the smallest normal float, so it becomes 0
  // where std::exp could still give a subnormal.
  if (h <= -87.33654022216797f) return 0.0f;
  const float k = std::nearbyint(h * 1.442695f - 0.5f);
  // ln 2 is subtracted in two parts. The first has few enough significant bits that k times it is
  // exact, so r keeps its precision when k is large.
  const float r = (h - k * 0.693145751953125f) - k * 1.428606765330187e-06f;
  const float p =
      1.0f + r * (0.9999996423721313f +
                  r * (0.5000078678131104f +
                       r * (0.16659851372241974f +
                            r * (0.041945409029722214f +
                                 r * (0.007755299564450979f + r * 0.001965719973668456f)))));
  // k lies in -127 to 128 here; the exponent field is clamped to the finite range's ends.
  const int field = std::min(std::max(static_cast<int>(k) + 127, 0), 255);
  // Shifting the biased exponent into place with an empty mantissa builds 2^k directly: field 128
  // is 2.0.
  return p * floatOf(static_cast<std::uint32_t>(field) << 23);
}

// Splits y into a power of two and a mantissa. For 6, field is 129 and m is 1.5, so u = -0.25 and
// bias = 126; 3 + log2(0.75) is about 2.585, times ln 2 about 1.7918.
float laneLog(float x) {
  const float y = floored(x);
  if (std::isnan(y) || y < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  const std::uint32_t bits = bitsOf(y);
  const std::uint32_t field = (bits & 0x7f800000u) >> 23;
  // Exponent field 0 covers zero and the subnormals, so a subnormal input counts as silence here,
  // unlike in std::log.
  if (field == 0) return -std::numeric_limits<float>::infinity();
  if (field == 255) return std::numeric_limits<float>::infinity();
  const float m = floatOf((bits & 0x3fffffffu) | 0x3f800000u);
  float u;
  float bias;
  // Halving larger mantissas, with the bias lowered by one to compensate, keeps u between about
  // -0.385 and 0.23, close to the zero the polynomial is centred on.
  if (m > 1.23f) {
    u = m / 2.0f - 1.0f;
    bias = 126.0f;
  } else {
    u = m - 1.0f;
    bias = 127.0f;
  }
  const float u2 = u * u;
  const float q = (-0.42599210143089294f * u) *
                  (u2 + 1.9233334064483643f * u + 1.3161324262619019f) *
                  (u2 + 0.636444628238678f * u + 1.1691042184829712f) *
                  (u2 - 1.9018832445144653f * u + 1.0400090217590332f) *
                  (u2 - 0.8927663564682007f * u + 1.0581642389297485f);
  const float l = u * (1.442695f + q);
  const float log2y = (static_cast<float>(field) - bias) + l;
  return log2y * 0.6931471824645996f;
}

float logMeanPower(const FloatSlice& values, const FloatVector& weights, int mode, bool isLog) {
  const int n = values.size();
  switch (mode) {
    case kLevelWeightedPower: {
      const int count = std::min(weights.size(), n);
      float p = 0.0f;
      for (int i = 0; i < count; ++i) {
        const float x = values[i];
        // The weighted power is not divided by the sum of the weights, so their scale shifts the
        // level.
        p += weights[i] * (isLog ? std::exp(2.0f * x) : x * x);
      }
      return levelOf(p);
    }
    case kLevelMeanPower: {
      float p = 0.0f;
      for (int i = 0; i < n; ++i) {
        const float x = values[i];
        p += isLog ? std::exp(2.0f * x) : x * x;
      }
      // An empty envelope gives 0 / 0 = NaN, which levelOf turns into the level of the floor.
      return levelOf(p / static_cast<float>(n));
    }
    case kLevelMeanLogAmplitude: {
      if (n == 0) return levelOf(0.0f);
      auto a = [&](int i) { return isLog ? values[i] : std::log(floored(values[i])); };
      float s = 0.0f;
      for (int i = 0; i < n; ++i) s += a(i);
      return trapezoid(s, a(0), a(n - 1), n);
    }
    default:
      return 0.0f;
  }
}

float logMeanPower(const FloatVector& values, const FloatVector& weights, int mode, bool isLog) {
  const int n = values.size();
  const float* x = values.data();
  // Lane sums of term(x[i]) over the full blocks, combined as (0 + 2) + (1 + 3), then the
  // remaining elements in order with tail(x[i]).
  auto laneSum = [&](int count, auto term, auto tail) {
    // The summing order fixes the float rounding, so changing it changes results. With count 10,
    // elements 0 to 7 go to the lanes and 8 and 9 are added afterwards.
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int blocks = count / 4;
    for (int b = 0; b < blocks; ++b) {
      for (int k = 0; k < 4; ++k) lane[k] += term(4 * b + k);
    }
    float s = (lane[0] + lane[2]) + (lane[1] + lane[3]);
    for (int i = 4 * blocks; i < count; ++i) s += tail(i);
    return s;
  };
  switch (mode) {
    case kLevelWeightedPower: {
      const int count = std::min(weights.size(), n);
      const float* w = weights.data();
      // Linear weighted power is summed in plain index order, not in lanes, as in the slice form.
      if (!isLog) {
        float p = 0.0f;
        for (int i = 0; i < count; ++i) p += w[i] * (x[i] * x[i]);
        return levelOf(p);
      }
      return levelOf(laneSum(
          count, [&](int i) { return w[i] * laneExp(2.0f * x[i]); },
          [&](int i) { return w[i] * std::exp(2.0f * x[i]); }));
    }
    case kLevelMeanPower: {
      float p;
      if (isLog) {
        p = laneSum(
            n, [&](int i) { return laneExp(2.0f * x[i]); },
            [&](int i) { return std::exp(2.0f * x[i]); });
      } else {
        auto square = [&](int i) { return x[i] * x[i]; };
        p = laneSum(n, square, square);
      }
      return levelOf(p / static_cast<float>(n));
    }
    case kLevelMeanLogAmplitude: {
      if (n == 0) return levelOf(0.0f);
      if (isLog) {
        auto plain = [&](int i) { return x[i]; };
        return trapezoid(laneSum(n, plain, plain), x[0], x[n - 1], n);
      }
      const float s = laneSum(
          n, [&](int i) { return laneLog(x[i]); }, [&](int i) { return std::log(floored(x[i])); });
      // The end values use the library logarithm even where the sum used laneLog for them, so what
      // is subtracted can differ slightly from what was added.
      return trapezoid(s, std::log(floored(x[0])), std::log(floored(x[n - 1])), n);
    }
    default:
      return 0.0f;
  }
}

}  // namespace trv_2_99_115
