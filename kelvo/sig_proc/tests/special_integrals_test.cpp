// The exponential integral E1 and the sine integral Si against their power series, summed in
// long double in the test, on both sides of the series / continued-fraction boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/sig_proc/kelvo_expint.h"
#include "kelvo/sig_proc/kelvo_sine_integral.h"

namespace {

using Complex = kelvo::kelvo_cplx_class::cplx<double>;
using CVec = kelvo::engine::KelvoVector<Complex>;
using Vec = kelvo::engine::KelvoVector<double>;
using Matrix = kelvo::KelvoMatrix<double>;
using LD = long double;
constexpr double kHalfPi = 1.5707963267948966;
constexpr LD kEuler = 0.5772156649015328606065120900824024L;

// E1(z) = -gamma - log z - sum_{k>=1} (-z)^k / (k k!). `bound` receives the rounding error the
// sum may carry (its largest terms times the long double precision).
std::complex<LD> e1Series(std::complex<LD> z, LD& bound) {
  std::complex<LD> sum = 0;
  std::complex<LD> power = 1;  // (-z)^k / k!
  LD largest = 1;
  for (int k = 1; k < 400; ++k) {
    power *= -z / static_cast<LD>(k);
    sum += power / static_cast<LD>(k);
    largest = std::max(largest, std::abs(power));
    if (std::abs(power) < 1e-30L && k > 10) break;
  }
  bound = largest * 64 * std::numeric_limits<LD>::epsilon();
  return -kEuler - std::log(z) - sum;
}

// Si(x) = sum_{n>=0} (-1)^n x^(2n+1) / ((2n+1) (2n+1)!).
LD siSeries(LD x) {
  LD term = x;  // (-1)^n x^(2n+1) / (2n+1)!
  LD sum = x;
  for (int n = 1; n < 200; ++n) {
    term *= -x * x / ((2.0L * n) * (2.0L * n + 1));
    sum += term / (2 * n + 1);
  }
  return sum;
}

Complex e1(double re, double im) {
  const Complex z(re, im);
  CVec out;
  kelvo::expint(&z, 1, out);
  return out[0];
}

TEST(Expint, AgreesWithItsSeriesOnBothSidesOfTheBoundary) {
  const std::vector<std::complex<double>> points = {
      {0, 0.5}, {0, -3},  {0, 8.26}, {0, 8.27}, {0, -8.3}, {0, 12}, {0, 20}, {0, -17},
      {1, 0},   {2.5, 0}, {0.3, 2},  {-1.5, 4}, {4, 0},    {10, 0}, {5, 5},  {-3, 9}};
  for (const auto& p : points) {
    const Complex got = e1(p.real(), p.imag());
    LD bound = 0;
    const std::complex<LD> expected = e1Series(std::complex<LD>(p.real(), p.imag()), bound);
    const double tolerance = static_cast<double>(1e-13L * std::abs(expected) + bound) + 1e-16;
    EXPECT_NEAR(got.re, static_cast<double>(expected.real()), tolerance) << p;
    EXPECT_NEAR(got.im, static_cast<double>(expected.imag()), tolerance) << p;
  }
}

// Far from the origin, against the asymptotic series e^-z / z sum_k (-1)^k k! / z^k cut at its
// smallest term.
TEST(Expint, AgreesWithTheAsymptoticSeriesFarOut) {
  for (const std::complex<LD> z :
       {std::complex<LD>(0, -31.4L), std::complex<LD>(0, 60), std::complex<LD>(40, 3)}) {
    std::complex<LD> sum = 0;
    std::complex<LD> term = 1;
    for (int k = 1; k < 200; ++k) {
      sum += term;
      const std::complex<LD> next = term * (-static_cast<LD>(k)) / z;
      if (std::abs(next) > std::abs(term)) break;
      term = next;
    }
    const std::complex<LD> expected = std::exp(-z) / z * sum;
    const Complex got = e1(static_cast<double>(z.real()), static_cast<double>(z.imag()));
    const double scale = static_cast<double>(std::abs(expected));
    EXPECT_NEAR(got.re, static_cast<double>(expected.real()), 1e-12 * scale);
    EXPECT_NEAR(got.im, static_cast<double>(expected.imag()), 1e-12 * scale);
  }
}

TEST(Expint, SpecialArguments) {
  const Complex zero = e1(0.0, 0.0);
  EXPECT_EQ(zero.re, std::numeric_limits<double>::infinity());
  EXPECT_EQ(zero.im, 0.0);
  EXPECT_TRUE(std::signbit(zero.im));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Complex& z : {e1(nan, 1.0), e1(1.0, nan)}) {
    EXPECT_EQ(z.re, 0.0);
    EXPECT_EQ(z.im, 0.0);
  }
  // The branch cut: a negative real argument takes its side from the sign of its zero
  // imaginary part in the series region, and -i pi in the continued fraction.
  EXPECT_NEAR(e1(-2.0, 0.0).im, -3.141592653589793, 1e-15);
  EXPECT_NEAR(e1(-2.0, -0.0).im, 3.141592653589793, 1e-15);
  EXPECT_NEAR(e1(-40.0, 0.0).im, -3.141592653589793, 1e-15);
  EXPECT_NEAR(e1(-40.0, -0.0).im, -3.141592653589793, 1e-15);
  // Orientation: a column unless one element, whose vector keeps its own.
  CVec out;
  out.setcol(false);
  const double v[] = {1.0};
  kelvo::expint(Complex(0.0, 1.0), v, 1, 2.0, out);
  EXPECT_FALSE(out.iscol());
  kelvo::expint(Complex(0.0, 1.0), v, 0, 2.0, out);
  EXPECT_TRUE(out.iscol());
  EXPECT_EQ(out.size(), 0);
}

