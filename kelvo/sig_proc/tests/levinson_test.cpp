// The Levinson-Durbin recursion against the normal equations solved in long double, the
// documented small cases, strided input, the zero-lag rule and the size checks.
#include "kelvo/sig_proc/levinson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_views.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoVectorDC;
using kelvo::Container::VectorSlice;
using kelvo::sig_proc::levinson;
using kelvo_test::thrown_text;

using Slice = VectorSlice<const double>;

// A contiguous view over `r`.
Slice view(const std::vector<double>& r) {
  // The slice is built on r's own storage, so r has to stay alive and unresized while the view is
  // in use.
  return Slice(r.data(), static_cast<int>(r.size()), 1, false, false);
}

// d is the number of coefficients, one more than the order. The non-zero fill reveals elements
// that the recursion leaves unwritten or changes when it should not.
KelvoVectorDC<double> coefficients(int d, double fill = 7.0) {
  KelvoVectorDC<double> a;
  a.resize(d, fill);
  return a;
}

// Solves the normal equations sum_m a[m] r[|i - m|] = -r[i] (i = 1..p) by Gaussian elimination
// with partial pivoting in long double; returns (1, a[1], ..., a[p]).
std::vector<long double> normal_equations(const std::vector<double>& r, int p) {
  // Each row carries its right-hand side in column p. Row i stands for equation i + 1, hence r[i +
  // 1] below.
  std::vector<std::vector<long double>> m(p, std::vector<long double>(p + 1));
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) m[i][j] = r[std::abs(i - j)];
    m[i][p] = -static_cast<long double>(r[i + 1]);
  }
  for (int c = 0; c < p; ++c) {
    int best = c;
    for (int i = c + 1; i < p; ++i) {
      // Taking the largest remaining entry as pivot keeps the multipliers at or below 1 in
      // magnitude, which limits rounding growth.
      if (std::fabs(m[i][c]) > std::fabs(m[best][c])) best = i;
    }
    std::swap(m[c], m[best]);
    for (int i = c + 1; i < p; ++i) {
      const long double f = m[i][c] / m[c][c];
      // Running j up to and including p applies the same step to the right-hand side.
      for (int j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::vector<long double> a(p + 1, 0.0L);
  a[0] = 1.0L;
  // Back substitution from the last unknown. Unknown j is stored at a[j + 1] because a[0] is the
  // fixed leading 1.
  for (int i = p - 1; i >= 0; --i) {
    long double s = m[i][p];
    for (int j = i + 1; j < p; ++j) s -= m[i][j] * a[j + 1];
    a[i + 1] = s / m[i][i];
  }
  return a;
}

// The autocorrelation (lags 0..p) of a random signal, positive definite as a Toeplitz matrix.
std::vector<double> random_autocorrelation(std::mt19937& gen, int p) {
  std::normal_distribution<double> noise;
  std::vector<double> x(256);
  double y1 = 0.0, y2 = 0.0;
  for (double& v : x) {  // a resonant AR(2) colouring keeps the problem interesting
    // The poles are a complex pair of radius sqrt(0.8), about 0.894, so the signal resonates but
    // does not grow.
    const double y = noise(gen) + 1.6 * y1 - 0.8 * y2;
    y2 = y1;
    y1 = y;
    v = y;
  }
  std::vector<double> r(p + 1, 0.0);
  for (int k = 0; k <= p; ++k) {
    // Starting at n = k keeps x[n - k] in range. The sums are not divided by their number of
    // terms, since that could cost the matrix its positive definiteness.
    for (std::size_t n = k; n < x.size(); ++n) r[k] += x[n] * x[n - k];
  }
  return r;
}

TEST(Levinson, MatchesTheNormalEquationsAndTheirError) {
  std::mt19937 gen(31);
  // The generator lives outside both loops, so each trial gets a fresh signal while the whole run
  // stays repeatable.
  for (int p : {1, 2, 3, 7, 16, 24}) {
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(testing::Message() << "p=" << p << " trial " << trial);
      const std::vector<double> r = random_autocorrelation(gen, p);
      KelvoVectorDC<double> a = coefficients(p + 1);
      const double err = levinson(view(r), a);
      const std::vector<long double> want = normal_equations(r, p);
      long double want_err = 0.0L;
      // The prediction error is the sum of a[m] r[m]. For r = {1, 0.5} and a = {1, -0.5} it is 1 -
      // 0.25 = 0.75.
      for (int m = 0; m <= p; ++m) want_err += want[m] * r[m];
      EXPECT_EQ(a[0], 1.0);
      for (int m = 1; m <= p; ++m) {
        EXPECT_NEAR(a[m], static_cast<double>(want[m]), 1e-8 * (1.0 + std::fabs(want[m])));
      }
      // The lags are not normalised, so the tolerance scales with r[0], the energy of the signal.
      EXPECT_NEAR(err, static_cast<double>(want_err), 1e-9 * r[0]);
    }
  }
}

TEST(Levinson, DocumentedSmallCases) {
  {
    // The reflection coefficient is -0.5 / 1 and the error is 1 * (1 - 0.25) = 0.75. All values
    // are exact in binary, so EXPECT_EQ is fitting.
    const std::vector<double> r = {1.0, 0.5};
    KelvoVectorDC<double> a = coefficients(2);
    EXPECT_EQ(levinson(view(r), a), 0.75);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], -0.5);
  }
  {
    // 0.25 is 0.5 squared, so the first-order predictor already fits: 0.25 - 0.5 * 0.5 = 0. The
    // second step changes neither a[1] nor the error.
    const std::vector<double> r = {1.0, 0.5, 0.25};
    KelvoVectorDC<double> a = coefficients(3);
    EXPECT_EQ(levinson(view(r), a), 0.75);
    EXPECT_EQ(a[1], -0.5);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_TRUE(std::signbit(a[2]));  // -0: the reflection coefficient -0 / 0.75
  }
  {
    // The output's size sets the order, not the input's. One coefficient means order 0, and the
    // error is r[0] itself.
    const std::vector<double> r = {2.5, 1.0};
    KelvoVectorDC<double> a = coefficients(1);
    EXPECT_EQ(levinson(view(r), a), 2.5);
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(a[0], 1.0);
  }
}

