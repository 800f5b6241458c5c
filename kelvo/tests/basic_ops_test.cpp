// Reductions and small numeric operations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoMatrix;
using kelvo::KelvoVector;
using kelvo::Range;
using kelvo_test::bits;
using kelvo_test::ivec;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
using kelvo_test::vec;
namespace bo = kelvo::basic_ops;
namespace vf = kelvo::vec_fun;
using Doubles = std::vector<double>;

using kelvo_test::kNaN;

// Sums run strictly from the first element to the last: 1e16 + 1 rounds back to 1e16, so the
// order-preserving sum of (1e16, 1, -1e16) is 0 where a reordered one would give 1.
TEST(BasicOps, SumAddsInElementOrder) {
  EXPECT_EQ(bits(bo::sum(KelvoVector<double>())), bits(0.0));
  // The total starts from +0.0, and adding -0.0 to that gives +0.0. The check goes through bits
  // because == does not tell the two zeros apart.
  EXPECT_EQ(bits(bo::sum(vec({-0.0}))), bits(+0.0));
  EXPECT_EQ(bo::sum(vec({1e16, 1.0, -1e16})), 0.0);
  // Near 1e16 doubles are 2 apart, so the 1 is lost here as well; it survives in the next case
  // because the large terms cancel before it is added.
  EXPECT_EQ(bo::sum(vec({1.0, 1e16, -1e16})), 0.0);
  EXPECT_EQ(bo::sum(vec({1e16, -1e16, 1.0})), 1.0);

  const KelvoVector<double> x = vec({1, 2, 3});
  const KelvoVector<double> y = vec({0.5, 0.25, 2});
  EXPECT_EQ(bo::sum(vf::pow(x, 2)), 14.0);
  double expected = 0.0;
  // The terms are 0.25, 0.5 and 108, all exact in binary, so the total 108.75 can be compared with
  // plain equality.
  for (int i = 0; i < 3; ++i) expected += (x[i] * x[i] * x[i]) * (y[i] * y[i]);
  EXPECT_EQ(bo::sum(vf::pow(x, 3) * vf::pow(y, 2)), expected);
  KelvoVector<double> picked = vec({4, 5, 6});
  // Indices are 0-based and may repeat: 2, 2, 0 picks 6, 6, 4, and the power applies to the picked
  // elements.
  EXPECT_EQ(bo::sum(vf::pow(picked(ivec({2, 2, 0})), 2)), 36.0 + 36.0 + 16.0);
  EXPECT_EQ(bo::sum(vf::pow(KelvoVector<double>(), 2)), 0.0);
}

TEST(BasicOps, MinAndMaxKeepTheFirstAndSkipLaterNaN) {
  const struct {
    Doubles values;
    double min, max;
  } cases[] = {
      {{3, kNaN, 1}, 1, 3}, {{kNaN, 1}, kNaN, kNaN}, {{2, 7, 7}, 2, 7}, {{-0.0, 0.0}, -0.0, -0.0}};
  // The first element is the starting candidate and a comparison with NaN is false. In 3, NaN, 1
  // the NaN is passed over, while a leading NaN is never replaced. Of two equal zeros the first
  // stays, sign included, which is why the results are compared as bits.
  for (const auto& c : cases) {
    KelvoVector<double> v(static_cast<int>(c.values.size()), 0.0, true, false);
    for (int i = 0; i < v.size(); ++i) v[i] = c.values[static_cast<std::size_t>(i)];
    EXPECT_EQ(bits(bo::min(v)), bits(c.min));
    EXPECT_EQ(bits(bo::max(v)), bits(c.max));
  }
  // With negative values throughout, a maximum that started from 0 instead of the first element
  // would return 0.
  EXPECT_EQ(bo::max(ivec({-3, -1, -2})), -1);
}

