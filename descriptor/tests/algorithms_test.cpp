// The per-frame kernels and set-up tables of the descriptors against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "descriptor/algorithms/perceptual.h"
#include "descriptor/algorithms/spectral_shape.h"

namespace {

using namespace oscordescriptor;

TEST(DescriptorAlgorithms, Decrease) {
  struct Case {
    std::vector<double> amplitudes;
    double expected;
  };
  // Expected is the sum of (a[i] - a[0]) / i over i >= 1, divided by the sum of those a[i]. For
  // {1, 0.5, 0.25} that is (-0.5 - 0.375) / 0.75 = -1.1667. Where only the first amplitude is
  // non-zero the sum stands undivided: -2 x (1 + 1/2 + 1/3) = -3.6667.
  const std::vector<Case> cases = {
      {{1, 0.5, 0.25}, -1.1666666666666667},
      {{0.3, 0.3, 0.3, 0.3}, 0.0},
      {{2, 0, 0, 0}, -3.6666666666666665},
      {{5}, 0.0},
      {{0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<double> w;
    const int k = static_cast<int>(c.amplitudes.size());
    DecreaseAlgorithm::initWeights(w, k);
    EXPECT_EQ(w.size(), static_cast<std::size_t>(k - 1));
    EXPECT_DOUBLE_EQ(DecreaseAlgorithm::compute(c.amplitudes.data(), k, w), c.expected);
  }
}

TEST(DescriptorAlgorithms, Rolloff) {
  const double f[4] = {100, 200, 300, 400};
  struct Case {
    std::vector<double> powers;
    double expected;
  };
  // The expected frequency is where the running sum of powers first reaches 95 % of the total.
  // Four equal powers are at 75 % after three, so the fourth is needed; {19, 1} is at exactly 95 %
  // after the first, which counts as reached. No power at all gives 0, not f[0].
  const std::vector<Case> cases = {
      {{10, 0, 0}, 100}, {{1, 1, 1, 1}, 400}, {{0, 0, 0}, 0.0}, {{19, 1}, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(RolloffAlgorithm::compute(c.powers.data(), f, static_cast<int>(c.powers.size()),
                                        c.powers.size() == 2 ? 0.95 : 0.95),
              c.expected);
  }
}

TEST(DescriptorAlgorithms, LoudnessAndSharpness) {
  std::vector<double> n(24, 1.0);
  EXPECT_DOUBLE_EQ(loudnessOf(n.data(), 24), 24.0);
  EXPECT_NEAR(sharpnessOf(n.data(), 24, 24.0), 2.4721568775237994, 1e-15);
  std::fill(n.begin(), n.end(), 0.0);
  n[23] = 1.0;
  EXPECT_NEAR(sharpnessOf(n.data(), 24, 1.0), 10.555830699600175, 1e-14);
  std::fill(n.begin(), n.end(), 0.0);
  // A single loud band isolates its weight, as the loudness cancels out: 0.11 x 1 for the first
  // band, 0.11 x 10 for the tenth.
  n[0] = 3.0;
  EXPECT_DOUBLE_EQ(sharpnessOf(n.data(), 24, 3.0), 0.11);
  std::fill(n.begin(), n.end(), 0.0);
  n[9] = 2.0;
  EXPECT_DOUBLE_EQ(sharpnessOf(n.data(), 24, 2.0), 1.1);
  std::fill(n.begin(), n.end(), 0.0);
  EXPECT_EQ(loudnessOf(n.data(), 24), 0.0);
  // Silence gives 0 instead of zero divided by zero.
  EXPECT_EQ(sharpnessOf(n.data(), 24, 0.0), 0.0);
  EXPECT_EQ(sharpnessOf(n.data(), 0, 0.0), 0.0);
}

TEST(DescriptorAlgorithms, MelFilters) {
  MelFilterBank bank(3, 16, 8000.0);
  EXPECT_EQ(bank.binWidth, 500.0);
  // A bin lies under at most two neighbouring triangles, so even bands go to the primary list and
  // odd ones to the secondary. Index 3, one past the last band, stands for no band and weighs 0.
  const std::vector<int> primary = {0, 0, 2, 2, 2, 2, 2};
  const std::vector<int> secondary = {1, 1, 1, 1, 3, 3, 3};
  EXPECT_EQ(bank.primaryBand, primary);
  EXPECT_EQ(bank.secondaryBand, secondary);
  // Closed form: band j weighs a bin by max(0, 2 - 2 |h - (j + 1)|), h = 2 m(f) / step.
  const double step = 2.0 * std::log(1.0 + 4000.0 / 700.0) / 4.0;
  for (int k = 0; k < 7; ++k) {
    const double h = 2.0 * std::log(1.0 + (k + 1) * 500.0 / 700.0) / step;
    const auto weight = [&](int band) {
      return band < 3 ? std::max(0.0, 2.0 - 2.0 * std::fabs(h - (band + 1))) : 0.0;
    };
    EXPECT_NEAR(bank.primaryWeight[static_cast<std::size_t>(k)], weight(primary[k]), 1e-12);
    EXPECT_NEAR(bank.secondaryWeight[static_cast<std::size_t>(k)], weight(secondary[k]), 1e-12);
  }
  // 500 Hz has h = 1.1322, so band 0 weighs it 2 - 2 x 0.1322 = 1.7356; at 1000 Hz h is 1.86385,
  // which leaves 0.2723.
  EXPECT_NEAR(bank.primaryWeight[0], 1.7356, 1e-4);
  EXPECT_NEAR(bank.primaryWeight[1], 0.2723, 1e-4);
}

TEST(DescriptorAlgorithms, MiddleEarWeights) {
  std::vector<double> w;
  // Query frequencies i / K * fmax: with K = 40 and fmax = 4000 Hz they fall on 100 Hz steps.
  buildMiddleEarWeights(w, 40, 4000.0, 0.5);
  ASSERT_EQ(w.size(), 40u);
  // The weight at 0 Hz is 0, also when it is the only entry, as in the last call below.
  EXPECT_EQ(w[0], 0.0);
  EXPECT_NEAR(w[10], 0.5 * 0.7498942093324559, 1e-15);          // 1000 Hz: -2.5 dB
  EXPECT_NEAR(w[2], 0.5 * std::pow(10.0, -8.0 / 20.0), 1e-15);  // 200 Hz: -8 dB
  buildMiddleEarWeights(w, 80, 5800.0, 1.0);                    // 1450 Hz at i = 20
  EXPECT_NEAR(w[20], 0.6978305848598664, 1e-15);
  buildMiddleEarWeights(w, 4, 64000.0, 1.0);  // 32000 and 48000 Hz lie above the table
  EXPECT_NEAR(w[2], 1e-6, 1e-21);
  EXPECT_NEAR(w[3], 1e-6, 1e-21);
  buildMiddleEarWeights(w, 1, 22050.0, 1.0);
  EXPECT_EQ(w[0], 0.0);
}

}  // namespace
