// Least-squares FIR design: the closed form of the direct path, the matrix path, the checks and
// their messages, the odd-order warning and the antisymmetric designs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/sig_proc/kelvo_firls.h"

namespace {

using Matrix = kelvo::KelvoMatrix<double>;
using Vec = kelvo::engine::KelvoVector<double>;
constexpr double kPi = 3.141592653589793;

Vec vec(const std::vector<double>& v) {
  Vec x;
  x.resize(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) x[static_cast<int>(i)] = v[i];
  return x;
}

std::vector<double> taps(const Matrix& h) {
  return std::vector<double>(h.data(), h.data() + h.size());
}

Matrix design(int N, const std::vector<double>& F, const std::vector<double>& A,
              const std::vector<double>& W = {}, const char* type = "") {
  return kelvo::firls(N, vec(F), vec(A), vec(W), type);
}

// |H(w)| of the taps at w radians per sample.
double magnitude(const std::vector<double>& h, double w) {
  double re = 0.0, im = 0.0;
  for (std::size_t t = 0; t < h.size(); ++t) {
    re += h[t] * std::cos(w * t);
    im -= h[t] * std::sin(w * t);
  }
  return std::hypot(re, im);
}

// The basis frequencies of an antisymmetric filter of order N: 1 .. L (odd length) or
// 0.5 .. L + 0.5 (even length).
std::vector<long double> sineBasis(int N) {
  std::vector<long double> m;
  const int L = N / 2;
  if (N % 2 == 0) {
    for (int i = 1; i <= L; ++i) m.push_back(i);
  } else {
    for (int i = 0; i <= L; ++i) m.push_back(i + 0.5L);
  }
  return m;
}

long double sineSeries(int N, const std::vector<long double>& a, long double f) {
  const std::vector<long double> m = sineBasis(N);
  long double s = 0;
  for (std::size_t i = 0; i < m.size(); ++i)
    s += a[i] * std::sin(2 * 3.14159265358979323846L * m[i] * f);
  return s;
}

// The sine series closest to the amplitude 2 pi f on [f0, f1] in the least-squares sense, with
// the weight 1/f^2 when `differentiator` is set: normal equations over a midpoint grid, solved
// by Gaussian elimination in long double.
std::vector<long double> gridFit(int N, double f0, double f1, bool differentiator) {
  const std::vector<long double> m = sineBasis(N);
  const std::size_t P = m.size();
  std::vector<std::vector<long double>> G(P, std::vector<long double>(P + 1, 0.0L));
  const int points = 200000;
  const long double step = (static_cast<long double>(f1) - f0) / points;
  const long double twoPi = 2 * 3.14159265358979323846L;
  std::vector<long double> s(P);
  for (int g = 0; g < points; ++g) {
    const long double f = f0 + (g + 0.5L) * step;
    const long double w = differentiator ? 1 / (f * f) : 1;
    for (std::size_t i = 0; i < P; ++i) s[i] = std::sin(twoPi * m[i] * f);
    for (std::size_t i = 0; i < P; ++i) {
      for (std::size_t j = 0; j < P; ++j) G[i][j] += w * s[i] * s[j];
      G[i][P] += w * s[i] * twoPi * f;
    }
  }
  for (std::size_t c = 0; c < P; ++c) {
    for (std::size_t r = c + 1; r < P; ++r) {
      const long double q = G[r][c] / G[c][c];
      for (std::size_t k = c; k <= P; ++k) G[r][k] -= q * G[c][k];
    }
  }
  std::vector<long double> a(P);
  for (std::size_t r = P; r-- > 0;) {
    long double v = G[r][P];
    for (std::size_t k = r + 1; k < P; ++k) v -= G[r][k] * a[k];
    a[r] = v / G[r][r];
  }
  return a;
}

template <class F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "no error";
}

TEST(Firls, DirectPathIsTheSampledIdealLowPass) {
  const Matrix h = design(80, {0, 0.25, 0.25, 1}, {1, 1, 0, 0});
  ASSERT_EQ(h.nrows(), 1);
  ASSERT_EQ(h.ncols(), 81);
  const std::vector<double> t = taps(h);
  EXPECT_NEAR(t[40], 0.25, 1e-16);
  for (int i = 1; i <= 40; ++i) {
    const double expected = std::sin(kPi * 0.25 * i) / (kPi * i);
    EXPECT_NEAR(t[40 + i], expected, 1e-16) << i;
    EXPECT_EQ(t[40 - i], t[40 + i]) << i;
  }
  // Even length (type II): the two middle taps are equal.
  const std::vector<double> even = taps(design(9, {0, 0.3, 0.3, 1}, {1, 1, 0, 0}));
  ASSERT_EQ(even.size(), 10u);
  for (int t2 = 0; t2 < 10; ++t2) EXPECT_EQ(even[t2], even[9 - t2]);
}

