// Split-radix tables and kernels: the documented table layouts and examples, and the complex
// transforms' sign and scaling on unit values.
#include "fft/split_radix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using namespace libfft_implementation;

// The expected lists show how each group grows from the one before: times four, then the same
// values again plus a step. From 0, 16 come 0, 64 and, plus 32, 32, 96; from those come 0, 256,
// 128, 384 and the same four plus 64. Slots 0 and 1 are left out of the comparison because makeipt
// does not fill them.
TEST(SplitRadixTables, BitReversalOffsets) {
  std::vector<int> ip(32, -1);
  makeipt(64, ip.data());
  EXPECT_EQ(std::vector<int>(ip.begin() + 2, ip.begin() + 8),
            (std::vector<int>{0, 16, 0, 64, 32, 96}));
  makeipt(256, ip.data());
  EXPECT_EQ(std::vector<int>(ip.begin() + 2, ip.begin() + 16),
            (std::vector<int>{0, 16, 0, 64, 32, 96, 0, 256, 128, 384, 64, 320, 192, 448}));
  // The -1 filling makes every write visible: for 32 only slots 2 and 3 change. Slots 0 and 1 must
  // survive, since makewt and makect keep their table lengths there.
  std::vector<int> small(8, -1);
  makeipt(32, small.data());
  EXPECT_EQ(small, (std::vector<int>{-1, -1, 0, 16, -1, -1, -1, -1}));
}

TEST(SplitRadixTables, TwiddleAndCosineTables) {
  const double pi = 3.14159265358979323846;
  std::vector<int> ip(8, -1);
  std::vector<double> w(8, 42);
  makewt(8, ip.data(), w.data());
  EXPECT_EQ(ip[0], 8);
  EXPECT_EQ(ip[1], 1);
  const double expected[6] = {1, std::cos(pi / 4), std::cos(pi / 8), std::sin(pi / 8),
                              1, std::cos(pi / 4)};
  // Doubles between 0.5 and 1 lie about 1.1e-16 apart, so this tolerance demands the exact value
  // there and leaves room for one rounding step only in sin(pi/8), about 0.38.
  for (int i = 0; i < 6; i++) EXPECT_NEAR(w[i], expected[i], 1e-16) << i;
  EXPECT_EQ(w[6], 42);  // makewt(8) writes w[0..5] only
  EXPECT_EQ(w[7], 42);

  std::vector<double> c(4, 42);
  makect(4, ip.data(), c.data());
  EXPECT_EQ(ip[1], 4);
  EXPECT_NEAR(c[0], std::cos(pi / 4), 1e-16);
  EXPECT_NEAR(c[1], 0.5 * std::cos(pi / 8), 1e-16);
  EXPECT_NEAR(c[2], 0.5 * std::cos(pi / 4), 1e-16);
  EXPECT_NEAR(c[3], 0.5 * std::sin(pi / 8), 1e-16);
  // The shorter table overwrites the start of the longer one, and c[1] drops from about 0.462 to
  // about 0.354, so a value left over from makect(4) cannot pass.
  makect(2, ip.data(), c.data());
  EXPECT_NEAR(c[1], 0.5 * std::cos(pi / 4), 1e-16);
}

// The single-precision tables compute in float from an angle step formed in double.
TEST(SplitRadixTables, FloatTablesAreComputedInSinglePrecision) {
  const int nw = 64;
  std::vector<int> ip(16);
  std::vector<float> w(nw);
  makewt(nw, ip.data(), w.data());
  // The product is formed in double and rounded to float once. The comparisons below are exact, so
  // the expected values must repeat the table's float operations in kind and order; theta * 3.0f,
  // for one, may round differently from 3 * j * delta.
  const float delta = static_cast<float>((1.0 / 32) * 0.7853981633974483);
  EXPECT_EQ(w[1], std::cos(delta * 32.0f));
  EXPECT_EQ(w[2], 0.5f / std::cos(delta + delta));
  EXPECT_EQ(w[3], 0.5f / std::cos(6.0f * delta));
  for (int j = 4; j < 32; j += 4) {
    const float theta = delta * static_cast<float>(j);
    EXPECT_EQ(w[j], std::cos(theta)) << j;
    EXPECT_EQ(w[j + 1], std::sin(theta)) << j;
    EXPECT_EQ(w[j + 2], std::cos(theta * 3.0f)) << j;
    EXPECT_EQ(w[j + 3], -std::sin(theta * 3.0f)) << j;
  }
}

TEST(SplitRadixKernels, DctOfTwoPoints) {
  const double r = std::cos(3.14159265358979323846 / 4);
  std::vector<int> ip(16);
  std::vector<double> w(16);
  // The twiddle table takes one slot here, and the cosine table follows directly at w + 1, inside
  // the one array that ddct receives.
  makewt(1, ip.data(), w.data());
  makect(2, ip.data(), w.data() + 1);
  double a[2] = {3, 5};
  ddct(2, 1, a, ip.data(), w.data());
  EXPECT_DOUBLE_EQ(a[0], 8);
  EXPECT_DOUBLE_EQ(a[1], -2 * r);
  double b[2] = {3, 5};
  ddct(2, -1, b, ip.data(), w.data());
  // In this direction the first term enters whole: 3 + 5 cos(pi/4) and 3 + 5 cos(3 pi/4). The
  // halving of term 0 belongs to realdct, not to this kernel.
  EXPECT_DOUBLE_EQ(b[0], 3 + 5 * r);
  EXPECT_DOUBLE_EQ(b[1], 3 - 5 * r);
}

// A unit value at complex index 1 transforms into the powers of the root of unity; a table made
// for a larger size serves a smaller transform.
TEST(SplitRadixKernels, UnitValueGivesRootsOfUnity) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int nw : {1024}) {
    std::vector<int> ip(64);
    std::vector<double> w(nw);
    makewt(nw, ip.data(), w.data());
    // n counts doubles, so the transform has N = n / 2 complex points. For n = 8 and sign 1 the
    // expected points are 1, i, -1, -i.
    for (int n = 4; n <= 4 * nw; n *= 2) {
      const int N = n / 2;
      for (int sign : {1, -1}) {
        std::vector<double> a(n, 0);
        a[2] = 1;
        if (sign > 0) {
          cftfsub(n, a.data(), ip.data(), nw, w.data());
        } else {
          cftbsub(n, a.data(), ip.data(), nw, w.data());
        }
        for (int k = 0; k < N; k++) {
          EXPECT_NEAR(a[2 * k], std::cos(2 * pi * k / N), 1e-14) << n << " " << k;
          EXPECT_NEAR(a[2 * k + 1], sign * std::sin(2 * pi * k / N), 1e-14) << n << " " << k;
        }
      }
      // exp(+) after exp(-) multiplies by N.
      std::vector<double> x(n);
      for (int i = 0; i < n; i++) x[i] = std::sin(0.37 * i * i + 1);
      std::vector<double> y = x;
      cftbsub(n, y.data(), ip.data(), nw, w.data());
      cftfsub(n, y.data(), ip.data(), nw, w.data());
      for (int i = 0; i < n; i++) EXPECT_NEAR(y[i], N * x[i], 1e-12 * N) << n << " " << i;
    }
  }
}

}  // namespace
