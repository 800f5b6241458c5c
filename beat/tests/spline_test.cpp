/*
 * Checks the spline against polynomials whose values are known in closed form. An interpolator is
 * built from knots and query points; evaluate then takes the ordinates at the knots and overwrites
 * that same vector with the values at the queries, so one instance serves several sets of
 * ordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "beat/spline_interpolator.h"
#include "kelvo/kelvo_error.h"

namespace {

double cubic(double x) {
  return 0.5 * x * x * x - 2.0 * x * x + 0.25 * x - 3.0;
}

// The end conditions matter here: a spline with zero second derivative at its ends would fail,
// since this cubic's is 3x - 4, which is -7 at the first knot.
TEST(SplineInterpolator, ReproducesACubicInsideAndOutside) {
  for (int n : {4, 5, 6, 7, 12}) {
    std::vector<double> knots;
    double x = -1.0;
    for (int i = 0; i < n; ++i) {
      knots.push_back(x);
      x += 0.3 + 0.17 * ((i * 7) % 5);  // uneven widths
    }
    // The queries are out of order on purpose of coverage: knots, inner points and points beyond
    // both ends.
    std::vector<double> queries = {knots[0],           knots[1], -2.5,        0.1,
                                   knots.back() + 1.0, 0.77,     knots[n - 1]};
    std::vector<double> y;
    for (double k : knots) y.push_back(cubic(k));
    oscorbeat::SplineInterpolator spline(knots, queries);
    spline.evaluate(y);
    ASSERT_EQ(y.size(), queries.size());
    for (std::size_t j = 0; j < queries.size(); ++j) {
      EXPECT_NEAR(y[j], cubic(queries[j]), 1e-10 * (1.0 + std::fabs(cubic(queries[j]))))
          << "n " << n << " query " << queries[j];
    }
    // The first knot exactly, and new ordinates do not depend on the previous ones.
    std::vector<double> z(knots.size(), 0.0);
    for (std::size_t i = 0; i < knots.size(); ++i) z[i] = 2.0 * knots[i] + 1.0;
    spline.evaluate(z);
    EXPECT_EQ(z[0], 2.0 * knots[0] + 1.0);
    for (std::size_t j = 0; j < queries.size(); ++j) {
      EXPECT_NEAR(z[j], 2.0 * queries[j] + 1.0, 1e-11);
    }
  }
}

TEST(SplineInterpolator, IntervalsOfQueryPoints) {
  const std::vector<double> knots = {0.0, 1.0, 2.0, 3.0, 4.0};
  const std::vector<double> queries = {-1.0, 0.0, 0.5, 1.0, 2.5, 3.0, 3.5, 9.0};
  oscorbeat::SplineInterpolator spline(knots, queries);
  // An inner knot belongs to the interval on its left, so 1.0 gives 0 and 3.0 gives 2; points
  // outside take the end intervals, 0 and 3.
  EXPECT_EQ(spline.intervals(), (std::vector<int>{0, 0, 0, 0, 2, 2, 3, 3}));
}

TEST(SplineInterpolator, DegenerateInputsThrow) {
  const std::vector<double> three = {0.0, 1.0, 2.0};
  const std::vector<double> queries = {0.5};
  EXPECT_THROW(oscorbeat::SplineInterpolator(three, queries), kelvo::error);
  const std::vector<double> flat = {0.0, 1.0, 1.0, 2.0};
  EXPECT_THROW(oscorbeat::SplineInterpolator(flat, queries), kelvo::error);
  const std::vector<double> four = {0.0, 1.0, 2.0, 3.0};
  oscorbeat::SplineInterpolator spline(four, queries);
  std::vector<double> wrong = {1.0, 2.0, 3.0};
  EXPECT_THROW(spline.evaluate(wrong), kelvo::error);
}

}  // namespace
