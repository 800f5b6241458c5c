/*
 * Checks the peak picker and the median filter on small inputs whose results can be worked out by
 * hand. The peak tests cover ties, plateaus, ends and the height threshold; the median tests
 * compare the filter with a direct sort of the zero-padded window and then try arguments it must
 * reject.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "beat/local_peaks.h"
#include "beat/running_median.h"
#include "kelvo/kelvo_error.h"

namespace {

// Positions count from 1. A plateau is reported at its first value, the earlier of two equal peaks
// within the neighbourhood wins, and an end value can be a peak, but two equal values alone give
// none.
TEST(FindLocalPeaks, Table) {
  struct Case {
    std::vector<double> x;
    std::vector<int> peaks;
  };
  const Case cases[] = {
      {{}, {}},
      {{3.0}, {1}},
      {{2.0, 1.0}, {1}},
      {{1.0, 2.0}, {2}},
      {{1.0, 1.0}, {}},
      {{0, 1, 0}, {2}},
      {{1, 0, 1}, {1}},
      {{0, 2, 2, 2, 0}, {2}},
      {{0, 5, 0, 6, 0}, {4}},
      {{0, 5, 0, 5, 0}, {2}},
      {{1, 2, 3, 4, 5}, {5}},
      {{5, 4, 3, 2, 1}, {1}},
      // Peaks farther apart than the neighbourhood of 7 both count.
      {{0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {2, 11}},
  };
  // The stale entry shows that the function replaces the list and does not append to it.
  std::vector<int> peaks = {99};
  for (const Case& c : cases) {
    oscorbeat::findLocalPeaks(c.x.data(), static_cast<int>(c.x.size()), 7, 14, 0.0, peaks);
    EXPECT_EQ(peaks, c.peaks) << "case of " << c.x.size() << " values";
  }
}

TEST(FindLocalPeaks, HeightTest) {
  const std::vector<double> x = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 9.0, 9.5, 9.0, 0.0};
  std::vector<int> peaks;
  // With a neighbourhood of 1 the two values of 9.0 still lose to the 9.5 between them.
  oscorbeat::findLocalPeaks(x.data(), 10, 1, 2, 0.0, peaks);
  EXPECT_EQ(peaks, (std::vector<int>{2, 8}));
  // Means over +-2: 0.25 around position 2, 5.5 around position 8 (minimum 0). With a factor of
  // 2 the value 1.0 passes (> 0.5) and 9.5 fails (< 11).
  oscorbeat::findLocalPeaks(x.data(), 10, 1, 2, 2.0, peaks);
  EXPECT_EQ(peaks, (std::vector<int>{2}));
}

TEST(RunningMedian, RuleAndFilter) {
  const double a[] = {1.0, 2.0};
  const double b[] = {3.0, 1.0, 2.0};
  EXPECT_EQ(oscorbeat::medianValue(a, 2), 1.5);
  EXPECT_EQ(oscorbeat::medianValue(b, 3), 2.0);
  EXPECT_TRUE(std::isnan(oscorbeat::medianValue(a, 0)));

  std::vector<double> y;
  // Places outside the series count as 0. The last window is 4, 5, 6, 7, 0, 0, 0, whose middle
  // value is 4, so the output levels off there.
  oscorbeat::medianFilter({1, 2, 3, 4, 5, 6, 7}, 7, y, 3, 4);
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3, 4, 4, 4, 4}));
  // At the ends at most three of the seven values are padding, so the median stays 2.5.
  oscorbeat::medianFilter(std::vector<double>(7, 2.5), 7, y, 3, 4);
  EXPECT_EQ(y, std::vector<double>(7, 2.5));

  // Against a direct zero-padded median on a longer random-looking series.
  std::vector<double> x;
  for (int i = 0; i < 40; ++i) x.push_back(std::sin(i * 1.7) * 10.0 + i * 0.1);
  oscorbeat::medianFilter(x, 7, y, 3, static_cast<int>(x.size()) - 3);
  for (int i = 0; i < 40; ++i) {
    std::vector<double> w;
    for (int j = i - 3; j <= i + 3; ++j) w.push_back(j >= 0 && j < 40 ? x[j] : 0.0);
    std::sort(w.begin(), w.end());
    EXPECT_EQ(y[static_cast<std::size_t>(i)], w[3]) << i;
  }

  // The last two arguments must fit the window and the length: 3 and 7 - 3 = 4 are accepted above,
  // while 5 or the pair 2 and 3 throws, as does a window of 0.
  EXPECT_THROW(oscorbeat::medianFilter({1, 2, 3, 4, 5, 6, 7}, 7, y, 3, 5), kelvo::error);
  EXPECT_THROW(oscorbeat::medianFilter({1, 2, 3}, 0, y, 0, 4), kelvo::error);
  EXPECT_THROW(oscorbeat::medianFilter({1, 2, 3, 4, 5, 6, 7}, 7, y, 2, 3), kelvo::error);
}

}  // namespace