TEST(SineIntegral, AgreesWithItsSeriesAndIsOdd) {
  const std::vector<double> xs = {1e-6, 0.5, 1, 3, 8.2, 8.267661952366478, 8.3, 10, 15};
  Matrix X(static_cast<int>(2 * xs.size()), 1, 0.0);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    X(static_cast<int>(i), 0) = xs[i];
    X(static_cast<int>(i + xs.size()), 0) = -xs[i];
  }
  Vec si;
  kelvo::sine_integral(1.0, X, 1.0, si);
  ASSERT_EQ(si.size(), X.nrows());
  EXPECT_TRUE(si.iscol());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double expected = static_cast<double>(siSeries(xs[i]));
    // pi/2 + Im E1(i x) cancels for small x: the error is absolute there.
    EXPECT_NEAR(si[static_cast<int>(i)], expected, std::max(2e-14 * std::fabs(expected), 4e-16))
        << xs[i];
    EXPECT_EQ(si[static_cast<int>(i + xs.size())], -si[static_cast<int>(i)]) << xs[i];
  }
  // Far out: pi/2 - cos(x)/x (1 - 2/x^2) - sin(x)/x^2 (1 - 6/x^2), to well below 1e-9 at 200.
  const double x = 200.0;
  const double far = kHalfPi - std::cos(x) / x * (1 - 2 / (x * x) + 24 / (x * x * x * x)) -
                     std::sin(x) / (x * x) * (1 - 6 / (x * x) + 120 / (x * x * x * x));
  Matrix one(1, 1, x);
  kelvo::sine_integral(1.0, one, 1.0, si);
  EXPECT_NEAR(si[0], far, 1e-12);
}

TEST(SineIntegral, SpecialValuesShapesAndForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix X(1, 5, 0.0);
  const double in[] = {0.0, -0.0, nan, inf, -inf};
  for (int i = 0; i < 5; ++i) X(0, i) = in[i];
  Vec si;
  si.setcol(true);
  kelvo::sine_integral(1.0, X, 1.0, si);
  EXPECT_FALSE(si.iscol());  // a 1 x 5 argument gives a row
  EXPECT_EQ(si[0], 0.0);
  EXPECT_FALSE(std::signbit(si[1]));
  EXPECT_EQ(si[1], 0.0);
  EXPECT_EQ(si[2], kHalfPi);
  EXPECT_EQ(si[3], kHalfPi);
  EXPECT_EQ(si[4], -kHalfPi);

  // The vector form multiplies (c x) d; a 2 x 2 argument is refused and the result kept.
  Matrix M(2, 2, 0.0);
  const double m[] = {0.5, -2, 3, 4};
  for (int i = 0; i < 4; ++i) M.data()[i] = m[i];
  Vec kept;
  kept.resize(3);
  const std::string message = [&] {
    try {
      kelvo::sine_integral(2.0, M, 3.0, kept);
    } catch (const kelvo::error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  }();
  EXPECT_EQ(message,
            "kelvo error: KelvoVector:: adjustment of orientation failed for 2d argument object "
            "Vector<>::operator=(OBJS)\n");
  EXPECT_EQ(kept.size(), 3);

  Matrix S, N, minus(2, 2, 0.0);
  for (int i = 0; i < 4; ++i) minus.data()[i] = -m[i];
  kelvo::sine_integral(3.0, M, S);
  kelvo::sine_integral_negated(3.0, minus, N);
  ASSERT_EQ(S.nrows(), 2);
  ASSERT_EQ(S.ncols(), 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(S.data()[i], N.data()[i]);
    EXPECT_NEAR(S.data()[i], static_cast<double>(siSeries(3.0L * m[i])), 1e-12);
  }
  Matrix empty(0, 3, 0.0);
  kelvo::sine_integral(1.0, empty, S);
  EXPECT_EQ(S.nrows(), 0);
  EXPECT_EQ(S.ncols(), 3);
}

}  // namespace
