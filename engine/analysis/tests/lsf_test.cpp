// Polynomial roots and line spectral frequencies: closed forms, known roots and the round trip
// LSF -> polynomial computed here in long double.
#include "engine/analysis/lsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The result keeps the default orientation of a resized LsfVector; tests that need a column call
// setcol(true) on it afterwards.
LsfVector vec(const std::vector<double>& v) {
  LsfVector out;
  out.resize(static_cast<int>(v.size()));
  std::copy(v.begin(), v.end(), out.data());
  return out;
}

std::vector<double> values(const LsfVector& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// A minimum-phase prediction polynomial from reflection coefficients (step-up recursion).
std::vector<double> stepUp(const std::vector<double>& k) {
  std::vector<double> a{1.0};
  for (double ki : k) {
    std::vector<double> b(a.size() + 1, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) b[j] = a[j];
    // Each coefficient gains ki times its mirror in the previous polynomial. The sum reads a, not
    // b, so an already updated entry never feeds a later one. With k = {0.5, -0.6}, {1} becomes
    // {1, 0.5}, then {1, 0.5 - 0.3, -0.6} = {1, 0.2, -0.6}.
    for (std::size_t j = 1; j < b.size(); ++j) b[j] += ki * a[a.size() - j];
    a = b;
  }
  return a;
}

// Reflection coefficients below 1 in magnitude put all zeros inside the unit circle, which is what
// guarantees separate, ascending line spectral frequencies. The bound 0.9 keeps the zeros off the
// circle itself, and the fixed seed makes a failing order repeatable.
std::vector<double> randomMinPhase(int order, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-0.9, 0.9);
  std::vector<double> k(static_cast<std::size_t>(order));
  for (double& v : k) v = dist(gen);
  return stepUp(k);
}

using LPoly = std::vector<long double>;

// Polynomial product as a plain convolution of the coefficients. Both factors need at least one
// coefficient, since the result length is the sum of the lengths minus one.
LPoly polyMul(const LPoly& a, const LPoly& b) {
  LPoly c(a.size() + b.size() - 1, 0.0L);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return c;
}

// The prediction polynomial whose line spectral frequencies are `w` (ascending): the even
// positions are zeros of the sum polynomial, the odd ones of the difference polynomial.
std::vector<double> lsf2poly(const std::vector<double>& w) {
  const std::size_t p = w.size();
  LPoly P{1.0L}, Q{1.0L};
  for (std::size_t i = 0; i < p; ++i) {
    // A conjugate pair of zeros on the unit circle at angles w and -w gives the factor 1 - 2
    // cos(w) z^-1 + z^-2.
    const LPoly f{1.0L, -2.0L * std::cos(static_cast<long double>(w[i])), 1.0L};
    if (i % 2 == 0) {
      P = polyMul(P, f);
    } else {
      Q = polyMul(Q, f);
    }
  }
  // The fixed zeros at z = 1 and z = -1 are not among the frequencies, so they are multiplied back
  // in. An even order has one in each polynomial; an odd order has both in Q. Either way P and Q
  // reach degree p + 1.
  if (p % 2 == 0) {
    P = polyMul(P, {1.0L, 1.0L});
    Q = polyMul(Q, {1.0L, -1.0L});
  } else {
    Q = polyMul(Q, {1.0L, 0.0L, -1.0L});
  }
  std::vector<double> a(p + 1);
  // The terms of degree p + 1 are +1 in P and -1 in Q and cancel, so p + 1 coefficients are
  // enough. For w = {pi/3}, P = {1, -1, 1} and Q = {1, 0, -1}, whose mean {1, -0.5, 0} gives a =
  // {1, -0.5}.
  for (std::size_t i = 0; i <= p; ++i) a[i] = static_cast<double>((P[i] + Q[i]) / 2.0L);
  return a;
}

// Turns the outcome of a call into text, so that a test can compare the message. Only kelvo::error
// is caught; an exception of another type still fails the test.
std::string kelvoMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "no error";
}

// ---- poly2roots