TEST(Firls, MatrixPathAgreesWithTheDirectPathAndFitsAGappedLowPass) {
  // Weights that differ by a hair force the full system; its solution is the direct one.
  const std::vector<double> direct = taps(design(40, {0, 0.3, 0.3, 1}, {1, 1, 0, 0}));
  const std::vector<double> solved =
      taps(design(40, {0, 0.3, 0.3, 1}, {1, 1, 0, 0}, {1, 1 + 1e-12}));
  for (std::size_t t = 0; t < direct.size(); ++t) EXPECT_NEAR(solved[t], direct[t], 1e-10) << t;

  const std::vector<double> h = taps(design(40, {0, 0.3, 0.45, 1}, {1, 1, 0, 0}, {1, 10}));
  for (std::size_t t = 0; t < h.size(); ++t) EXPECT_EQ(h[t], h[h.size() - 1 - t]);
  for (double f : {0.0, 0.1, 0.2, 0.3}) EXPECT_NEAR(magnitude(h, kPi * f), 1.0, 0.02) << f;
  for (double f : {0.5, 0.7, 0.9, 1.0}) EXPECT_LT(magnitude(h, kPi * f), 0.01) << f;
}

TEST(Firls, ChecksNameWhatWasWrong) {
  const auto located = [](int line, const std::string& message) {
    return " " + std::to_string(line) + "\n" + message;
  };
  const struct {
    int N;
    std::vector<double> F, A, W;
    const char* type;
    std::string text;  // the end of the what-text
  } cases[] = {
      {0,
       {0, 0.5, 0.5, 1},
       {1, 1, 0, 0},
       {},
       "",
       "kelvo error: Filter order must be a real, positive integer."},
      {10,
       {0, 0.5, 0.4, 1},
       {1, 1, 0, 0},
       {},
       "",
       located(174, "FIRLS:: Frequencies in F must be nondecreasing.")},
      {10, {0, 0.5, 0.5}, {1, 1, 0}, {}, "", located(82, "firls::F must have even length.")},
      {10,
       {0, 1.2},
       {1, 1},
       {},
       "",
       located(76, "firls:: Frequencies in F must be in range [0,1].")},
      {10, {}, {}, {}, "", "kelvo error: min/max_elem called for empty vector \n"},
      {10,
       {0, 0.5, 0.5, 1},
       {1, 1, 0, 0},
       {1, 1, 1},
       "",
       located(168, "FIRLS :: There should be one weight per band.")},
      {10,
       {0, 0.5, 0.5, 1},
       {1, 1, 0},
       {},
       "",
       located(88, "firls:: F and A must be equal lengths.")},
      {10,
       {0, 1},
       {1, 1},
       {},
       " h",
       "kelvo error: Requires symmetry to be \"Hilbert\" or \"differentiator\"."},
      {10,
       {0, 1},
       {1, 1},
       {},
       "bandpass",
       "kelvo error: Requires symmetry to be \"Hilbert\" or \"differentiator\"."},
      {10,
       {0, 1},
       {1, 1},
       {},
       "[1 2]",
       "kelvo error: Kelvo::string assignments starting with [ needs to be quoted into matlab "
       "strings "
       "using '. If you need to assign vectors from strings that are in matlab compatible "
       "representation "
       "[...] then you need to define KELVO_MATLAB_COMPATIBLE_ASSIGNMENT"},
  };
  for (const auto& c : cases) {
    const std::string text = errorOf([&] { design(c.N, c.F, c.A, c.W, c.type); });
    ASSERT_GE(text.size(), c.text.size()) << text;
    EXPECT_EQ(text.substr(text.size() - c.text.size()), c.text);
    if (c.text[0] == ' ') {
      EXPECT_EQ(text.rfind("kelvo error: in file ", 0), 0u) << text;
    }
  }
  const Matrix twoD(2, 2, 0.5);
  EXPECT_EQ(errorOf([&] {
              kelvo::firls(4, twoD, vec({1, 1, 0, 0}), Vec(), "");
            }),
            "kelvo error: KelvoVector:: adjustment of orientation failed for 2d argument object "
            "Vector<>::operator=(OBJS)\n");
}

TEST(Firls, OddOrderWithGainAtNyquistIsRaisedWithAWarning) {
  testing::internal::CaptureStderr();
  const Matrix raised = design(5, {0, 0.5, 0.5, 1}, {1, 1, 0.5, 0.5});
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "Odd order symmetric FIR filters must have a gain of zero \nat the Nyquist frequency. The "
      "order is being increased by one.\r\nAlternatively, you can pass a trailing ''h'' "
      "argument,\r'as in firls(N,F,A,W,''h''), to design a type 4 linear phase filter.");
  EXPECT_EQ(raised.ncols(), 7);
  testing::internal::CaptureStderr();
  const Matrix hilbert = design(5, {0, 0.5, 0.5, 1}, {1, 1, 0.5, 0.5}, {}, "h");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(hilbert.ncols(), 6);
}

