// Sorting with positions, searching with bound comparisons, and flipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_find.h"
#include "kelvo/kelvo_flip.h"
#include "kelvo/kelvo_sort.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVector;
using kelvo::Range;
using kelvo_test::bits;
using kelvo_test::values_of;
using kelvo_test::vec;
namespace ba = kelvo::base_algo;
using Doubles = std::vector<double>;
using Ints = std::vector<int>;

using kelvo_test::kNaN;

TEST(Sort, ValuesAscendingWithPositionsEqualValuesInInputOrder) {
  const struct {
    Doubles in;
    Doubles sorted;
    Ints index;
  } cases[] = {
      {{}, {}, {}},
      {{3, 1, 2}, {1, 2, 3}, {1, 2, 0}},
      {{2, 1, 2, 1}, {1, 1, 2, 2}, {1, 3, 0, 2}},
      {{0.0, -0.0}, {0.0, -0.0}, {0, 1}},
      {{-0.0, 0.0}, {-0.0, 0.0}, {0, 1}},
  };
  for (const auto& c : cases) {
    KelvoVector<double> in(static_cast<int>(c.in.size()), 0.0, true, false);
    for (int i = 0; i < in.size(); ++i) in[i] = c.in[static_cast<std::size_t>(i)];
    KelvoVector<double> sorted(7, 9.0, false, false);  // longer, a row: shrunk, stays a row
    KelvoVector<int> index;                            // shorter: grown
    ba::sort(in, sorted, index);
    ASSERT_EQ(sorted.size(), static_cast<int>(c.sorted.size()));
    for (int i = 0; i < sorted.size(); ++i) {
      EXPECT_EQ(bits(sorted[i]), bits(c.sorted[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(values_of(index), c.index);
    EXPECT_FALSE(sorted.iscol());
  }
}

// Against a stable sort of the positions, on data full of ties; sorting a vector into itself.
TEST(Sort, EqualsStableSortAndMaySortInPlace) {
  const int n = 500;
  KelvoVector<double> in(n, 0.0, true, false);
  for (int i = 0; i < n; ++i) in[i] = static_cast<double>((i * 7919) % 13) - 6.0;
  Ints order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return in[a] < in[b]; });
  KelvoVector<double> copy;
  copy = in;
  KelvoVector<int> index;
  ba::sort(copy, copy, index);
  EXPECT_EQ(values_of(index), order);
  for (int i = 0; i < n; ++i) EXPECT_EQ(copy[i], in[order[static_cast<std::size_t>(i)]]);
}

// NaN values have no place under `<`; they are put after all numbers in input order, and the
// numbers stay ascending and stable.
TEST(Sort, NaNValuesGoLastInInputOrder) {
  const KelvoVector<double> in = vec({kNaN, 1, kNaN, 0, 1});
  KelvoVector<double> sorted;
  KelvoVector<int> index;
  ba::sort(in, sorted, index);
  EXPECT_EQ(values_of(index), Ints({3, 1, 4, 0, 2}));
  EXPECT_EQ(sorted[0], 0.0);
  EXPECT_EQ(sorted[2], 1.0);
  EXPECT_TRUE(std::isnan(sorted[3]));
  EXPECT_TRUE(std::isnan(sorted[4]));
}

TEST(Find, PositionsPassingABoundComparison) {
  const KelvoVector<double> v = vec({1, 3, 2, kNaN, -1, 5});
  EXPECT_EQ(values_of(ba::find(v, ba::bind2nd(std::less_equal<double>(), 2))), Ints({0, 2, 4}));
  EXPECT_EQ(values_of(ba::find(v, ba::bind2nd(std::less<double>(), 2.0))), Ints({0, 4}));
  EXPECT_EQ(values_of(ba::find(v, ba::bind2nd(std::greater<double>(), 2.5))), Ints({1, 5}));
  EXPECT_EQ(values_of(ba::find(v, ba::bind2nd(ba::lt<double>(), 3L))), Ints({0, 2, 4}));
  EXPECT_EQ(values_of(ba::find(v, ba::bind2nd(ba::gt<double>(), 0))), Ints({0, 1, 2, 5}));
  // Any unary predicate will do.
  EXPECT_EQ(values_of(ba::find(v, [](double x) { return std::isnan(x); })), Ints({3}));

  const KelvoVector<int> none = ba::find(KelvoVector<double>(), ba::bind2nd(ba::gt<double>(), 0));
  EXPECT_EQ(none.size(), 0);
  EXPECT_TRUE(none.iscol());

  // Over a range, positions count from the range's first element.
  KelvoVector<double> w = vec({100, -1, 5, 0, 7});
  EXPECT_EQ(values_of(ba::find(w(Range<>(1, 4)), ba::bind2nd(ba::gt<double>(), 0))), Ints({1, 3}));
  EXPECT_EQ(values_of(ba::find(w(Range<>(1, 4)), ba::bind2nd(ba::lt<double>(), 1))), Ints({0, 2}));

  // The bound is converted to the comparison's argument type when the binder is made.
  EXPECT_EQ(values_of(ba::find(vec({0.4, 0.6}), ba::bind2nd(ba::lt<double>(), 0.5))), Ints({0}));

  // More hits than the reserved tenth of the input.
  KelvoVector<double> many(100, 1.0, true, false);
  EXPECT_EQ(ba::find(many, ba::bind2nd(ba::gt<double>(), 0)).size(), 100);
}

TEST(Flipud, ReversesColumnsAndCopiesRows) {
  const KelvoVector<double> col = vec({1, 2, 3});
  const KelvoVector<double> flipped = ba::flipud(col);
  EXPECT_EQ(values_of(flipped), Doubles({3, 2, 1}));
  EXPECT_TRUE(flipped.iscol());
  EXPECT_NE(flipped.data(), col.data());

  const KelvoVector<double> row = vec({1, 2, 3}, false);
  const KelvoVector<double> same = ba::flipud(row);
  EXPECT_EQ(values_of(same), Doubles({1, 2, 3}));
  EXPECT_FALSE(same.iscol());
  EXPECT_NE(same.data(), row.data());

  const KelvoVector<double> empty(0, 0.0, false, true);
  const KelvoVector<double> flipped_empty = ba::flipud(empty);
  EXPECT_EQ(flipped_empty.size(), 0);
  EXPECT_FALSE(flipped_empty.iscol());
  EXPECT_TRUE(flipped_empty.ischar());
}

}  // namespace
