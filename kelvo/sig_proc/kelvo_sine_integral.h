// The sine integral Si(x) = integral from 0 to x of sin(t)/t dt, element by element on real
// arguments, through the exponential integral: Si(x) = pi/2 + Im E1(i x) for x > 0, Si(0) = 0 and
// Si(-x) = -Si(x).
#ifndef KELVO_SIG_PROC_KELVO_SINE_INTEGRAL_H
#define KELVO_SIG_PROC_KELVO_SINE_INTEGRAL_H

#include <cstddef>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_ops.h"
#include "kelvo/sig_proc/kelvo_expint.h"

namespace kelvo {

namespace sine_integral_detail {

// T holds the evaluated argument; out (as many values, all 0.0) receives Si element by element.
// Zeros of either sign give +0.0 and never reach E1; NaN gives pi/2 (E1 of a NaN is (0, 0)).
inline void evaluate(std::vector<double>& T, double* out) {
  const std::size_t n = T.size();
  std::vector<std::size_t> negative;
  negative.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (T[i] < 0.0) negative.push_back(i);
  }
  for (std::size_t i : negative) T[i] = -T[i];
  std::vector<std::size_t> nonzero;
  nonzero.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (T[i] != 0.0) nonzero.push_back(i);
  }
  std::vector<expint_detail::complex> x;
  x.reserve(nonzero.size());
  for (std::size_t i : nonzero) x.emplace_back(0.0 * T[i], T[i] * 1.0);
  engine::KelvoVector<expint_detail::complex> E;
  expint_detail::evaluate(x, E);
  for (std::size_t m = 0; m < nonzero.size(); ++m) {
    out[nonzero[m]] = expint_detail::kHalfPi + E[static_cast<int>(m)].im;
  }
  for (std::size_t i : negative) out[i] = -out[i];
}

template <class Formula>
std::vector<double> argument(const double* X, int rows, int cols, Formula formula) {
  const long long n = (rows > 0 && cols > 0) ? static_cast<long long>(rows) * cols : 0;
  std::vector<double> T(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < T.size(); ++i) T[i] = formula(X[i]);
  return T;
}

template <class M>
int rows_of(const M& X) {
  return X.nrows();
}
template <class M>
int cols_of(const M& X) {
  return X.ncols();
}
template <>
inline int rows_of(const engine::KelvoVector<double>& X) {
  return X.iscol() ? X.size() : 1;
}
template <>
inline int cols_of(const engine::KelvoVector<double>& X) {
  return X.iscol() ? 1 : X.size();
}

}  // namespace sine_integral_detail

// Vector form: Si((c * X_i) * d) for the R x C argument X into the vector result. A value of
// several rows and several columns cannot be a vector: the orientation error, result untouched.
// result becomes a column when R > 1 or R = 0, a row when R = 1 and C != 1, and keeps its
// orientation for a single element.
template <class M>
engine::KelvoVector<double>& sine_integral(double c, const M& X, double d,
                                           engine::KelvoVector<double>& result) {
  const int R = std::max(sine_integral_detail::rows_of(X), 0);
  const int C = std::max(sine_integral_detail::cols_of(X), 0);
  std::vector<double> T =
      sine_integral_detail::argument(X.data(), R, C, [c, d](double x) { return (c * x) * d; });
  if (R > 1 && C > 1) {
    result.errout(
        "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)", "\n");
  }
  result.setchar(false);
  if (R > 1 || R == 0) {
    result.resize(R * C);
    result.setcol(true);
  } else if (C != 1) {
    result.resize(C);
    result.setcol(false);
  } else {
    result.resize(1);
  }
  for (int i = 0; i < result.size(); ++i) result[i] = 0.0;
  sine_integral_detail::evaluate(T, result.data());
  return result;
}

// Matrix form: Si(c * X_i), the result shaped like X.
inline Container::KelvoMatrix<double>& sine_integral(double c,
                                                     const Container::KelvoMatrix<double>& X,
                                                     Container::KelvoMatrix<double>& result) {
  const int R = std::max(X.nrows(), 0);
  const int C = std::max(X.ncols(), 0);
  std::vector<double> T =
      sine_integral_detail::argument(X.data(), R, C, [c](double x) { return c * x; });
  flatResize(result, R, C);
  for (std::size_t i = 0; i < T.size(); ++i) result.data()[i] = 0.0;
  sine_integral_detail::evaluate(T, result.data());
  return result;
}

// Negated matrix form: Si((X_i * -1.0) * c), the result shaped like X.
inline Container::KelvoMatrix<double>& sine_integral_negated(
    double c, const Container::KelvoMatrix<double>& X, Container::KelvoMatrix<double>& result) {
  const int R = std::max(X.nrows(), 0);
  const int C = std::max(X.ncols(), 0);
  std::vector<double> T =
      sine_integral_detail::argument(X.data(), R, C, [c](double x) { return (x * -1.0) * c; });
  flatResize(result, R, C);
  for (std::size_t i = 0; i < T.size(); ++i) result.data()[i] = 0.0;
  sine_integral_detail::evaluate(T, result.data());
  return result;
}

}  // namespace kelvo

#endif  // KELVO_SIG_PROC_KELVO_SINE_INTEGRAL_H
