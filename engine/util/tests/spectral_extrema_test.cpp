#include "engine/util/spectral_extrema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/util/tests/test_support.h"

namespace {

using trv_2_99_115::updateMinMax;
using Slice = kelvo::Container::VectorSlice<float>;
using Range = kelvo::Container::VectorRange<float>;
using IntVector = kelvo::KelvoVectorDC<int>;

std::vector<int> listOf(const IntVector& v) {
  return std::vector<int>(v.data(), v.data() + v.size());
}

struct Extrema {
  std::vector<int> maxima;
  std::vector<int> minima;
};

Extrema contiguous(std::vector<float> values) {
  IntVector minima, maxima;
  Range range(values.data(), static_cast<int>(values.size()), false, false);
  updateMinMax(range, minima, maxima);
  return {listOf(maxima), listOf(minima)};
}

TEST(UpdateMinMax, ListsOfEveryShape) {
  struct Case {
    std::vector<float> values;
    std::vector<int> maxima;
    std::vector<int> minima;
  };
  const Case cases[] = {
      {{1, 3, 2, 5, 4, 4, 6, 0, 1}, {1, 3, 6}, {1, 2, 4, 7}},
      {{0, 1, 3, 3, 2, 2, 5, 0}, {2, 6}, {1, 4, 6}},
      {{5, 5, 5, 5, 5, 5}, {2}, {1, 4}},
      {{0, 1, 2, 3, 4, 5, 6}, {5}, {1, 5}},
      {{9, 8, 7, 6, 5, 4, 3}, {1}, {1, 5}},
      {{0, 1, 0, 1, 2, 2, 2}, {1, 4}, {1, 2, 5}},
      {{0, 3, 2, 2, 1, 0}, {1}, {1, 4}},
      {{5, 4, 3, 1, 1, 2}, {1, 4}, {1, 3, 4}},
      {{0, 1, 2, 2, 2, 0}, {3}, {1, 5}},  // no maximum found: the fallback
      {{2, 1, 1, 2}, {1}, {1, 2}},
      {{4, 2, 2, 3, 0}, {3}, {1, 3}},
      {{7}, {0}, {0, 0}},
      {{3, 3}, {0}, {0, 1}},
      {{1, 5}, {1}, {0, 1}},
      {{1, 5, 2}, {1}, {0, 2}},  // three values: the middle between the ends
      {{5, 1, 5}, {1}, {0, 2}},
      {{}, {}, {}},
      {{0, 2, std::nanf(""), 2, 0}, {1, 3}, {1, 2, 3}},  // a NaN counts as the lowest value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const Extrema got = contiguous(c.values);
    EXPECT_EQ(got.maxima, c.maxima);
    EXPECT_EQ(got.minima, c.minima);
  }
}

// The invariants of any result of four or more values: K maxima, K + 1 minima, alternating,
// the first minimum 1, the last n - 2 (or n - 1 for the fallback), every position inside.
TEST(UpdateMinMax, RandomInputsKeepTheAlternation) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> level(0, 3);  // few levels: many runs
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 4 + trial % 40;
    std::vector<float> values(n);
    for (float& v : values) v = static_cast<float>(level(random));
    if (trial % 7 == 0) values[n / 2] = std::nanf("");
    SCOPED_TRACE(testing::PrintToString(values));
    const Extrema got = contiguous(values);
    ASSERT_EQ(got.minima.size(), got.maxima.size() + 1);
    ASSERT_FALSE(got.maxima.empty());
    for (std::size_t k = 0; k < got.maxima.size(); ++k) {
      EXPECT_LE(got.minima[k], got.maxima[k]);
      EXPECT_LE(got.maxima[k], got.minima[k + 1]);
    }
    EXPECT_GE(got.minima.front(), 1);
    EXPECT_LE(got.minima.back(), n - 1);
  }
}

TEST(UpdateMinMax, StridedViewMatchesAContiguousCopyAndListsAreTrimmed) {
  const std::vector<float> values = {1, 3, 2, 5, 4, 4, 6, 0, 1};
  std::vector<float> buffer(3 * values.size(), -100.0f);
  for (std::size_t i = 0; i < values.size(); ++i) buffer[3 * i] = values[i];
  Slice slice(buffer.data(), static_cast<int>(buffer.size()) - 2, 3, false, false);
  ASSERT_EQ(slice.size(), static_cast<int>(values.size()));

  IntVector minima, maxima;
  minima.resize(50, 9);
  maxima.resize(50, 9);
  updateMinMax(slice, minima, maxima);
  const Extrema expected = contiguous(values);
  EXPECT_EQ(listOf(maxima), expected.maxima);
  EXPECT_EQ(listOf(minima), expected.minima);
}

// The four-wide scan gives the scalar scan's lists: on measured-like spectra (every value
// differs from its neighbours), on values of few levels (runs everywhere), with NaN, with runs of
// zeros as in a half-silent frame, through contiguous views and the amplitude stride of a frame,
// and on a stride it does not take (3, scanned scalar).
TEST(UpdateMinMax, FourWideScanGivesTheScalarLists) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  std::uniform_int_distribution<int> few(0, 3);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 4 + trial % 97;
    const int kind = trial % 4;
    std::vector<float> values(n);
    for (float& v : values) v = kind == 1 ? static_cast<float>(few(random)) : level(random);
    if (kind == 2) values[random() % n] = std::nanf("");
    if (kind == 3) {
      const int from = static_cast<int>(random() % n);
      for (int i = from; i < std::min(n, from + 9); ++i) values[i] = 0.0f;
    }
    for (const int stride : {1, 2, 3}) {
      std::vector<float> buffer(static_cast<std::size_t>(stride) * (n - 1) + 1, -7.0f);
      for (int i = 0; i < n; ++i) buffer[static_cast<std::size_t>(i) * stride] = values[i];
      Slice slice(buffer.data(), stride * (n - 1) + 1, stride, false, false);
      IntVector minA, maxA, minB, maxB;
      updateMinMax(slice, minA, maxA, false);
      updateMinMax(slice, minB, maxB, true);
      SCOPED_TRACE(testing::PrintToString(values));
      ASSERT_EQ(listOf(maxA), listOf(maxB)) << "stride " << stride;
      ASSERT_EQ(listOf(minA), listOf(minB)) << "stride " << stride;
      if (stride == 1) {
        const Extrema c = contiguous(values);
        EXPECT_EQ(listOf(maxA), c.maxima);
        EXPECT_EQ(listOf(minA), c.minima);
      }
    }
  }
}

}  // namespace