TEST(Firls, AntisymmetricDesigns) {
  for (int N : {1, 2, 3, 30}) {
    const std::vector<double> h = taps(design(N, {0.1, 0.9}, {1, 1}, {}, "hilbert"));
    ASSERT_EQ(h.size(), static_cast<std::size_t>(N + 1));
    for (int t = 0; t <= N; ++t) EXPECT_EQ(h[t], -h[N - t]) << N << " " << t;
    if (N % 2 == 0) {
      EXPECT_EQ(h[N / 2], 0.0);
    }
  }
  // A Hilbert transformer of order 30: unit gain inside its band.
  const std::vector<double> hilbert = taps(design(30, {0.1, 0.9}, {1, 1}, {}, "hilbert"));
  for (double f : {0.2, 0.4, 0.6, 0.8}) EXPECT_NEAR(magnitude(hilbert, kPi * f), 1.0, 0.03) << f;
  // The type text: case does not matter, quotes are taken off.
  EXPECT_EQ(taps(design(30, {0.1, 0.9}, {1, 1}, {}, "HilBert")), hilbert);
  EXPECT_EQ(taps(design(30, {0.1, 0.9}, {1, 1}, {}, "H")), hilbert);
  const std::vector<double> diff = taps(design(20, {0, 1}, {0, kPi}, {}, "differentiator"));
  EXPECT_EQ(taps(design(20, {0, 1}, {0, kPi}, {}, "'d'")), diff);
  EXPECT_EQ(taps(design(20, {0, 1}, {0, kPi}, {}, "D")), diff);
  // Differentiators (1/f^2 weighted, through the sine and exponential integrals) of both
  // lengths against the least-squares fit computed on a fine frequency grid.
  for (int N : {20, 21}) {
    const std::vector<double> h = taps(design(N, {0, 1}, {0, kPi}, {}, "d"));
    for (std::size_t t = 0; t < h.size(); ++t) EXPECT_EQ(h[t], -h[h.size() - 1 - t]);
    const std::vector<long double> a = gridFit(N, 0.0, 0.5, true);
    for (double w : {0.1 * kPi, 0.3 * kPi, 0.5 * kPi, 0.7 * kPi, 0.9 * kPi}) {
      EXPECT_NEAR(magnitude(h, w), std::fabs(sineSeries(N, a, w / (2 * kPi))), 2e-4 * w)
          << N << " " << w;
    }
  }
  EXPECT_NEAR(magnitude(taps(design(21, {0, 1}, {0, kPi}, {}, "d")), 0.5 * kPi), 0.5 * kPi, 2e-3);
  // Contiguous bands with equal weights take the direct path of the Hilbert design; it agrees
  // with the solver's answer.
  const std::vector<double> direct = taps(design(21, {0, 0.5, 0.5, 1}, {0, 1, 1, 1}, {}, "h"));
  const std::vector<double> solved =
      taps(design(21, {0, 0.5, 0.5, 1}, {0, 1, 1, 1}, {1, 1 + 1e-12}, "h"));
  for (std::size_t t = 0; t < direct.size(); ++t) EXPECT_NEAR(solved[t], direct[t], 1e-10) << t;
}

}  // namespace

namespace {

std::vector<double> unchecked(int N, const std::vector<double>& F, const std::vector<double>& A) {
  return taps(kelvo::firls(kelvo::firls_unchecked, N, F, A));
}

TEST(FirlsUnchecked, ClosedFormWithoutGaps) {
  // Pass band to half the Nyquist frequency, stop band above: a = [0.5, 2/pi, 0].
  const std::vector<double> h = unchecked(4, {0, 0.5, 0.5, 1}, {1, 1, 0, 0});
  ASSERT_EQ(h.size(), 5u);
  EXPECT_NEAR(h[2], 0.5, 1e-15);
  EXPECT_NEAR(h[1], 1 / kPi, 1e-15);
  EXPECT_NEAR(h[3], 1 / kPi, 1e-15);
  EXPECT_NEAR(h[0], 0.0, 1e-15);
  // One band is full-band: a flat response of 1 is the unit impulse.
  const std::vector<double> flat = unchecked(6, {0, 1}, {1, 1});
  for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(flat[i], i == 3 ? 1.0 : 0.0, 1e-15);
  // Order 0 keeps one tap; an odd order is not raised (even length, 8 taps).
  EXPECT_EQ(unchecked(0, {0, 1}, {1, 1}).size(), 1u);
  EXPECT_EQ(unchecked(7, {0, 0.5, 0.5, 1}, {1, 1, 0, 0}).size(), 8u);
  EXPECT_TRUE(unchecked(-1, {0, 1}, {1, 1}).empty());
}

TEST(FirlsUnchecked, GapSolvesTheSystemAndCancellingGapsCountAsFullBand) {
  // A transition gap: the response follows the bands, not the gap.
  const std::vector<double> h = unchecked(60, {0, 0.2, 0.3, 1}, {1, 1, 0, 0});
  EXPECT_NEAR(magnitude(h, 0.1 * kPi), 1.0, 1e-3);
  EXPECT_NEAR(magnitude(h, 0.6 * kPi), 0.0, 1e-3);
  // Gaps of +0.05 and -0.05 (decreasing edges) sum to 0: the closed form, 4b.
  const std::vector<double> g = unchecked(2, {0, 0.4, 0.3, 0.5, 0.6, 1}, {1, 1, 1, 1, 1, 1});
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(std::isfinite(g[0]) && std::isfinite(g[1]));
}

}  // namespace
