// Index sorts: direction, the dimension rule, ties in position order and NaN placed last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_argsort.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/tests/engine_test_support.h"

namespace {

using engine_test::elements;
using engine_test::fvec;
using kelvo::KelvoVectorDC;
using Ints = std::vector<int>;
using engine_test::kNaN;

TEST(EngineArgsort, CasesByDirectionAndDimension) {
  const struct {
    std::vector<float> values;
    bool col;
    int dim;
    const char* mode;
    Ints expected;
  } cases[] = {
      {{3, 1, 2}, false, 2, nullptr, {1, 2, 0}},
      {{3, 1, 2}, false, 2, "a", {1, 2, 0}},
      {{3, 1, 2}, false, 2, "D", {0, 2, 1}},
      {{3, 1, 2}, false, 2, "descend", {0, 2, 1}},
      {{3, 1, 2}, false, 1, "d", {0, 1, 2}},  // a row along dimension 1: identity
      {{3, 1, 2}, true, 2, nullptr, {0, 1, 2}},
      {{3, 1, 2}, true, 7, nullptr, {1, 2, 0}},  // any dim other than 2 means 1
      {{5, 5, 1}, true, 1, nullptr, {2, 0, 1}},
      {{5, 5, 1}, true, 1, "d", {0, 1, 2}},
      {{-0.0f, 0.0f, -1}, false, 2, nullptr, {2, 0, 1}},  // -0 and +0 are equal
      {{2, kNaN, 1, kNaN, 3}, false, 2, nullptr, {2, 0, 4, 1, 3}},
      {{2, kNaN, 1, kNaN, 3}, false, 2, "d", {4, 0, 2, 1, 3}},
      {{kNaN}, false, 2, nullptr, {0}},
      {{4}, true, 1, "d", {0}},
      {{}, false, 2, nullptr, {}},
  };
  for (const auto& c : cases) {
    KelvoVectorDC<float> x;
    x.resize(static_cast<int>(c.values.size()));
    for (int i = 0; i < x.size(); ++i) x[i] = c.values[static_cast<std::size_t>(i)];
    x.setcol(c.col);
    KelvoVectorDC<int> out;
    out.setchar(true);
    out.resize(9, 77);
    KelvoVectorDC<int>& result = kelvo::argsort(x, out, c.dim, c.mode);
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(elements(out), c.expected)
        << "dim " << c.dim << " mode " << (c.mode != nullptr ? c.mode : "null");
    EXPECT_EQ(out.iscol(), c.col);
    EXPECT_FALSE(out.ischar());
  }
  // The direction functions themselves, with the dimension given as is.
  const KelvoVectorDC<float> row = fvec({3, 1, 2});
  KelvoVectorDC<int> out;
  kelvo::argsortAscending(row, out, 2);
  EXPECT_EQ(elements(out), (Ints{1, 2, 0}));
  kelvo::argsortDescending(row, out, 2);
  EXPECT_EQ(elements(out), (Ints{0, 2, 1}));
  kelvo::argsortAscending(row, out, 1);
  EXPECT_EQ(elements(out), (Ints{0, 1, 2}));
}

// Against a stable sort of (value, position) pairs with NaN moved behind the numbers: the
// unique order that the comparators define, on inputs with many ties and NaNs.
TEST(EngineArgsort, MatchesAStableSortOnRandomInputs) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = static_cast<int>(rng() % 60);
    KelvoVectorDC<float> x;
    x.resize(n);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 12;
      x[i] = r == 0 ? kNaN : static_cast<float>(static_cast<int>(r) - 6);
    }
    for (const bool descending : {false, true}) {
      Ints numbers;
      Ints nans;
      for (int i = 0; i < n; ++i) (std::isnan(x[i]) ? nans : numbers).push_back(i);
      std::stable_sort(numbers.begin(), numbers.end(),
                       [&](int i, int j) { return descending ? x[i] > x[j] : x[i] < x[j]; });
      numbers.insert(numbers.end(), nans.begin(), nans.end());
      KelvoVectorDC<int> out;
      kelvo::argsort(x, out, 2, descending ? "d" : "a");
      EXPECT_EQ(elements(out), numbers) << "trial " << trial;
    }
  }
}

}  // namespace
