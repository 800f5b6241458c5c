// The complex number: layout, conversion, its two operators and the principal square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::kelvo_cplx_class::cplx;
using kelvo_test::bits;

// Bit-exact comparison that also tells +0.0 from -0.0 and accepts NaN for NaN.
void expect_same(double actual, double expected, const char* what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else {
    EXPECT_EQ(bits(actual), bits(expected)) << what << ": " << actual << " vs " << expected;
  }
}

TEST(Cplx, SquareRoot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y, re, im;
  } cases[] = {
      {0.0, 0.0, 0.0, 0.0},
      {4.0, 0.0, 2.0, 0.0},
      {-4.0, 0.0, 1.2246467991473532e-16, 2.0},
      {-4.0, -0.0, 1.2246467991473532e-16, -2.0},
      {0.0, 2.0, 1.0000000000000002, 1.0},
      {0.0, -2.0, 1.0000000000000002, -1.0},
      {3.0, 4.0, 2.0, 1.0},
      {-3.0, 4.0, 1.0000000000000002, 2.0},
      {1e200, 1e200, nan, nan},    // the squares overflow before the division
      {1e-200, 1e-200, nan, nan},  // the squares underflow to 0 / 0
      {0.0, nan, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const cplx<double> r = cplx<double>(c.x, c.y).sqrt();
    expect_same(r.re, c.re, "real part");
    expect_same(r.im, c.im, "imaginary part");
  }
}

// Against the closed form on a grid of moderate values: the root squares back to z and its real
// part is never negative.
TEST(Cplx, SquareRootSquaresBack) {
  for (double x = -5.0; x <= 5.0; x += 0.75) {
    for (double y = -5.0; y <= 5.0; y += 0.625) {
      const cplx<double> r = cplx<double>(x, y).sqrt();
      EXPECT_GE(r.re, 0.0);
      const double re2 = r.re * r.re - r.im * r.im;
      const double im2 = 2.0 * r.re * r.im;
      const double scale = std::max(1.0, std::hypot(x, y));
      EXPECT_NEAR(re2, x, 1e-14 * scale) << x << " " << y;
      EXPECT_NEAR(im2, y, 1e-14 * scale) << x << " " << y;
    }
  }
}

TEST(Cplx, OperatorsAndConversion) {
  const cplx<double> p = cplx<double>(1.5, -2.0) * 2.0;
  EXPECT_EQ(p.re, 3.0);
  EXPECT_EQ(p.im, -4.0);
  const cplx<double> s = 1.0 + cplx<double>(2.0, -0.0);
  EXPECT_EQ(s.re, 3.0);
  EXPECT_EQ(bits(s.im), bits(-0.0));

  const double reals[] = {1.0, 2.0, 3.0};
  cplx<double> out[3];
  std::copy(reals, reals + 3, out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].re, reals[i]);
    EXPECT_EQ(bits(out[i].im), bits(+0.0));
  }

  // Two doubles, real part first: an array of them is an interleaved array of doubles.
  const cplx<double> pair[2] = {cplx<double>(1, 2), cplx<double>(3, 4)};
  const double* flat = reinterpret_cast<const double*>(pair);
  EXPECT_EQ(flat[0], 1.0);
  EXPECT_EQ(flat[1], 2.0);
  EXPECT_EQ(flat[2], 3.0);
  EXPECT_EQ(flat[3], 4.0);
}

}  // namespace