TEST(BasicOps, EmptyOperandsAreErrors) {
  const KelvoVector<double> empty;
  // Two columns without rows: imax has no element to choose from in a column, so it fails with the
  // message of imax_elem.
  const KelvoMatrix<double> no_rows(0, 2, 0.0);
  const struct {
    const char* expected;
    std::string text;
  } cases[] = {
      {"kelvo error: min_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::min(empty); })},
      {"kelvo error: max_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::max(empty); })},
      {"kelvo error: max_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::max(KelvoVector<int>()); })},
      {"kelvo error: imax_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::imax_elem(empty(Range<>(0, -1))); })},
      {"kelvo error: imin_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::imin_elem(empty); })},
      {"kelvo error: imax_elem called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::imax(no_rows); })},
      {"kelvo error: median called for empty vector \n",
       thrown_text<kelvo::error>([&] { bo::median(empty); })},
  };
  // The texts were captured while the table was being built; the comparison is exact, down to the
  // blank before the newline.
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(BasicOps, Median) {
  const struct {
    Doubles values;
    double median;
  } cases[] = {{{5, 1, 3}, 3}, {{4, 1, 3, 2}, 2.5}, {{7}, 7}, {{1, 1e308, 1e308, 2}, 5e307}};
  // An even count averages the two middle values of the sorted order: 1, 2, 3, 4 gives 2.5, and 1,
  // 2, 1e308, 1e308 gives (2 + 1e308) / 2, which is 5e307 in double.
  for (const auto& c : cases) {
    KelvoVector<double> v(static_cast<int>(c.values.size()), 0.0, true, false);
    for (int i = 0; i < v.size(); ++i) v[i] = c.values[static_cast<std::size_t>(i)];
    EXPECT_EQ(bo::median(v), c.median);
    EXPECT_EQ(values_of(v), c.values);  // the caller's order is kept
  }
  // NaN elements make the median undefined, but never make the sort misbehave.
  const double m = bo::median(vec({kNaN, 2, kNaN, 1, 3}));
  // Equal input has to give an equal result. NaN differs from itself, so this also fails if the
  // median comes out as NaN.
  EXPECT_EQ(m, bo::median(vec({kNaN, 2, kNaN, 1, 3})));
}

TEST(BasicOps, PositionsOfExtremes) {
  const struct {
    Doubles values;
    int imax, imin;
  } cases[] = {{{1, 3, 3}, 1, 0}, {{kNaN, 5}, 0, 0}, {{5, kNaN, 1}, 0, 2}, {{2, 2, 1, 1}, 0, 2}};
  // Ties go to the lowest position: 2, 2, 1, 1 has its maximum at 0 and its minimum at 2. A NaN in
  // front keeps position 0 for both, and a later one is skipped.
  for (const auto& c : cases) {
    KelvoVector<double> v(static_cast<int>(c.values.size()), 0.0, true, false);
    for (int i = 0; i < v.size(); ++i) v[i] = c.values[static_cast<std::size_t>(i)];
    // Range bounds are inclusive, hence size() - 1 for the whole vector.
    EXPECT_EQ(bo::imax_elem(v(Range<>(0, v.size() - 1))), c.imax);
    EXPECT_EQ(bo::imin_elem(v), c.imin);
  }
  KelvoVector<double> v = vec({9, 1, 8, 2});
  EXPECT_EQ(bo::imax_elem(v(Range<>(1, 3))), 1);  // counted from the range's start
}

TEST(BasicOps, ImaxOfMatrixColumns) {
  KelvoMatrix<double> m(3, 2, 0.0);
  // Storage is column by column: the columns are 1, 9, 9 and 4, 0, 2. The first of the tied nines
  // gives row 1, the 4 gives row 0.
  const double values[] = {1, 9, 9, 4, 0, 2};
  for (int k = 0; k < 6; ++k) m.data()[k] = values[k];
  const KelvoVector<int> r = bo::imax(m);
  EXPECT_EQ(values_of(r), std::vector<int>({1, 0}));
  EXPECT_FALSE(r.iscol());

  const KelvoVector<int> one = bo::imax(KelvoMatrix<double>(3, 1, 1.0));
  EXPECT_EQ(values_of(one), std::vector<int>({0}));
  EXPECT_TRUE(one.iscol());
  // No columns is a valid input with an empty result, unlike the matrix with columns but no rows,
  // which raises an error.
  const KelvoVector<int> none = bo::imax(KelvoMatrix<double>(3, 0, 1.0));
  EXPECT_EQ(none.size(), 0);
}

// nextpow2 is floor(log2 |n|); the oracle is the binary exponent of |n| as a double.
TEST(BasicOps, Nextpow2) {
  for (long n = -5000; n <= 5000; ++n) {
    // Zero is handled apart because ilogb(0) returns a special value, not an exponent. Every other
    // n in this loop converts to double exactly.
    const long expected = n == 0 ? 0 : std::ilogb(std::fabs(static_cast<double>(n)));
    ASSERT_EQ(bo::nextpow2(n), expected) << n;
  }
  const struct {
    long n, e;
  } cases[] = {{1000, 9}, {1024, 10}, {-1024, 10}, {LONG_MAX, 62}, {LONG_MIN, -1}, {-8, 3}};
  // These values are listed by hand because the oracle above fails at the limits: LONG_MAX rounds
  // up to 2^63 as a double and would give 63, not 62. LONG_MIN has no positive counterpart in long
  // and is expected to give -1. For ordinary values the exponent is rounded down: 512 <= 1000 <
  // 1024 gives 9.
  for (const auto& c : cases) EXPECT_EQ(bo::nextpow2(c.n), c.e) << c.n;
}

// The k-th difference against differencing a plain list k times.
TEST(BasicOps, DiffIsRepeatedForwardDifference) {
  const Doubles input = {1, 4, 9, 16, 30, -2, 0.5};
  for (int n = 0; n <= static_cast<int>(input.size()); ++n) {
    // An n-element list is used up after n differences, so orders up to n + 2 also cover requests
    // beyond that point, which must give an empty result.
    for (int k = 1; k <= n + 2; ++k) {
      for (bool col : {true, false}) {
        KelvoVector<double> v(n, 0.0, col, false);
        for (int i = 0; i < n; ++i) v[i] = input[static_cast<std::size_t>(i)];
        Doubles expected(input.begin(), input.begin() + n);
        for (int pass = 0; pass < k && !expected.empty(); ++pass) {
          Doubles next;
          for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
            next.push_back(expected[i + 1] - expected[i]);
          }
          expected = next;
        }
        // For n = 0 the range is (0, -1), which selects nothing.
        const KelvoVector<double> d = kelvo::diff(v(Range<>(0, n - 1)), k);
        EXPECT_EQ(values_of(d), expected) << "n=" << n << " k=" << k << " col=" << col;
        // A column of two or more elements differences along the column; otherwise the result
        // is a row, a single element being flagged as a column.
        if (d.size() > 0) {
          // For a row input, n = 3 and k = 1 leaves two elements and a row, while k = 2 leaves one
          // element, flagged as a column.
          EXPECT_EQ(d.iscol(), (col && n > 1) || d.size() == 1)
              << "n=" << n << " k=" << k << " col=" << col;
        }
      }
    }
  }
}

TEST(BasicOps, DiffExamplesAndOrderBelowOne) {
  KelvoVector<double> c = vec({1, 4, 9, 16});
  EXPECT_EQ(values_of(kelvo::diff(c(Range<>(0, 3)), 1)), Doubles({3, 5, 7}));
  EXPECT_EQ(values_of(kelvo::diff(c(Range<>(0, 3)), 2)), Doubles({2, 2}));
  // The differences run 3, 5, 7, then 2, 2, then 0; the fourth has nothing left to subtract and is
  // empty, not an error.
  EXPECT_EQ(kelvo::diff(c(Range<>(0, 3)), 4).size(), 0);
  KelvoVector<double> r = vec({1, 2}, false);
  const KelvoVector<double> d = kelvo::diff(r(Range<>(0, 1)), 1);
  EXPECT_EQ(values_of(d), Doubles({1}));
  EXPECT_TRUE(d.iscol());
  // Order 0 is rejected too, rather than returning the input unchanged.
  for (int k : {0, -1}) {
    EXPECT_EQ(thrown_text<kelvo::error>([&] { kelvo::diff(c(Range<>(0, 3)), k); }),
              "kelvo error: diff:: order must be at least 1\n");
  }
}

}  // namespace
