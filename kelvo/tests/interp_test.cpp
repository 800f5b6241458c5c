// Linear interpolation in a table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_interp.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo_test::thrown_text;
using kelvo_test::values_of;
namespace ba = kelvo::base_algo;
using Doubles = std::vector<double>;

// Result expected for a query point outside the table. It is a finite number, so the tests can
// compare it with EXPECT_EQ, which a NaN marker would not allow.
const double kOut = 1.7976931348623157e308;

KelvoVector<double> from(const Doubles& values, bool col = true) {
  KelvoVector<double> v(static_cast<int>(values.size()), 0.0, col, false);
  // An empty list gives a vector of size 0 and the loop does not run; several tests use that as an
  // empty query.
  for (int i = 0; i < v.size(); ++i) v[i] = values[static_cast<std::size_t>(i)];
  return v;
}

// With these nodes 0.5 gives 0 + (10 - 0) * 0.5 = 5. Both ends belong to the table, so 2 gives 20
// and 0 gives 0, while -1 and 3 give kOut. Unsorted and repeated queries keep their order and
// count in the result.
TEST(Interp1q, TableExamples) {
  const KelvoVector<double> x = from({0, 1, 2});
  const KelvoVector<double> y = from({0, 10, 20});
  const struct {
    Doubles xi;
    Doubles expected;
  } cases[] = {
      {{0.5}, {5}},
      {{2}, {20}},
      {{0}, {0}},
      {{-1}, {kOut}},
      {{3}, {kOut}},
      {{2.5, 0.5, 2, -1}, {kOut, 5, 20, kOut}},
      {{2, 2, 0.5}, {20, 20, 5}},
      {{1, 1}, {10, 10}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const KelvoVector<double> r = ba::interp1q(x, y, from(c.xi));
    EXPECT_EQ(values_of(r), c.expected);
    EXPECT_TRUE(r.iscol());
    EXPECT_FALSE(r.ischar());
  }
  EXPECT_EQ(std::nextafter(kOut, 0.0) < kOut, true);
  EXPECT_EQ(kOut, std::numeric_limits<double>::max());
}

TEST(Interp1q, OrientationOfTheResultIsAlwaysColumn) {
  const KelvoVector<double> xr = from({0, 1, 2}, false);
  const KelvoVector<double> yr = from({0, 10, 20}, false);
  // A list of one and a list of three, because one query and several queries are treated as
  // separate ways through the function. Only r[0] has its value checked: 10 * 0.25 = 2.5.
  for (const Doubles& xi : {Doubles{0.25}, Doubles{0.25, 1.5, 9}}) {
    const KelvoVector<double> r = ba::interp1q(xr, yr, from(xi, false));
    EXPECT_TRUE(r.iscol());
    EXPECT_EQ(r.size(), static_cast<int>(xi.size()));
    EXPECT_EQ(r[0], 2.5);
  }
}

TEST(Interp1q, OtherTables) {
  // One point: always outside, even at the point itself.
  for (const Doubles& xi : {Doubles{5}, Doubles{5, 4, 6}}) {
    // A single node forms no interval to interpolate in. The queries lie at, below and above the
    // node.
    for (double v : values_of(ba::interp1q(from({5}), from({1}), from(xi)))) EXPECT_EQ(v, kOut);
  }
  // Repeated abscissae: the last of the equal ones is used, in both ways through.
  const KelvoVector<double> x = from({0, 1, 1, 2});
  // The ordinate jumps from 10 to 30 at x = 1. The query 1 must take 30, and 1.5 must start from
  // it: 30 + (40 - 30) * 0.5 = 35.
  const KelvoVector<double> y = from({0, 10, 30, 40});
  EXPECT_EQ(values_of(ba::interp1q(x, y, from({1}))), Doubles({30}));
  EXPECT_EQ(values_of(ba::interp1q(x, y, from({1, 1.5}))), Doubles({30, 35}));
  // A zero-width last interval gives 0/0.
  EXPECT_TRUE(std::isnan(ba::interp1q(from({0, 1, 1}), from({0, 10, 30}), from({1}))[0]));
  // A y longer than x: only its first n elements are read.
  EXPECT_EQ(values_of(ba::interp1q(from({0, 1}), from({0, 10, 99}), from({0.5}))), Doubles({5}));
  // NaN query points are outside the table.
  const double nan = std::nan("");
  EXPECT_EQ(values_of(ba::interp1q(from({0, 1}), from({0, 10}), from({nan}))), Doubles({kOut}));
  // A NaN in front of an ordinary point must not disturb its neighbour: 0.5 still gives 5.
  EXPECT_EQ(values_of(ba::interp1q(from({0, 1}), from({0, 10}), from({nan, 0.5}))),
            Doubles({kOut, 5}));
}

// The several-point way against the one-point way and against the formula evaluated directly,
// on random ascending tables with repeated abscissae and query points on and off the table.
TEST(Interp1q, SeveralPointsAgreeWithOnePointAndTheFormula) {
  std::mt19937 rng(12345);
  // A step of 0 repeats the previous abscissa, which is how the tables get their duplicates.
  std::uniform_int_distribution<int> step(0, 3);
  std::uniform_real_distribution<double> value(-5, 5);
  for (int trial = 0; trial < 40; ++trial) {
    // Table sizes run from 2 to 10, so the oracle below can rely on at least one interval.
    const int n = 2 + trial % 9;
    Doubles xs;
    Doubles ys;
    double at = -3;
    for (int j = 0; j < n; ++j) {
      // Multiples of 0.5 in this range are exact in binary, so the comparisons of q with the nodes
      // below involve no rounding.
      at += step(rng) * 0.5;
      xs.push_back(at);
      ys.push_back(value(rng));
    }
    Doubles qs;
    for (int i = 0; i < 25; ++i) {
      // Every third query is copied from a node. The others are rounded to quarters between -5 and
      // 5, so they can fall below the first node, between nodes or exactly on one.
      qs.push_back(i % 3 == 0 ? xs[static_cast<std::size_t>(i) % xs.size()]
                              : std::round(value(rng) * 4) / 4);
    }
    const KelvoVector<double> x = from(xs);
    const KelvoVector<double> y = from(ys);
    const Doubles many = values_of(ba::interp1q(x, y, from(qs)));
    for (std::size_t i = 0; i < qs.size(); ++i) {
      const double q = qs[i];
      const Doubles one = values_of(ba::interp1q(x, y, from({q})));
      // Fatal on a wrong size, because one[0] is read further down.
      ASSERT_EQ(one.size(), 1u);
      // Direct oracle: the last j with x[j] <= q; q = x[n-1] uses the last interval.
      double expected = kOut;
      if (q >= xs.front() && q <= xs.back()) {
        std::size_t r = 0;
        // The scan does not stop at the first match, since the last of several equal nodes is
        // wanted: for nodes 0, 1, 1, 2 and q = 1 it ends with r = 2.
        for (std::size_t j = 0; j < xs.size(); ++j) {
          if (xs[j] <= q) r = j;
        }
        // At the right edge the scan ends on the last node, where r + 1 would be out of range, so
        // the last interval is used instead.
        if (q == xs.back()) r = xs.size() - 2;
        // The results are compared for exact equality, so the order of operations here matters; an
        // algebraically equal form could round differently. If the last two nodes coincide and q
        // equals them, the quotient is 0/0 and expected becomes NaN.
        expected = ys[r] + (ys[r + 1] - ys[r]) * ((q - xs[r]) / (xs[r + 1] - xs[r]));
      }
      // NaN is unequal to itself, so EXPECT_EQ would fail even when the results agree.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(many[i]) && std::isnan(one[0])) << trial << " " << q;
      } else {
        EXPECT_EQ(many[i], expected) << trial << " " << q;
        EXPECT_EQ(one[0], expected) << trial << " " << q;
      }
    }
  }
}

TEST(Interp1q, EmptyTableAndShortOrdinatesAreRefused) {
  const KelvoVector<double> empty;
  // No query, one query and two queries: the table is refused in each case, even when there is
  // nothing to look up.
  for (const Doubles& xi : {Doubles{}, Doubles{1}, Doubles{1, 2}}) {
    EXPECT_EQ(thrown_text<kelvo::error>([&] { ba::interp1q(empty, empty, from(xi)); }),
              "kelvo error: interp1q:: the table x is empty\n");
    const std::string text = thrown_text<kelvo::error>([&] {
      ba::interp1q(from({0, 1, 2}), from({0, 10}), from(xi));
    });
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix;
    // the remainder of the message is left open.
    EXPECT_EQ(text.rfind("kelvo error: interp1q:: y is shorter than x", 0), 0u) << text;
  }
}

}  // namespace
