// The exponential integral E1(z) = integral from z to infinity of e^-t / t dt, element by
// element on complex arguments (principal branch).
//
// A fixed polynomial in Re z chooses per element between the power series (near the origin) and
// the continued fraction (far from it). Both loops work on the whole subset and stop when no
// element needs another step; they are capped, and a loop that reaches its cap raises
// kelvo::error rather than running on.
#ifndef KELVO_SIG_PROC_KELVO_EXPINT_H
#define KELVO_SIG_PROC_KELVO_EXPINT_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"

namespace kelvo {

namespace expint_detail {

using complex = kelvo_cplx_class::cplx<double>;

constexpr double kEps = 2.220446049250313e-16;
constexpr double kTiny = 2.2250738585072014e-308;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEulerNeg = -0.5772156649015329;
// Far more steps than either loop takes on any finite argument that it serves.
constexpr int kSeriesCap = 1000;
constexpr int kFractionCap = 100000;

// Selector coefficients, highest power first.
constexpr double kSelector[9] = {
    -3.602693626336023e-09, -4.81953845214096e-07, -2.569498322115933e-05,
    -0.000697379085953419,  -0.01019573529845792,  -0.07811863559248197,
    -0.3012432892762715,    -0.7773807325735529,   8.267661952366478};

// Modulus inside the logarithm: the squares formed first, then divided.
inline double log_modulus(const complex& z) {
  const double re = z.re;
  const double im = z.im;
  if (std::fabs(im) > std::fabs(re)) return std::sqrt(re * re / (im * im) + 1.0) * std::fabs(im);
  if (re != 0.0) return std::sqrt(im * im / (re * re) + 1.0) * std::fabs(re);
  return std::fabs(re);
}

// Modulus of the stopping tests: the quotient formed first, then squared.
inline double test_modulus(const complex& z) {
  const double a = std::fabs(z.re);
  const double b = std::fabs(z.im);
  if (b != 0.0 || std::isnan(b)) {
    if (b > a) return std::sqrt((a / b) * (a / b) + 1.0) * b;
    if (a != 0.0 || std::isnan(a)) return a * std::sqrt((b / a) * (b / a) + 1.0);
    return 0.0;
  }
  return a;
}

inline double argument(const complex& z) {
  if (z.re != 0.0 || std::isnan(z.re)) return std::atan2(z.im, z.re);
  if (z.im > 0.0) return kHalfPi;
  if (z.im < 0.0) return -kHalfPi;
  return 0.0;
}

inline complex divide(const complex& n, const complex& d) {
  const double q = 1.0 / (d.re * d.re + d.im * d.im);
  return complex((d.re * n.re + d.im * n.im) * q, (d.re * n.im - d.im * n.re) * q);
}

inline complex multiply(const complex& u, const complex& v) {
  return complex(u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re);
}

inline void power_series(const std::vector<complex>& xs, std::vector<complex>& Y) {
  const std::size_t n = xs.size();
  Y.resize(n);
  std::vector<complex> U(xs);
  std::vector<complex> T(xs);
  for (std::size_t m = 0; m < n; ++m) {
    Y[m] = complex(kEulerNeg - std::log(log_modulus(xs[m])), 0.0 * kEulerNeg - argument(xs[m]));
  }
  int j = 1;
  for (int steps = 0;; ++steps) {
    bool more = false;
    for (std::size_t m = 0; m < n && !more; ++m) {
      more = test_modulus(T[m]) > std::fmax(test_modulus(Y[m]), kTiny) * kEps;
    }
    if (!more) return;
    if (steps == kSeriesCap) KelvoError("expint:: power series did not converge\n");
    ++j;
    const double dj = static_cast<double>(j);
    for (std::size_t m = 0; m < n; ++m) {
      Y[m] = complex(Y[m].re + T[m].re, Y[m].im + T[m].im);
      const complex p = multiply(U[m], xs[m]);
      U[m] = complex(p.re / -dj, p.im / -dj);
      T[m] = complex(U[m].re / dj, U[m].im / dj);
    }
  }
}

inline void continued_fraction(const std::vector<complex>& xc, std::vector<complex>& F) {
  const std::size_t n = xc.size();
  const complex one(1.0, 0.0);
  std::vector<complex> A2(n, complex(0.0, 0.0));
  std::vector<complex> B2(n, one);
  std::vector<complex> A1(n, one);
  std::vector<complex> B1(xc);
  std::vector<complex> Fold(n, complex(0.0, 0.0));
  F.resize(n);
  for (std::size_t m = 0; m < n; ++m) F[m] = divide(A1[m], B1[m]);
  double j = 2.0;
  for (int steps = 0;; ++steps) {
    bool more = false;
    for (std::size_t m = 0; m < n && !more; ++m) {
      const complex change(F[m].re - Fold[m].re, F[m].im - Fold[m].im);
      more = test_modulus(change) > (std::fmax(test_modulus(F[m]), kTiny) * kEps) * 100.0;
    }
    if (!more) return;
    if (steps == kFractionCap) KelvoError("expint:: continued fraction did not converge\n");
    const double even = 0.0 + 0.5 * j;
    for (std::size_t m = 0; m < n; ++m) {
      const complex a(A1[m].re + even * A2[m].re, A1[m].im + even * A2[m].im);
      const complex b(B1[m].re + even * B2[m].re, B1[m].im + even * B2[m].im);
      A2[m] = divide(A1[m], b);
      B2[m] = divide(B1[m], b);
      A1[m] = divide(a, b);
      B1[m] = one;
      F[m] = A1[m];
    }
    const double jn = 1.0 + j;
    const double odd = 0.5 * (jn - 1.0);
    for (std::size_t m = 0; m < n; ++m) {
      const complex pa = multiply(A1[m], xc[m]);
      const complex pb = multiply(B1[m], xc[m]);
      const complex a(pa.re + odd * A2[m].re, pa.im + odd * A2[m].im);
      const complex b(pb.re + odd * B2[m].re, pb.im + odd * B2[m].im);
      A2[m] = divide(A1[m], b);
      B2[m] = divide(B1[m], b);
      A1[m] = divide(a, b);
      B1[m] = one;
      Fold[m] = F[m];
      F[m] = A1[m];
    }
    j = 1.0 + jn;
  }
}

// E1 of every element of x into result (n elements, a column unless n is 1, when the
// orientation is kept). Elements with a NaN part give (0, 0).
inline void evaluate(const std::vector<complex>& x, engine::KelvoVector<complex>& result) {
  const int n = static_cast<int>(x.size());
  result.setchar(false);
  if (n != 1) result.setcol(true);
  result.resize(n);
  complex* out = result.data();
  for (int k = 0; k < n; ++k) out[k] = complex(0.0, 0.0);
  std::vector<int> series;
  std::vector<int> fraction;
  series.reserve(x.size());
  fraction.reserve(x.size());
  for (int k = 0; k < n; ++k) {
    const double re = x[static_cast<std::size_t>(k)].re;
    double s = kSelector[0];
    for (int i = 1; i < 9; ++i) s = s * re + kSelector[i];
    const double im = std::fabs(x[static_cast<std::size_t>(k)].im);
    if (s >= im) {
      series.push_back(k);
    } else if (im > s) {
      fraction.push_back(k);
    }
  }
  if (!series.empty()) {
    std::vector<complex> xs;
    xs.reserve(series.size());
    for (int k : series) xs.push_back(x[static_cast<std::size_t>(k)]);
    std::vector<complex> Y;
    power_series(xs, Y);
    for (std::size_t m = 0; m < series.size(); ++m) out[series[m]] = Y[m];
  }
  if (!fraction.empty()) {
    std::vector<complex> xc;
    xc.reserve(fraction.size());
    for (int k : fraction) xc.push_back(x[static_cast<std::size_t>(k)]);
    std::vector<complex> F;
    continued_fraction(xc, F);
    for (std::size_t m = 0; m < fraction.size(); ++m) {
      const complex& z = xc[m];
      const double g = (z.re < 0.0 && z.im == 0.0) ? 1.0 : 0.0;
      const double t = std::fmod(-z.im, kTwoPi);
      const double r = std::exp(-z.re);
      const complex e(std::cos(t) * r, std::sin(t) * r);
      const complex& f = F[m];
      out[fraction[m]] = complex(f.re * e.re - f.im * e.im, e.im * f.re + e.re * f.im - kPi * g);
    }
  }
}

}  // namespace expint_detail

// E1 of the elements ((c.re * v[k]) * d, (v[k] * c.im) * d) for the n values of v (in storage
// order), into result. Each part of c multiplies the real operand on its own.
inline engine::KelvoVector<kelvo_cplx_class::cplx<double>>& expint(
    const kelvo_cplx_class::cplx<double>& c, const double* v, int n, double d,
    engine::KelvoVector<kelvo_cplx_class::cplx<double>>& result) {
  std::vector<expint_detail::complex> x(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::size_t k = 0; k < x.size(); ++k) {
    x[k] = expint_detail::complex((c.re * v[k]) * d, (v[k] * c.im) * d);
  }
  expint_detail::evaluate(x, result);
  return result;
}

// E1 of the complex values z[0 .. n-1] as given.
inline engine::KelvoVector<kelvo_cplx_class::cplx<double>>& expint(
    const kelvo_cplx_class::cplx<double>* z, int n,
    engine::KelvoVector<kelvo_cplx_class::cplx<double>>& result) {
  std::vector<expint_detail::complex> x(z, z + (n > 0 ? n : 0));
  expint_detail::evaluate(x, result);
  return result;
}

}  // namespace kelvo

#endif  // KELVO_SIG_PROC_KELVO_EXPINT_H