TEST(Levinson, ReadsAStridedView) {
  // The 9s are filler that a stride of 2 has to skip, leaving 1.0 and 0.5.
  const double buffer[] = {1.0, 9.0, 0.5, 9.0};
  // The second argument is the span of the buffer, not the number of elements: 4 with stride 2
  // gives 2.
  const Slice r(buffer, 4, 2, false, false);
  ASSERT_EQ(r.size(), 2);
  KelvoVectorDC<double> a = coefficients(2);
  EXPECT_EQ(levinson(r, a), 0.75);
  EXPECT_EQ(a[1], -0.5);
}

TEST(Levinson, ZeroLagBelowTheSmallestNormalGivesTheZeroPolynomial) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> r;
    int d;
    // The expected return is r[0] - r[1] when a second value exists, as in -1 - 0.5 = -1.5, and
    // r[0] alone otherwise.
    double result;
  } cases[] = {
      {{0.0, 0.0, 0.0, 0.0}, 4, 0.0},
      {{0.0, 0.25, 1.0}, 3, -0.25},
      {{-1.0, 0.5, 0.0}, 2, -1.5},
      {{tiny, 0.0}, 2, tiny},
      {{0.0, 3.0}, 1, -3.0},  // p = 0 with a second value: r[0] - r[1]
      {{0.0}, 1, 0.0},        // the single value: r[0], nothing read past it
      {{-2.0}, 1, -2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "r[0]=" << c.r[0] << " d=" << c.d);
    const std::vector<double> r = c.r;  // exactly the values, so ASan sees any read past them
    // The coefficients start at 7, so the zeros checked below must really have been written.
    KelvoVectorDC<double> a = coefficients(c.d);
    EXPECT_EQ(levinson(view(r), a), c.result);
    EXPECT_EQ(a[0], 1.0);
    for (int m = 1; m < c.d; ++m) EXPECT_EQ(a[m], 0.0);
  }
  // A NaN zero lag also gives the zero polynomial. The result needs isnan because NaN never
  // compares equal.
  const std::vector<double> r = {nan, 1.0};
  KelvoVectorDC<double> a = coefficients(2);
  EXPECT_TRUE(std::isnan(levinson(view(r), a)));
  EXPECT_EQ(a[1], 0.0);
}

TEST(Levinson, OrientationOfTheCoefficients) {
  const std::vector<double> r = {1.0, 0.5, 0.25};
  KelvoVectorDC<double> a = coefficients(3);
  // The vector starts as a column and comes back as a row. With a single coefficient, below, the
  // orientation is left alone.
  a.setcol(true);
  levinson(view(r), a);
  EXPECT_FALSE(a.iscol());
  KelvoVectorDC<double> one = coefficients(1);
  one.setcol(true);
  levinson(view(r), one);
  EXPECT_TRUE(one.iscol());
}

TEST(Levinson, SizeErrorsChangeNothing) {
  const std::string kShort =
      "kelvo error: levinson error: Input autocorr vector needs to contain at least as many "
      "elements as outvec.";
  const std::string kEmpty =
      "kelvo error: levinson error: output vector needs to contain at least one element.";
  const std::vector<double> r = {1.0, 0.5};
  // Three coefficients need three lags and r has two, so the call must fail before it touches
  // values or orientation.
  KelvoVectorDC<double> a = coefficients(3);
  a.setcol(true);
  EXPECT_EQ(thrown_text<kelvo::error>([&] { levinson(view(r), a); }), kShort);
  EXPECT_TRUE(a.iscol());
  for (int m = 0; m < 3; ++m) EXPECT_EQ(a[m], 7.0);

  KelvoVectorDC<double> empty;
  EXPECT_EQ(thrown_text<kelvo::error>([&] { levinson(view(r), empty); }), kEmpty);
  const std::vector<double> none;
  // With both sides empty the input is not shorter than the output, so the empty-output message is
  // expected.
  EXPECT_EQ(thrown_text<kelvo::error>([&] { levinson(view(none), empty); }), kEmpty);
  // The throw is already checked above, so this block only looks at the detail text.
  try {
    levinson(view(none), empty);
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.detail(), "");
  }
}

}  // namespace
