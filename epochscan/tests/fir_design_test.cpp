// The window-method FIR design: the worked five-tap design, the order rules and the gains at 0
// and at the Nyquist frequency, checked against the frequency response summed directly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "epochscan/fir1.h"
#include "epochscan/tests/step_fixture.h"

namespace {

using epochscan_test::vec;

// H(w) = sum h[k] e^{-iwk}, magnitude.
double response(const kelvo::KelvoVector<double>& h, double w) {
  long double re = 0, im = 0;
  for (int k = 0; k < h.size(); ++k) {
    re += h[k] * std::cos(static_cast<long double>(w) * k);
    im -= h[k] * std::sin(static_cast<long double>(w) * k);
  }
  return static_cast<double>(std::sqrt(re * re + im * im));
}

TEST(Fir1, WorkedFiveTapDesigns) {
  const kelvo::KelvoVector<double> low = fir1(4, vec({0.5}), 1);
  const kelvo::KelvoVector<double> high = fir1(4, vec({0.5}), 0);
  const double expected[] = {0, 0.203712, 0.592575, 0.203712, 0};
  ASSERT_EQ(low.size(), 5);
  ASSERT_EQ(high.size(), 5);
  EXPECT_TRUE(low.iscol());
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(low[i], expected[i], 1e-6) << i;
    EXPECT_NEAR(high[i], (i % 2 == 1 ? -1 : 1) * expected[i], 1e-6) << i;
  }
  // Window [0.08, 0.54, 1, 0.54, 0.08] on [0, 1/pi, 1/2, 1/pi, 0], scaled to unit sum.
  const double pi = 3.141592653589793;
  const double sum = 0.5 + 2 * 0.54 / pi;
  EXPECT_NEAR(low[1], 0.54 / pi / sum, 1e-12);
  EXPECT_NEAR(low[2], 0.5 / sum, 1e-12);
}

TEST(Fir1, OrdersAndGains) {
  for (const double w : {0.2, 0.5}) {
    SCOPED_TRACE(w);
    const kelvo::KelvoVector<double> low = fir1(100, vec({w}), 1);
    const kelvo::KelvoVector<double> high = fir1(100, vec({w}), 0);
    ASSERT_EQ(low.size(), 101);
    ASSERT_EQ(high.size(), 101);
    long double sum = 0, alternating = 0;
    for (int i = 0; i < 101; ++i) {
      EXPECT_NEAR(low[i], low[100 - i], 1e-15);
      sum += low[i];
      alternating += (i % 2 == 0 ? 1 : -1) * high[i];
    }
    EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(alternating), 1.0, 1e-12);
    // Pass and stop bands away from the cut-off.
    const double pi = 3.141592653589793;
    EXPECT_NEAR(response(low, 0.5 * w * pi), 1.0, 0.01);
    EXPECT_LT(response(low, std::min(1.0, w + 0.1) * pi), 0.01);
    EXPECT_NEAR(response(high, std::min(1.0, w + 0.1) * pi), 1.0, 0.01);
  }
  // An odd order is raised when the first band passes, kept when it stops.
  EXPECT_EQ(fir1(99, vec({0.3}), 1).size(), 101);
  EXPECT_EQ(fir1(99, vec({0.3}), 0).size(), 100);
  // Flag 2: the flag-0 response, unscaled.
  const kelvo::KelvoVector<double> raw = fir1(100, vec({0.3}), 2);
  const kelvo::KelvoVector<double> scaled = fir1(100, vec({0.3}), 0);
  long double alternating = 0;
  for (int i = 0; i < 101; ++i) alternating += (i % 2 == 0 ? 1 : -1) * raw[i];
  for (int i = 0; i < 101; ++i) {
    EXPECT_NEAR(raw[i] / static_cast<double>(alternating), scaled[i], 1e-12);
  }
  // Band-pass: unit gain in the middle of the pass band.
  const kelvo::KelvoVector<double> band = fir1(100, vec({0.2, 0.4}), 0);
  long double re = 0;
  for (int i = 0; i < 101; ++i) re += band[i] * std::cos(i * 3.141592653589793 * 0.3);
  EXPECT_NEAR(static_cast<double>(re), 1.0, 1e-12);
}

TEST(Firls, OddAndEvenLengthsAreSymmetricRows) {
  const kelvo::KelvoVector<double> odd = firls(10, vec({0, 0.4, 0.4, 1}), vec({1, 1, 0, 0}));
  const kelvo::KelvoVector<double> even = firls(9, vec({0, 0.4, 0.4, 1}), vec({1, 1, 0, 0}));
  EXPECT_FALSE(odd.iscol());
  ASSERT_EQ(odd.size(), 11);
  ASSERT_EQ(even.size(), 10);
  for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(odd[i], odd[10 - i]);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(even[i], even[9 - i]);
  EXPECT_EQ(firls(0, vec({0, 1}), vec({1, 1})).size(), 1);
}

}  // namespace
