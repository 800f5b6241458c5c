// The energy and Frobenius-norm epoch curves against sums taken directly, their geometry and
// order rules, and the guards of a zero hop and a hop above the window.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "epochscan/ener.h"
#include "epochscan/frob.h"
#include "epochscan/process_end.h"
#include "epochscan/tests/step_fixture.h"

namespace {

using Cplx = kelvo::kelvo_cplx_class::cplx<double>;

kelvo::KelvoVector<double> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  kelvo::KelvoVector<double> x(n, 0.0);
  for (int i = 0; i < n; ++i) x[i] = u(gen);
  return x;
}

TEST(Ener, FramesHeldAroundTheirCentres) {
  // sr 1000, Tw 0.01, Th 0.0025: f = 10, g = 3, h = 4, l = 7.
  const int n = 100;
  const kelvo::KelvoVector<double> x = noise(n, 3);
  double tw = 0.01, th = 0.0025;
  const kelvo::KelvoVector<double> e = ener(x, 1000, tw, th);
  ASSERT_EQ(e.size(), n);
  std::vector<double> expected(n, 0.0);
  for (int u = 0; u < n - 10; u += 3) {
    long double sum = 0;
    for (int i = 0; i < 10; ++i) sum += static_cast<long double>(x[u + i]) * x[u + i];
    for (int k = u + 4; k <= u + 7; ++k) expected[k] = std::sqrt(static_cast<double>(sum) / 0.01);
  }
  for (int k = 0; k < n; ++k) EXPECT_NEAR(e[k], expected[k], 1e-12) << k;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e[k], 0.0);

  // A constant a gives sqrt(f a^2 / Tw); Th = 0 becomes Tw / 2.
  const kelvo::KelvoVector<double> c(200, 0.5);
  double tw2 = 0.02, th2 = 0.0;
  const kelvo::KelvoVector<double> ec = ener(c, 1000, tw2, th2);
  EXPECT_EQ(th2, 0.01);
  EXPECT_NEAR(ec[50], std::sqrt(20 * 0.25 / 0.02), 1e-12);
  // Not longer than the window: zeros.
  double tw3 = 0.01, th3 = 0.0025;
  const kelvo::KelvoVector<double> short_curve = ener(noise(10, 1), 1000, tw3, th3);
  ASSERT_EQ(short_curve.size(), 10);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(short_curve[k], 0.0);
}

TEST(Ener, ZeroHopAndHopAboveTheWindowStayInside) {
  const kelvo::KelvoVector<double> x(300, 1.0);
  double tw = 0.01, th = 0.0001;  // g rounds to 0: one sample
  const kelvo::KelvoVector<double> e = ener(x, 1000, tw, th);
  ASSERT_EQ(e.size(), 300);
  EXPECT_NEAR(e[150], std::sqrt(10 / 0.01), 1e-9);
  double tw2 = 0.01, th2 = 0.05;  // g = 50 > f = 10: h = -20, l = 30
  const kelvo::KelvoVector<double> e2 = ener(x, 1000, tw2, th2);
  ASSERT_EQ(e2.size(), 300);
  EXPECT_NEAR(e2[0], std::sqrt(10 / 0.01), 1e-9);
  EXPECT_NEAR(e2[280], std::sqrt(10 / 0.01), 1e-9);  // last frame 250: samples 230 .. 280
  EXPECT_EQ(e2[281], 0.0);
}

TEST(Frob, RunningSumsMatchTheDataMatrixNorm) {
  const int n = 400;
  const kelvo::KelvoVector<double> x = noise(n, 7);
  long first = 0, last = n - 1;
  int order = -1;
  // sr 8000, f0 400: w = round(0.5 / 400 * 8000) = 10, p = 10.
  const kelvo::KelvoVector<Cplx> z = frob(x, 8000, first, last, epochscan_test::vec({400}), order);
  EXPECT_EQ(order, 10);
  const int w = 10, p = 10;
  ASSERT_EQ(z.size(), n - w - p + 1);
  for (int k = 0; k < z.size(); k += 37) {
    long double s = 0;
    for (int j = 0; j <= p; ++j) {
      for (int i = 0; i < w; ++i) s += static_cast<long double>(x[k + j + i]) * x[k + j + i];
    }
    EXPECT_NEAR(z[k].imag(), std::sqrt(static_cast<double>(s)) / p, 1e-9) << k;
    EXPECT_DOUBLE_EQ(z[k].real(), (k + p + 1) / 8000.0);
  }
  // Two f0 values: three quarters of the mean period.
  int o2 = -1;
  EXPECT_EQ(frob(x, 8000, first, last, epochscan_test::vec({100, 100}), o2).size(),
            n - 60 - 10 + 1);
  // Constant a: sqrt((p + 1) w a^2) / p.
  int o3 = -1;
  const auto zc = frob(kelvo::KelvoVector<double>(100, 2.0), 8000, first, last = 99,
                       epochscan_test::vec({400}), o3);
  EXPECT_NEAR(zc[5].imag(), std::sqrt(11 * 10 * 4.0) / 10, 1e-12);
}

TEST(Frob, OrderRulesAndShortSignals) {
  const kelvo::KelvoVector<double> x = noise(200, 9);
  long first = 0, last = 199;
  testing::internal::CaptureStderr();
  int chosen = 12;  // w = 9: r = round(4.5) = 5, p = 6, with the message
  frob(x, 8000, first, last, epochscan_test::vec({8000 / 18.0}), chosen);
  EXPECT_EQ(chosen, 6);
  int silent = -1;  // w = 7: p = round(3.5) = 4, silently
  frob(x, 8000, first, last, epochscan_test::vec({8000 / 14.0}), silent);
  EXPECT_EQ(silent, 4);
  int equal = 9;  // w = 9 = p: unchanged
  frob(x, 8000, first, last, epochscan_test::vec({8000 / 18.0}), equal);
  EXPECT_EQ(equal, 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n *** Warning ***\n -> the LPC order 12 (-o) is above the 9 samples of the window of "
            "the Frobenius norm (half a period of the median f0): the order taken is 6\n\n");
  // Shorter than window + order: no position.
  int order = -1;
  long l2 = 18;
  EXPECT_EQ(frob(noise(19, 1), 8000, first, l2, epochscan_test::vec({400}), order).size(), 0);
}

TEST(Frob, RangeErrors) {
  const kelvo::KelvoVector<double> x = noise(50, 1);
  struct Case {
    long first, last;
    const char* text;
  };
  for (const Case& c :
       std::vector<Case>{{-1, 60, "-1 to 60"}, {0, 50, "0 to 50"}, {5, 4, "5 to 4"}}) {
    long first = c.first, last = c.last;
    int order = -1;
    testing::internal::CaptureStderr();
    EXPECT_THROW(frob(x, 8000, first, last, epochscan_test::vec({400}), order),
                 epochscan::AnalysisFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\n *** Error ***\n -> the epochs by the Frobenius norm were asked for "
                          "the samples ") +
                  c.text + " of a sound of 50\n *** Exiting program ***\n\n");
  }
}

}  // namespace
