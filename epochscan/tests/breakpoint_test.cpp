// Break-point evaluation at one time and at vectors of times, and the local mean f0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "epochscan/evalbp.h"
#include "epochscan/lmeanf0.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"
#include "kelvo/kelvo_error.h"

namespace {

using epochscan_test::rows;
using epochscan_test::values;
using epochscan_test::vec;

// A table of two rows gives the value of the nearer row, while three rows or more are
// interpolated.
TEST(Evalbp, OneTimeRule) {
  const auto two = rows({{0, 0}, {1, 10}});
  EXPECT_EQ(evalbp_s(two, 0.3), 0);
  EXPECT_EQ(evalbp_s(two, 0.7), 10);
  EXPECT_EQ(evalbp_s(two, 0.5), 0);  // equally near: the first row
  const auto three = rows({{0, 0}, {1, 10}, {2, 40}});
  // Halfway between (1, 10) and (2, 40): 10 + 30 * 0.5 = 25.
  EXPECT_EQ(evalbp_s(three, 1.5), 25);
  EXPECT_EQ(evalbp_s(three, 0.25), 2.5);
  EXPECT_EQ(evalbp_s(three, 0.75), 7.5);
  EXPECT_EQ(evalbp_s(three, 1), 10);
  // Outside the table the value of the end row is held.
  EXPECT_EQ(evalbp_s(three, -1), 0);
  EXPECT_EQ(evalbp_s(three, 3), 40);
  EXPECT_EQ(evalbp_s(three, 2), 40);
  EXPECT_EQ(evalbp_s(rows({{5, 3}}), 9), 3);
  EXPECT_EQ(evalbp_s(rows({{5, 3}}), 5), 3);
  // Repeated times: the first of the equally near rows.
  EXPECT_EQ(evalbp_s(rows({{0, 0}, {1, 10}, {1, 20}, {2, 40}}), 1), 10);
  // Both calls run under one capture, so the single message expected shows that the two-row table
  // stays silent.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  testing::internal::CaptureStdout();
  EXPECT_EQ(evalbp_s(three, nan), 0);
  EXPECT_EQ(evalbp_s(two, nan), 0);  // two rows: the first value, no message
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Not a case\n");
  // A table without rows throws; the whole text is compared, with its blank and line end.
  try {
    evalbp_s(kelvo::KelvoMatrix<double>(0, 2, 0.0), 1.0);
    ADD_FAILURE();
  } catch (const kelvo::error& e) {
    EXPECT_EQ(std::string(e.what()), "kelvo error: imin_elem called for empty vector \n");
  }
}

TEST(Evalbp, AgreesWithALinearScanOnManyRows) {
  // The nearest-row search against the plain scan of every row.
  kelvo::KelvoMatrix<double> bp(40, 2, 0.0);
  for (int r = 0; r < 40; ++r) {
    // Rows 0 to 38 share their times in threes, and row 39 stands alone at 6.5. The times tried
    // below run past both ends.
    bp(r, 0) = std::floor(r / 3.0) * 0.5;  // repeated times
    bp(r, 1) = r * r;
  }
  for (double t = -0.3; t < 7.2; t += 0.0625) {
    int v = 0;
    for (int r = 1; r < 40; ++r) {
      // The strict comparison keeps the lowest row among equally near ones.
      if (std::fabs(bp(r, 0) - t) < std::fabs(bp(v, 0) - t)) v = r;
    }
    double expected;
    const double w = bp(v, 0);
    if (t < bp(0, 0)) {
      expected = bp(0, 1);
    } else if (t > bp(39, 0)) {
      expected = bp(39, 1);
    } else if (t == w || (t > w && v == 39) || (t < w && v == 0)) {
      expected = bp(v, 1);
    } else if (t > w) {
      // Just after a repeated time, row v + 1 has the same time as v and the slope divides by
      // zero. At t = 0.0125, v is 0 and the slope (1 - 0) / 0 is infinite, so evalbp_s must return
      // infinity too.
      expected = ((bp(v + 1, 1) - bp(v, 1)) / (bp(v + 1, 0) - w)) * (t - w) + bp(v, 1);
    } else {
      expected =
          ((bp(v, 1) - bp(v - 1, 1)) / (w - bp(v - 1, 0))) * (t - bp(v - 1, 0)) + bp(v - 1, 1);
    }
    const double got = evalbp_s(bp, t);
    // NaN is unequal to itself, so it needs a test of its own. The other results must match to the
    // last bit, which ties the order of operations above to that of evalbp_s.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << t;
    } else {
      EXPECT_EQ(got, expected) << t;
    }
  }
}

