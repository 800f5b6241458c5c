// The peak and transient pass kernels: each four-wide form against its scalar form, bit for
// bit, on random data with the values that test the edges of the rules (NaN, infinities, signed
// zeros, equal values) and on lengths around the block of four.
#include "engine/analysis/peak_pass_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace trv_2_99_115;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const int kLengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 31, 513};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values in [lo, hi) with, every few values, one of the special ones.
std::vector<float> values(std::mt19937& rng, int n, float lo, float hi, bool specials) {
  std::uniform_real_distribution<float> u(lo, hi);
  std::uniform_int_distribution<int> pick(0, 9);
  const float special[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.17549435e-38f, 1e30f, -1e-30f};
  std::vector<float> v(n);
  for (float& x : v) {
    x = u(rng);
    if (specials && pick(rng) == 0) x = special[pick(rng) % 8];
  }
  return v;
}

TEST(PeakPassKernels, BinDistancesFourWideEqualsScalar) {
  std::mt19937 rng(3);
  for (const int n : kLengths) {
    for (const bool specials : {false, true}) {
      const auto freq = values(rng, n, 0.0f, 22050.0f, specials);
      std::vector<float> a(n), b(n);
      binDistances(freq.data(), n, 1024.0f / 44100.0f, a.data());
      binDistancesSse(freq.data(), n, 1024.0f / 44100.0f, b.data());
      EXPECT_TRUE(sameBits(a, b)) << n;
    }
  }
}

// The activity sums: the accumulated products bit for bit, and the largest value with NaN in
// the first place or later, signed zeros and repeated values.
// Distances drawn from a few values, so that equal neighbours and the limit itself occur; every
// bin is checked against the rule directly as well.
TEST(PeakPassKernels, ReferenceOffersFourWideEqualsScalarAndTheRule) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> level(0, 4);
  for (const int n : kLengths) {
    for (const bool specials : {false, true}) {
      std::vector<float> dist(n);
      for (float& d : dist) d = 0.25f * static_cast<float>(level(rng));
      if (specials && n > 3) dist[2] = kNaN;
      const auto pairs = values(rng, 2 * n, 0.0f, 10.0f, specials);
      std::vector<float> a(n, 7.0f), b(n, 7.0f);
      referenceOffers(dist.data(), pairs.data(), n, 0.75f, a.data());
      referenceOffersSse(dist.data(), pairs.data(), n, 0.75f, b.data());
      EXPECT_TRUE(sameBits(a, b)) << n << " " << specials;
      for (int i = 1; i + 1 < n; ++i) {
        const bool offered = dist[i] < 0.75f && dist[i] <= dist[i + 1] && dist[i] <= dist[i - 1];
        EXPECT_TRUE(sameBits(a[i], offered ? pairs[2 * i] : 0.0f)) << n << " bin " << i;
      }
      if (n > 0) {
        EXPECT_EQ(a[0], 7.0f);
      }
      if (n > 1) {
        EXPECT_EQ(a[n - 1], 7.0f);
      }
    }
  }
}

TEST(PeakPassKernels, AccumulateColumnFourWideEqualsScalar) {
  std::mt19937 rng(5);
  for (const int n : kLengths) {
    for (int trial = 0; trial < 20; ++trial) {
      auto column = values(rng, n, 0.0f, 4.0f, trial % 2 == 1);
      if (n > 0 && trial % 5 == 2) column[0] = kNaN;
      if (n > 2 && trial % 5 == 3) column[n / 2] = column[n - 1] = 3.0f;
      std::vector<float> a = values(rng, n, -1.0f, 1.0f, false);
      std::vector<float> b = a;
      const float w = trial == 0 ? 1.0f : 0.37f * static_cast<float>(trial);
      const float ma = accumulateColumn(a.data(), column.data(), w, n);
      const float mb = accumulateColumnSse(b.data(), column.data(), w, n);
      EXPECT_TRUE(sameBits(a, b)) << n << " " << trial;
      EXPECT_TRUE(sameBits(ma, mb)) << n << " " << trial << ": " << ma << " " << mb;
    }
  }
}

TEST(PeakPassKernels, ActivityBoundsFourWideEqualsScalar) {
  std::mt19937 rng(7);
  for (const int n : kLengths) {
    for (const bool specials : {false, true}) {
      const auto pastCount = values(rng, n, 0.0f, 10.0f, specials);
      const auto pastTotal = values(rng, n, specials ? 0.0f : 10.0f, 20.0f, specials);
      const auto actCount = values(rng, n, 0.0f, 3.0f, specials);
      const auto actTotal = values(rng, n, 0.0f, 4.0f, specials);
      std::vector<float> ua(n), la(n), ub(n), lb(n);
      activityBounds(pastCount.data(), pastTotal.data(), actCount.data(), actTotal.data(), n, 6.25f,
                     ua.data(), la.data());
      activityBoundsSse(pastCount.data(), pastTotal.data(), actCount.data(), actTotal.data(), n,
                        6.25f, ub.data(), lb.data());
      EXPECT_TRUE(sameBits(ua, ub)) << n;
      EXPECT_TRUE(sameBits(la, lb)) << n;
      // The bounds themselves (shares up to 1): the scalar form is the Wilson score interval.
      for (int b = 0; b < n && !specials; ++b) {
        const double a = pastCount[b], t = pastTotal[b], q = 6.25;
        const double upper =
            (2 * a + q + std::sqrt(4 * q * a * (1 - a / t) + q * q)) / (2 * (q + t));
        EXPECT_NEAR(ua[b], upper, 1e-5 * (1 + std::fabs(upper))) << b;
      }
    }
  }
}

}  // namespace