struct RootsCase {
  // Highest power first: {1, -3, 2} is x^2 - 3x + 2.
  std::vector<double> coefs;
  std::vector<std::complex<double>> roots;  // in the expected order
};

TEST(Poly2Roots, KnownPolynomials) {
  // The cases also fix the conventions: a common factor changes nothing, trailing zero
  // coefficients give roots at 0 that come before the others, and a constant, an all-zero or an
  // empty polynomial has no roots.
  const std::vector<RootsCase> cases = {
      {{1, -3, 2}, {{2, 0}, {1, 0}}},
      {{2, -6, 4}, {{2, 0}, {1, 0}}},
      {{1, 0, 1}, {{0, 1}, {0, -1}}},
      {{1, -1, 0, 0}, {{0, 0}, {0, 0}, {1, 0}}},
      {{5, 0, 0}, {{0, 0}, {0, 0}}},
      {{7}, {}},
      {{0, 0, 0}, {}},
      {{}, {}},
  };
  for (const RootsCase& c : cases) {
    RootVector r;
    poly2roots(vec(c.coefs), r);
    ASSERT_EQ(r.size(), static_cast<int>(c.roots.size())) << c.coefs.size();
    for (int i = 0; i < r.size(); ++i) {
      EXPECT_NEAR(r[i].real(), c.roots[static_cast<std::size_t>(i)].real(), 1e-12);
      EXPECT_NEAR(r[i].imag(), c.roots[static_cast<std::size_t>(i)].imag(), 1e-12);
    }
  }
}

// Roots of a polynomial built from known roots come back, conjugate pairs adjacent with the
// positive imaginary part first.
TEST(Poly2Roots, RecoversBuiltRoots) {
  const std::vector<std::complex<long double>> zeros = {
      {0.5L, 0.7L}, {0.5L, -0.7L}, {-1.2L, 0.0L}, {0.3L, 0.0L}, {-0.4L, 0.9L}, {-0.4L, -0.9L}};
  std::vector<std::complex<long double>> c{1.0L};
  for (const auto& z : zeros) {
    // Multiplies the polynomial by (x - z): the shifted copy is weighted by -z.
    std::vector<std::complex<long double>> next(c.size() + 1, 0.0L);
    for (std::size_t i = 0; i < c.size(); ++i) {
      next[i] += c[i];
      next[i + 1] -= c[i] * z;
    }
    c = next;
  }
  std::vector<double> coefs;
  // The zeros come in conjugate pairs or are real, so the imaginary parts cancel and can be
  // dropped. The factor 3 makes the polynomial non-monic, which must not move the roots.
  for (const auto& v : c) coefs.push_back(3.0 * static_cast<double>(v.real()));
  RootVector r;
  poly2roots(vec(coefs), r);
  ASSERT_EQ(r.size(), 6);
  // The order between pairs is left open, so each root is matched to the nearest free zero within
  // 1e-10. Marking zeros as used stops one of them from standing for two roots.
  std::vector<bool> used(zeros.size(), false);
  for (int i = 0; i < r.size(); ++i) {
    if (r[i].imag() > 0.0) {
      ASSERT_LT(i + 1, r.size());
      EXPECT_NEAR(r[i + 1].real(), r[i].real(), 1e-12);
      EXPECT_NEAR(r[i + 1].imag(), -r[i].imag(), 1e-12);
    }
    bool found = false;
    for (std::size_t j = 0; j < zeros.size() && !found; ++j) {
      if (!used[j] && std::abs(std::complex<double>(r[i].real(), r[i].imag()) -
                               std::complex<double>(zeros[j])) < 1e-10) {
        used[j] = found = true;
      }
    }
    EXPECT_TRUE(found) << r[i].real() << " " << r[i].imag();
  }
}

// The result keeps one entry per nominal degree: {0, 1, -2} has length 3 and so two entries, but
// only the root 2 exists and the other entry is NaN.
TEST(Poly2Roots, LeadingZerosLeaveNoRootEntries) {
  RootVector r;
  poly2roots(vec({0, 1, -2}), r);
  ASSERT_EQ(r.size(), 2);
  EXPECT_NEAR(r[0].real(), 2.0, 1e-12);
  EXPECT_TRUE(std::isnan(r[1].real()));
}