TEST(Evalbp, VectorRule) {
  const auto two = rows({{0, 0}, {1, 10}});
  // With two times even a two-row table is interpolated, where the one-time rule gives 0 and 10.
  EXPECT_EQ(values(evalbp_v(two, vec({0.3, 0.7}))), (std::vector<double>{3, 7}));
  // A vector of one time follows the one-time rule again: the nearer row, not 3.
  EXPECT_EQ(values(evalbp_v(two, vec({0.3}))), (std::vector<double>{0}));
  const auto three = rows({{0, 0}, {1, 10}, {2, 40}});
  EXPECT_EQ(values(evalbp_v(three, vec({-1, 0.5, 3}))), (std::vector<double>{0, 5, 40}));
  EXPECT_EQ(values(evalbp_v(three, vec({-1, 0.5, 2, 1.5, 0, 9}))),
            (std::vector<double>{0, 5, 40, 25, 0, 40}));
  EXPECT_EQ(values(evalbp_v(rows({{1, 4}}), vec({1, 1, 0}))), (std::vector<double>{4, 4, 4}));
  // No times give an empty result, but a table without rows throws.
  EXPECT_EQ(evalbp_v(three, kelvo::KelvoVector<double>()).size(), 0);
  EXPECT_THROW(evalbp_v(kelvo::KelvoMatrix<double>(0, 2, 0.0), vec({1})), kelvo::error);
}

TEST(Evalbp, AscendingTimesAgreeWithTheTableInterpolation) {
  // Ascending times take the walk along the rows, shuffled ones the library's interpolation.
  kelvo::KelvoMatrix<double> bp(30, 2, 0.0);
  for (int r = 0; r < 30; ++r) {
    // The spacing changes from 0.1 to 0.37 at row 10, so a search that assumed even steps would
    // fail.
    bp(r, 0) = r < 10 ? r * 0.1 : 1.0 + (r - 10) * 0.37;
    bp(r, 1) = std::sin(r * 1.3) * 100;
  }
  std::vector<double> ascending;
  for (double t = -0.5; t < 9; t += 0.0173) ascending.push_back(t);
  ascending.push_back(bp(29, 0));
  std::vector<double> shuffled(ascending.rbegin(), ascending.rend());
  const std::vector<double> a = values(evalbp_v(bp, vec(ascending)));
  const std::vector<double> b = values(evalbp_v(bp, vec(shuffled)));
  // The second list is the first one reversed, so entry i is paired with the entry as far from the
  // end.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[a.size() - 1 - i]) << i;
  // The last time is that of the last row, so its value must come back up to rounding.
  EXPECT_NEAR(a.back(), bp(29, 1), 1e-12);
}

TEST(Lmeanf0, MeanOfTheRowsInsideOrTheMiddleValue) {
  const auto f0 = rows({{0, 100}, {0.01, 110}, {0.02, 130}, {0.03, 150}});
  // Rows 0.01 and 0.02 both count: (110 + 130) / 2 = 120.
  EXPECT_DOUBLE_EQ(lmeanf0(0.01, 0.02, f0), 120);  // both bounds included
  EXPECT_DOUBLE_EQ(lmeanf0(0, 0.03, f0), 122.5);
  EXPECT_NEAR(lmeanf0(0.012, 0.018, f0), 120, 1e-9);  // no row: the value at 0.015
  // No row lies between swapped bounds, so the value at their middle, 0.015, is taken: halfway
  // from 110 to 130.
  EXPECT_NEAR(lmeanf0(0.02, 0.01, f0), 120, 1e-9);    // t1 > t2: the middle
  // The middle, 1.5, lies past the table, so the last value is held.
  EXPECT_DOUBLE_EQ(lmeanf0(1, 2, f0), 150);
}

}  // namespace
