// The peak and transient pass kernels: each four-wide form against its scalar form, bit for
// bit, on random data with the values that test the edges of the rules (NaN, infinities, signed
// zeros, values at the power floor, equal values) and on lengths around the block of four.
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
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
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
      activityBounds(pastCount.data(), pastTotal.data(), actCount.data(), actTotal.data(), n,
                     6.25f, ua.data(), la.data());
      activityBoundsSse(pastCount.data(), pastTotal.data(), actCount.data(), actTotal.data(), n,
                        6.25f, ub.data(), lb.data());
      EXPECT_TRUE(sameBits(ua, ub)) << n;
      EXPECT_TRUE(sameBits(la, lb)) << n;
      // The bounds themselves (shares up to 1): the scalar form is the Wilson score interval.
      for (int b = 0; b < n && !specials; ++b) {
        const double a = pastCount[b], t = pastTotal[b], q = 6.25;
        const double upper = (2 * a + q + std::sqrt(4 * q * a * (1 - a / t) + q * q)) / (2 * (q + t));
        EXPECT_NEAR(ua[b], upper, 1e-5 * (1 + std::fabs(upper))) << b;
      }
    }
  }
}

// The centroid terms, with the reassignment vectors shorter than the powers and powers at and
// around the floor.
TEST(PeakPassKernels, CentroidTermsFourWideEqualsScalar) {
  std::mt19937 rng(11);
  const float floor = 1.17549435e-38f;
  for (const int n : kLengths) {
    for (const int shorter : {0, 1, 5}) {
      auto power = values(rng, n, 0.0f, 2.0f, true);
      for (int k = 0; k < n; k += 3) power[k] = k % 2 == 0 ? floor : 0.0f;
      const auto q1 = values(rng, n, -100.0f, 100.0f, true);
      const auto q2 = values(rng, n, 0.0f, 1000.0f, true);
      const int n1 = std::max(0, n - shorter);
      const int n2 = std::max(0, n - 2 * shorter);
      std::vector<float> s1(n), r1(n), t1(n), s2(n), r2(n), t2(n);
      centroidTerms(power.data(), n, q1.data(), n1, q2.data(), n2, floor, s1.data(), r1.data(),
                    t1.data());
      centroidTermsSse(power.data(), n, q1.data(), n1, q2.data(), n2, floor, s2.data(),
                       r2.data(), t2.data());
      EXPECT_TRUE(sameBits(s1, s2)) << n;
      EXPECT_TRUE(sameBits(r1, r2)) << n;
      EXPECT_TRUE(sameBits(t1, t2)) << n;
      // In place over the powers, as the transient pass calls it.
      std::vector<float> inPlace = power;
      std::vector<float> q(n), r(n);
      centroidTermsSse(inPlace.data(), n, q1.data(), n1, q2.data(), n2, floor, inPlace.data(),
                       q.data(), r.data());
      EXPECT_TRUE(sameBits(inPlace, s1)) << n;
      EXPECT_TRUE(sameBits(r, t1)) << n;
    }
  }
}

}  // namespace
