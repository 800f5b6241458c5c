/*
 * Checks the numeric kernels for float spectra: limited following of a target, scaled differences,
 * peak interpolation, fast exp and log, and mean level. Several kernels exist in a dense and a
 * strided form, and the tests feed both the same numbers so that either can be changed without
 * drifting from the other. Expected values come from hand-sized cases, closed formulas or long
 * double sums. The step kernels update their current and accumulator arguments in place, so inputs
 * must be copied before a second form runs on them.
 */
#include "engine/util/spectral_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/util/tests/test_support.h"

namespace {

using trv_2_99_115::accumulateScaledDifference;
using trv_2_99_115::applyLimitedStep;
using trv_2_99_115::applyLimitedStepStrided;
using trv_2_99_115::FloatSlice;
using trv_2_99_115::FloatVector;
using trv_2_99_115::lagrangePeak4;
using trv_2_99_115::logMeanPower;

FloatVector vectorOf(const std::vector<float>& values) {
  FloatVector v;
  v.resize(static_cast<int>(values.size()));
  for (int i = 0; i < v.size(); ++i) v[i] = values[i];
  return v;
}

std::vector<float> valuesOf(const FloatVector& v) {
  return std::vector<float>(v.data(), v.data() + v.size());
}

// Each call moves current towards the target by at most the limit and adds the scale times that
// move to the accumulator. With limit 0.25 and scale 2, the first call moves 0 to 0.25 and adds
// 0.5, and the second reaches 0.5 and 1.0. A negative limit means unlimited, whereas 0 freezes the
// value.
TEST(LimitedStep, FollowsByAtMostTheLimitAndAccumulatesTheAppliedChange) {
  struct Case {
    float limit;
    std::vector<float> currentAfter;  // after the first and second call
    std::vector<float> accumulatorAfter;
  };
  const Case cases[] = {
      {0.25f, {0.25f, 0.5f}, {0.5f, 1.0f}},
      {-1.0f, {1.0f, 1.0f}, {2.0f, 2.0f}},  // no limit: jumps, then nothing left to apply
      {0.0f, {0.0f, 0.0f}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    FloatVector target = vectorOf({1.0f});
    FloatVector current = vectorOf({0.0f});
    FloatVector accumulator = vectorOf({0.0f});
    for (int call = 0; call < 2; ++call) {
      applyLimitedStep(target, current, c.limit, 2.0, accumulator);
      EXPECT_EQ(current[0], c.currentAfter[call]);
      EXPECT_EQ(accumulator[0], c.accumulatorAfter[call]);
    }
  }
}

TEST(LimitedStep, StepsDownwardsAndPerElement) {
  FloatVector target = vectorOf({-1.0f, 0.1f, 5.0f});
  FloatVector current = vectorOf({0.0f, 0.0f, 4.0f});
  FloatVector accumulator = vectorOf({1.0f, 1.0f, 1.0f});
  // The limit applies to the size of the step, whatever its sign. The wanted steps -1, 0.1 and 1
  // become -0.5, 0.1 and 0.5, and the scale of -1 turns them into accumulator changes of +0.5,
  // -0.1 and -0.5.
  applyLimitedStep(target, current, 0.5f, -1.0, accumulator);
  EXPECT_EQ(valuesOf(current), (std::vector<float>{-0.5f, 0.1f, 4.5f}));
  EXPECT_EQ(valuesOf(accumulator), (std::vector<float>{1.5f, 0.9f, 0.5f}));
}

TEST(LimitedStep, EmptyAccumulatorChangesNothing) {
  FloatVector target = vectorOf({1.0f, 2.0f});
  FloatVector current = vectorOf({0.0f, 0.0f});
  FloatVector accumulator;
  // The accumulator's length also bounds the work. With no elements there, current must stay put
  // even though its target differs and no limit is set.
  applyLimitedStep(target, current, -1.0f, 1.0, accumulator);
  EXPECT_EQ(valuesOf(current), (std::vector<float>{0.0f, 0.0f}));
  std::vector<float> buffer = {1.0f, 2.0f};
  FloatSlice slice(buffer.data(), 2, 1, false, false);
  applyLimitedStepStrided(slice, current, -1.0f, 1.0, accumulator);
  EXPECT_EQ(valuesOf(current), (std::vector<float>{0.0f, 0.0f}));
}

TEST(LimitedStep, StridedFormsAgreeWithTheDenseForm) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  // 37 is not a multiple of four, so a loop working in groups of four has one element left over to
  // handle.
  const int n = 37;
  std::vector<float> interleaved(3 * n);
  for (float& x : interleaved) x = value(random);
  FloatVector target;
  target.resize(n);
  for (int i = 0; i < n; ++i) target[i] = interleaved[3 * i];
  FloatSlice targetSlice(interleaved.data(), 3 * n, 3, false, false);

  for (float limit : {0.3f, -1.0f}) {
    FloatVector denseCurrent, denseAcc, currentA, accA, accB;
    denseCurrent.resize(n);
    denseAcc.resize(n);
    for (int i = 0; i < n; ++i) {
      denseCurrent[i] = value(random);
      denseAcc[i] = value(random);
    }
    // These copies, and the interleaved one below, have to be made before the dense call, which
    // overwrites denseCurrent and denseAcc. Afterwards those two hold the expected results.
    currentA = denseCurrent;
    accA = denseAcc;
    accB = denseAcc;
    std::vector<float> currentBuffer(2 * n);
    for (int i = 0; i < n; ++i) currentBuffer[2 * i] = denseCurrent[i];
    FloatSlice currentSlice(currentBuffer.data(), 2 * n, 2, false, false);

    applyLimitedStep(target, denseCurrent, limit, 0.75, denseAcc);
    applyLimitedStepStrided(targetSlice, currentA, limit, 0.75, accA);
    applyLimitedStepStrided(targetSlice, currentSlice, limit, 0.75, accB);
    for (int i = 0; i < n; ++i) {
      // Equality is exact: the forms must round the same way, not merely come close.
      EXPECT_EQ(currentA[i], denseCurrent[i]);
      EXPECT_EQ(currentSlice[i], denseCurrent[i]);
      EXPECT_EQ(accA[i], denseAcc[i]);
      EXPECT_EQ(accB[i], denseAcc[i]);
    }
  }
}

TEST(LimitedStep, ShorterVectorsBoundTheElementsTouched) {
  // The target is longer than the current values: only the elements both hold are followed
  // (ASan checks that nothing beyond is read or written).
  FloatVector target = vectorOf({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  FloatVector current = vectorOf({0.0f, 0.0f});
  FloatVector accumulator = vectorOf({0.0f, 0.0f, 0.0f, 0.0f});
  // The shortest of the three vectors, here current with two elements, decides how far the call
  // goes. The last two accumulator elements therefore keep their 0.
  applyLimitedStep(target, current, -1.0f, 1.0, accumulator);
  EXPECT_EQ(valuesOf(current), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(valuesOf(accumulator), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(ScaledDifference, AddsTheScaledDifferenceAndKeepsTheReference) {
  std::vector<float> buffer = {3.0f, 99.0f, 5.0f, 99.0f, -1.0f, 99.0f};
  FloatSlice source(buffer.data(), 6, 2, false, false);
  FloatVector reference = vectorOf({1.0f, 1.0f, 1.0f});
  FloatVector accumulator = vectorOf({10.0f, 20.0f, 30.0f});
  // Stride 2 reads 3, 5 and -1 and skips the 99s. The first sum is 10 + 0.5 * (3 - 1) = 11, the
  // others 20 + 2 = 22 and 30 - 1 = 29. A 99 in the results would mean the stride was ignored.
  accumulateScaledDifference(source, reference, 0.5, accumulator);
  EXPECT_EQ(valuesOf(accumulator), (std::vector<float>{11.0f, 22.0f, 29.0f}));
  EXPECT_EQ(valuesOf(reference), (std::vector<float>{1.0f, 1.0f, 1.0f}));

  // The dense and two-slice forms agree; an empty accumulator is left alone.
  FloatVector denseSource = vectorOf({3.0f, 5.0f, -1.0f});
  FloatVector other = vectorOf({10.0f, 20.0f, 30.0f});
  accumulateScaledDifference(denseSource, reference, 0.5, other);
  EXPECT_EQ(valuesOf(other), valuesOf(accumulator));
  std::vector<float> ones = {1.0f, 1.0f, 1.0f};
  FloatSlice referenceSlice(ones.data(), 3, 1, false, false);
  FloatVector third = vectorOf({10.0f, 20.0f, 30.0f});
  accumulateScaledDifference(source, referenceSlice, 0.5, third);
  EXPECT_EQ(valuesOf(third), valuesOf(accumulator));
  FloatVector empty;
  accumulateScaledDifference(source, reference, 0.5, empty);
  EXPECT_EQ(empty.size(), 0);

  // A reference shorter than the source bounds the elements.
  FloatVector shortReference = vectorOf({0.0f});
  FloatVector fourth = vectorOf({0.0f, 0.0f, 0.0f});
  // One reference element allows one update, 0 + 1.0 * (3 - 0) = 3. The remaining elements are not
  // treated as if the reference were 0 there.
  accumulateScaledDifference(source, shortReference, 1.0, fourth);
  EXPECT_EQ(valuesOf(fourth), (std::vector<float>{3.0f, 0.0f, 0.0f}));
}

// The four samples stand at x = 0, 1, 2 and 3, and the result is the maximum of the cubic through
// them. If they are positive the fit is made on their logarithms: 1, 3, 3, 1 becomes a parabola
// peaking at 1.5 with height 1.125 * ln 3, hence 3^1.125. The cases with a 0 are fitted on the
// values themselves.
TEST(LagrangePeak, ClosedFormCases) {
  util_test::loadTestMessages();
  // The cubic -x^3 + 2x^2 + 3x has its maximum where -3x^2 + 4x + 3 = 0.
  const long double root = (4.0L + std::sqrt(52.0L)) / 6.0L;
  // The cubic passes through 0, 4, 6 and 0. Its peak is about 6.065 at x of about 1.869, slightly
  // above the largest sample.
  const long double top = -root * root * root + 2 * root * root + 3 * root;
  struct Case {
    float y[4];
    double value;
    double position;
  };
  // The cases also cover the degenerate derivatives: linear for a parabola, constant for a
  // straight line, and without real roots for x^3 + x. Where no maximum exists, the larger of the
  // two middle samples is returned, and a tie goes to position 2.
  const Case cases[] = {
      {{1, 3, 3, 1}, std::pow(3.0, 1.125), 1.5},  // log domain, a parabola in logs
      {{0, 2, 1, 0}, 2.0, 1.0},                   // linear domain, maximum on the sample
      {{0, 3, 4, 3}, 4.0, 2.0},                   // points on a parabola
      {{0, 4, 6, 0}, static_cast<double>(top), static_cast<double>(root)},
      {{0, 1, 2, 3}, 2.0, 2.0},     // a straight line: the larger middle sample
      {{0, 0, 0, 0}, 0.0, 2.0},     // a constant line
      {{0, 2, 10, 30}, 10.0, 2.0},  // x^3 + x: no real extremum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y[0] << ' ' << c.y[1] << ' ' << c.y[2] << ' ' << c.y[3]);
    const auto [value, position] = lagrangePeak4(c.y[0], c.y[1], c.y[2], c.y[3]);
    EXPECT_NEAR(position, c.position, 1e-6 * 3);
    EXPECT_NEAR(value, c.value, 1e-6 * std::max(1.0, std::fabs(c.value)));
  }
}

TEST(LagrangePeak, RootOutsideTheSamplesWarnsAndTakesTheLargerMiddleSample) {
  util_test::loadTestMessages();
  util_test::PrintCapture capture;
  // x^3 - 3x has its local maximum at x = -1, left of the samples.
  const auto [value, position] = lagrangePeak4(0.0f, -2.0f, 2.0f, 18.0f);
  EXPECT_EQ(position, 2.0f);
  EXPECT_EQ(value, 2.0f);
  EXPECT_EQ(capture.take(), "warn: lagrange replaced peak out of range \n");
}

TEST(LaneApproximations, FollowTheLibraryFunctions) {
  // The range stays inside what a normal float can hold, so a purely relative tolerance works. The
  // limits are tested separately below.
  for (float h = -80.0f; h < 80.0f; h += 0.37f) {
    const double expected = std::exp(static_cast<double>(h));
    EXPECT_NEAR(trv_2_99_115::laneExp(h), expected, 2e-6 * expected) << h;
  }
  // Multiplying by 3.7 spreads the points evenly over the exponents. The tolerance has an absolute
  // floor because the logarithm passes through 0 near x = 1, where a relative bound would shrink
  // to nothing.
  for (float x = 1e-30f; x < 1e30f; x *= 3.7f) {
    const double expected = std::log(static_cast<double>(x));
    EXPECT_NEAR(trv_2_99_115::laneLog(x), expected, 2e-6 * std::max(1.0, std::fabs(expected))) << x;
  }
  const float inf = std::numeric_limits<float>::infinity();
  // NaN has to come through as NaN; clamping the argument to the valid range could silently turn
  // it into an ordinary number.
  EXPECT_TRUE(std::isnan(trv_2_99_115::laneExp(std::nanf(""))));
  // The largest float is about e^88.72, so 89 overflows to infinity. At the other end e^-88 is
  // below the smallest normal float, about e^-87.34, and is flushed to 0 instead of giving a
  // subnormal.
  EXPECT_EQ(trv_2_99_115::laneExp(89.0f), inf);
  EXPECT_EQ(trv_2_99_115::laneExp(-88.0f), 0.0f);
  EXPECT_EQ(trv_2_99_115::laneLog(0.0f), -inf);
  EXPECT_EQ(trv_2_99_115::laneLog(1e-41f), -inf);  // subnormal
  EXPECT_EQ(trv_2_99_115::laneLog(inf), inf);
  EXPECT_EQ(trv_2_99_115::laneLog(-1.0f), -inf);  // raised to the floor 0 first
  EXPECT_TRUE(std::isnan(trv_2_99_115::laneLog(std::nanf(""))));
}

// Both forms of logMeanPower on the same values.
std::pair<float, float> bothForms(const std::vector<float>& values,
                                  const std::vector<float>& weights, int mode, bool isLog) {
  FloatVector dense = vectorOf(values);
  FloatVector w = vectorOf(weights);
  std::vector<float> copy = values;
  FloatSlice slice(copy.data(), static_cast<int>(copy.size()), 1, false, false);
  // The strided result comes first and the dense one second, which is the order the callers unpack
  // as plain and lanes.
  return {logMeanPower(slice, w, mode, isLog), logMeanPower(dense, w, mode, isLog)};
}

TEST(LogMeanPower, ClosedFormCases) {
  struct Case {
    std::vector<float> values;
    std::vector<float> weights;
    int mode;
    bool isLog;
    double expected;
  };
  // Mode 0 sums weighted squares, mode 1 averages the squares, and both return half the logarithm.
  // Mode 2 averages the logarithms with the two end values counted half: for 0, 1, 2 that is (2 *
  // 3 - 0 - 2) / 4 = 1. Any other mode gives 0. With isLog the values are already logarithms, so 3
  // and 4 passed as logs give the same 0.5 * ln 12.5 as the plain pair.
  const Case cases[] = {
      {{0, 1, 2}, {}, 2, true, 1.0},
      {{3, 4}, {}, 1, false, 0.5 * std::log(12.5)},
      {{3, 4}, {}, 3, false, 0.0},
      {{3, 4}, {}, -1, true, 0.0},
      {{std::log(3.0f), std::log(4.0f)}, {}, 1, true, 0.5 * std::log(12.5)},
      {{1, std::exp(1.0f), std::exp(2.0f)}, {}, 2, false, 1.0},
      {{3, 4, 100}, {0.5f, 2.0f}, 0, false, 0.5 * std::log(4.5 + 32.0)},  // two weights: two values
      {{0.5f}, {}, 2, true, 0.5},  // one value: its own log amplitude
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " log " << c.isLog);
    const auto [plain, lanes] = bothForms(c.values, c.weights, c.mode, c.isLog);
    EXPECT_NEAR(plain, c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected)));
    EXPECT_NEAR(lanes, c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected)));
  }
}

// These inputs would easily produce NaN instead: in mode 2 the end correction subtracts minus
// infinity from minus infinity, and an empty mean divides 0 by 0. The result has to be minus
// infinity in each mode.
TEST(LogMeanPower, SilenceAndEmptyInputGiveMinusInfinity) {
  const float inf = std::numeric_limits<float>::infinity();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const auto [plain, lanes] = bothForms({0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, mode, false);
    EXPECT_EQ(plain, -inf);
    EXPECT_EQ(lanes, -inf);
    const auto [emptyPlain, emptyLanes] = bothForms({}, {}, mode, false);
    EXPECT_EQ(emptyPlain, -inf);
    EXPECT_EQ(emptyLanes, -inf);
  }
}

TEST(LogMeanPower, FourLaneAndPlainFormsAgreeWithALongDoubleOracle) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> amplitude(1e-3f, 4.0f);
  // 4 and 64 fill groups of four exactly, 7 and 513 leave three and one over, and 1 never fills a
  // group.
  for (int n : {1, 4, 7, 64, 513}) {
    std::vector<float> linear(n), logs(n), weights(n);
    for (int i = 0; i < n; ++i) {
      linear[i] = amplitude(random);
      logs[i] = std::log(linear[i]);
      // Dividing by n keeps the weighted sum about as large as a mean, whatever the length.
      weights[i] = amplitude(random) / static_cast<float>(n);
    }
    for (int mode : {0, 1, 2}) {
      // For a single value the formula below would divide by 2 * 1 - 2 = 0. That case has its own
      // rule, tested above.
      if (mode == 2 && n == 1) continue;
      long double oracle = 0;
      if (mode == 2) {
        long double s = 0;
        for (int i = 0; i < n; ++i) s += std::log(static_cast<long double>(linear[i]));
        // Subtracting the first and last logarithm once from the doubled sum leaves them at half
        // weight, and 2n - 2 is the matching total weight.
        oracle = (2 * s - std::log(static_cast<long double>(linear[0])) -
                  std::log(static_cast<long double>(linear[n - 1]))) /
                 (2.0L * n - 2);
      } else {
        long double p = 0;
        for (int i = 0; i < n; ++i) {
          const long double x = linear[i];
          p += (mode == 0 ? weights[i] : 1.0L) * x * x;
        }
        // Only mode 1 divides by the count; in mode 0 any normalisation has to be in the weights
        // already.
        if (mode == 1) p /= n;
        oracle = 0.5L * std::log(p);
      }
      for (bool isLog : {false, true}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " mode " << mode << " log " << isLog);
        // The weights are passed in each mode although the expected value uses them only in mode
        // 0, so they must not influence modes 1 and 2.
        const auto [plain, lanes] = bothForms(isLog ? logs : linear, weights, mode, isLog);
        const double tolerance = 1e-5 * std::max(1.0L, std::fabs(oracle));
        EXPECT_NEAR(plain, static_cast<double>(oracle), tolerance);
        EXPECT_NEAR(lanes, static_cast<double>(oracle), tolerance);
        EXPECT_NEAR(lanes, plain, tolerance);
      }
    }
  }
}

}  // namespace
