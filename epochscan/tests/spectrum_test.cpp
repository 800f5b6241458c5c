// Zero-phase frame spectra against a naive long-double DFT, the bin conversions and the running
// median.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "epochscan/medfilt1.h"
#include "epochscan/spectre.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"

namespace {

using epochscan_test::values;
using epochscan_test::vec;

TEST(Spectre, WorkedFrames) {
  kelvo::KelvoVector<double> mod, ph;
  EXPECT_EQ(spectre(vec({1, 2, 1}), 4, mod, ph), 1);
  EXPECT_EQ(values(mod), (std::vector<double>{4, 2, 0, 2}));
  EXPECT_EQ(values(ph), (std::vector<double>{0, 0, 0, 0}));
  spectre(vec({1, 1}), 4, mod, ph);
  EXPECT_EQ(values(mod), (std::vector<double>{2, 1.4142135624, 0, 1.4142135624}));
  EXPECT_EQ(values(ph), (std::vector<double>{0, 0, 0, 0}));
  spectre(kelvo::KelvoVector<double>(8, 0.0), 8, mod, ph);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(mod[j] + ph[j], 0.0);
}

TEST(Spectre, MatchesANaiveDftReferredToTheCentre) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const int L : {16, 13, 10}) {
    SCOPED_TRACE(L);
    const long N = 16;
    std::vector<double> x(static_cast<std::size_t>(L));
    for (double& v : x) v = u(gen);
    kelvo::KelvoVector<double> mod, ph;
    spectre(vec(x), N, mod, ph);
    ASSERT_EQ(mod.size(), N);
    // The centre of the frame as the time origin.
    const long double centre = (L - 1) / 2.0L;
    const long double pi = 3.14159265358979323846264338327950288L;
    for (long j = 0; j < N; ++j) {
      const long k = j <= N / 2 ? j : j - N;
      long double re = 0, im = 0;
      for (int m = 0; m < L; ++m) {
        const long double a = -2 * pi * k * (m - centre) / N;
        re += x[static_cast<std::size_t>(m)] * std::cos(a);
        im += x[static_cast<std::size_t>(m)] * std::sin(a);
      }
      EXPECT_NEAR(mod[static_cast<int>(j)], static_cast<double>(std::hypot(re, im)), 1e-9) << j;
      if (std::hypot(re, im) > 1e-6) {
        EXPECT_NEAR(ph[static_cast<int>(j)], static_cast<double>(std::atan2(im, re)), 1e-8) << j;
      }
    }
    // Bins j and N - j: equal modulus, opposite phase.
    for (long j = 1; j < N / 2; ++j) {
      EXPECT_NEAR(mod[static_cast<int>(j)], mod[static_cast<int>(N - j)], 1e-10);
      EXPECT_NEAR(ph[static_cast<int>(j)], -ph[static_cast<int>(N - j)], 1e-9);
    }
  }
}

TEST(Spectre, LongFrameWarnsAndTransformsAtTheNextPowerOfTwo) {
  kelvo::KelvoVector<double> mod, ph;
  const long N = 8;
  testing::internal::CaptureStderr();
  spectre(kelvo::KelvoVector<double>(9, 1.0), N, mod, ph);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n *** Warning ***\n -> a voicing frame of 9 samples is longer than its FFT of 8 "
            "points: the FFT takes 16\n\n");
  EXPECT_EQ(mod.size(), 16);
  EXPECT_EQ(N, 8);
  EXPECT_NEAR(mod[0], 9, 1e-12);
}

TEST(Bins, ConversionsBothWays) {
  EXPECT_EQ(values(fversmatlab(vec({0, 8000, 100, 2.5 * 16000 / 1024}), 16000, 1024)),
            (std::vector<double>{1, 513, 7, 4}));
  EXPECT_EQ(matlabversf(1, 16000, 1024), 0);
  EXPECT_EQ(matlabversf(513, 16000, 1024), 8000);
  EXPECT_EQ(values(matlabversf(vec({1, 7, 1.5}), 16000, 1024)),
            (std::vector<double>{0, 6 * 15.625, 0.5 * 15.625}));
}

TEST(Medfilt1, WindowsWithZerosOutside) {
  EXPECT_EQ(values(medfilt1(vec({1, 2, 3, 4, 5}), 5)), (std::vector<double>{1, 2, 3, 3, 3}));
  EXPECT_EQ(values(medfilt1(vec({7, 9}), 5)), (std::vector<double>{0, 0}));
  EXPECT_EQ(values(medfilt1(vec({7}), 1)), (std::vector<double>{0}));
  // Order 10: x[i - 5 .. i + 4]; a constant track of value c starts at c / 2.
  const std::vector<double> c = values(medfilt1(kelvo::KelvoVector<double>(8, 6.0), 10));
  EXPECT_EQ(c, (std::vector<double>{3, 6, 6, 6, 6, 6, 6, 6}));
  // Against the definition on random data, orders 4 and 5.
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x(30);
  for (double& v : x) v = u(gen);
  for (const long n : {4L, 5L}) {
    const std::vector<double> y = values(medfilt1(vec(x), n));
    const long before = n % 2 == 1 ? (n - 1) / 2 : n / 2;
    for (long i = 0; i < 30; ++i) {
      std::vector<double> w;
      for (long j = i - before; j < i - before + n; ++j) {
        w.push_back(j >= 0 && j < 30 ? x[static_cast<std::size_t>(j)] : 0.0);
      }
      std::sort(w.begin(), w.end());
      const double m =
          n % 2 == 1
              ? w[static_cast<std::size_t>(n / 2)]
              : (w[static_cast<std::size_t>(n / 2 - 1)] + w[static_cast<std::size_t>(n / 2)]) / 2;
      EXPECT_EQ(y[static_cast<std::size_t>(i)], m);
    }
  }
}

}  // namespace