// ---- poly2lsf_cm and deconv

TEST(Deconv, QuotientAndShortDividend) {
  LsfVector q;
  deconv(vec({1, 0, 0, -1}), vec({1, -1}), q);  // x^3 - 1 = (x - 1)(x^2 + x + 1)
  EXPECT_EQ(values(q), (std::vector<double>{1, 1, 1}));
  EXPECT_FALSE(q.iscol());
  // Starts with non-zero values, so that the zeros expected for a dividend shorter than the
  // divisor must have been written by the call.
  LsfVector keep = vec({4, 5});
  deconv(vec({1}), vec({1, 1}), keep);
  EXPECT_EQ(values(keep), (std::vector<double>{0, 0}));
}

TEST(Poly2LsfCm, ClosedForms) {
  struct Case {
    std::vector<double> a;
    std::vector<double> lsf;
  };
  const std::vector<Case> cases = {
      {{1}, {}},
      {{1, -0.5}, {kPi / 3}},
      {{1, 0, 0}, {kPi / 3, 2 * kPi / 3}},
      {{2, 0, 0}, {kPi / 3, 2 * kPi / 3}},
      {{1, 0, 0, 0}, {kPi / 4, kPi / 2, 3 * kPi / 4}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> expected = c.lsf;
    const int p = static_cast<int>(c.a.size()) - 1;
    if (p == 10) {
      // For A = 1 the sum and difference polynomials are 1 ± z^-(p+1), with zeros at multiples of
      // pi / (p + 1); for p = 10 the first is pi/11.
      for (int k = 1; k <= p; ++k) expected.push_back(k * kPi / (p + 1));
    }
    // Filled beforehand with a size that mostly differs from the result's, so a missing resize
    // shows, also for order 0.
    LsfVector lsf = vec({9, 9, 9});
    poly2lsf_cm(vec(c.a), lsf);
    ASSERT_EQ(lsf.size(), static_cast<int>(expected.size())) << p;
    for (int i = 0; i < lsf.size(); ++i) EXPECT_NEAR(lsf[i], expected[i], 1e-12) << p << " " << i;
  }
}

TEST(Poly2LsfCm, RoundTripOfMinimumPhasePolynomials) {
  for (int order : {1, 2, 5, 10, 17, 24, 44}) {
    const std::vector<double> a = randomMinPhase(order, 100u + static_cast<unsigned>(order));
    LsfVector lsf;
    poly2lsf_cm(vec(a), lsf);
    ASSERT_EQ(lsf.size(), order);
    for (int i = 0; i < order; ++i) {
      EXPECT_GT(lsf[i], 0.0);
      EXPECT_LT(lsf[i], kPi);
      // Strict ascent matters beyond tidiness: lsf2poly assigns each frequency to P or Q by its
      // position, so a swapped pair would rebuild another polynomial.
      if (i > 0) {
        EXPECT_GT(lsf[i], lsf[i - 1]);
      }
    }
    const std::vector<double> back = lsf2poly(values(lsf));
    for (int i = 0; i <= order; ++i) EXPECT_NEAR(back[i], a[i], 1e-8) << order << " " << i;
  }
}

TEST(Poly2LsfCm, Refusals) {
  LsfVector col = vec({1, 0.5});
  col.setcol(true);
  LsfVector lsf = vec({7});
  EXPECT_NE(kelvoMessage([&] { poly2lsf_cm(col, lsf); }).find("adjustment of orientation"),
            std::string::npos);
  // The refusal comes before the output is touched.
  EXPECT_EQ(values(lsf), std::vector<double>{7});
  // A single coefficient is accepted even as a column and gives an empty result.
  LsfVector single = vec({1});
  single.setcol(true);
  poly2lsf_cm(single, lsf);
  EXPECT_EQ(lsf.size(), 0);
  EXPECT_NE(kelvoMessage([&] { poly2lsf_cm(LsfVector(), lsf); }), "no error");
}

// ---- poly2lsf_newton

TEST(Poly2LsfNewton, AgreesWithCompanionMethodAndRoundTrips) {
  // Even orders only, as odd ones are refused by this method.
  for (int order : {2, 4, 10, 24, 32}) {
    const std::vector<double> a = randomMinPhase(order, 7u + static_cast<unsigned>(order));
    LsfVector cm, newton, sum, diff;
    poly2lsf_cm(vec(a), cm);
    SCOPED_TRACE(order);
    poly2lsf_newton(vec(a), newton, sum, diff, 1e-12, 64, false);
    ASSERT_EQ(newton.size(), order);
    EXPECT_EQ(sum.size(), order / 2);
    // x = 2 cos(w) is flat near 0 and pi, where an error in x weighs most in w.
    for (int i = 0; i < order; ++i) EXPECT_NEAR(newton[i], cm[i], 1e-7) << order << " " << i;
    const std::vector<double> back = lsf2poly(values(newton));
    for (int i = 1; i <= order; ++i) EXPECT_NEAR(back[i], a[i], 1e-8);

    // A warm start from the estimates just found converges again, a[0] is not read.
    std::vector<double> scaled = a;
    // The expected frequencies stay those of a[0] = 1, so reading the changed value would shift
    // the result. The sum and diff vectors from the first call must be passed on unchanged, as
    // they hold the starting estimates.
    scaled[0] = 5.0;
    LsfVector warm;
    poly2lsf_newton(vec(scaled), warm, sum, diff, -1, 64, true);
    for (int i = 0; i < order; ++i) EXPECT_NEAR(warm[i], cm[i], 1e-7);
  }
}

TEST(Poly2LsfNewton, OrderZeroAndTwo) {
  LsfVector lsf, sum = vec({1}), diff = vec({1});
  poly2lsf_newton(vec({1}), lsf, sum, diff, 1e-12, 64, false);
  EXPECT_EQ(lsf.size(), 0);
  EXPECT_EQ(sum.size(), 0);
  // Order 2, one sweep only: the first sweep lands on the zero of a linear polynomial.
  poly2lsf_newton(vec({1, 0, 0}), lsf, sum, diff, 1e-12, 0, false);
  // In x = 2 cos(w) the two polynomials of A = 1 are x - 1 and x + 1, so their zeros 1 and -1 give
  // pi/3 and 2 pi/3.
  ASSERT_EQ(lsf.size(), 2);
  EXPECT_NEAR(lsf[0], kPi / 3, 1e-14);
  EXPECT_NEAR(lsf[1], 2 * kPi / 3, 1e-14);
}

TEST(Poly2LsfNewton, OddOrderAndDivergenceLeaveResult) {
  // The same lsf goes through all three refusals; its value 3 is checked once at the end.
  LsfVector lsf = vec({3}), sum, diff;
  EXPECT_EQ(kelvoMessage([&] {
              poly2lsf_newton(vec({1, 0.5}), lsf, sum, diff, 1e-12, 64, false);
            }),
            "kelvo error: poly2lsf_newton::Odd order not yet implemented");
  // An empty vector ends in the odd-order message too, not in one of its own.
  EXPECT_EQ(kelvoMessage([&] { poly2lsf_newton(LsfVector(), lsf, sum, diff, 1e-12, 64, false); }),
            "kelvo error: poly2lsf_newton::Odd order not yet implemented");
  // A(z) = 1 - 3 z^-1 + 2 z^-2 has its zeros outside the unit circle: the difference polynomial
  // has a real zero beyond x = 2.
  EXPECT_EQ(kelvoMessage([&] {
              // Without its fixed zero the difference polynomial is 1 - 4 z^-1 + z^-2, so x = 4,
              // and no real angle has 2 cos(w) = 4.
              poly2lsf_newton(vec({1, -3, 2}), lsf, sum, diff, 1e-12, 64, false);
            }),
            "kelvo error: Divergence occured in Newton's method for LSF computation");
  EXPECT_EQ(values(lsf), std::vector<double>{3});
}

}  // namespace
}  // namespace trv_2_99_115
