// Least-squares polynomial fit: the Vandermonde matrix of x factored by the economy QR and
// R p = Q' y solved by mldivide, coefficients highest power first.
#ifndef KELVO_POLYFUN_KELVO_POLYFIT_H
#define KELVO_POLYFUN_KELVO_POLYFIT_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_ops.h"
#include "kelvo/kelvo_mldivide.h"
#include "kelvo/kelvo_qr.h"
#include "kelvo/kelvo_views.h"
#include "kelvo/kelvo_warning.h"

namespace kelvo {

// The error estimate of a fit: the triangular factor of the economy QR of the Vandermonde
// matrix, the degrees of freedom and the residual norm.
struct PolyfitStats {
  Container::KelvoMatrix<double> R;
  int df = 0;
  double normr = 0.0;
};

namespace polyfit_detail {
// The source line that the size error names.
constexpr int kSizeLine = 72;
}  // namespace polyfit_detail

// Fits a polynomial of `degree` to the points (x(i), y(i)) and writes its degree + 1
// coefficients, highest power first, into p (a row vector). With S the error estimate is
// filled; with mu the fit is made in the variable (x - mean) / std and mu = [mean; std] (a
// column). x and y of different lengths raise the size error with nothing touched; a negative
// solve status raises "polyfit :: argument error in mldivide info = <status>\n". A fit with
// fewer points than coefficients, or an exactly singular system, writes one warning to standard
// error and still returns the coefficients the solve left.
template <class X, class Y>
engine::KelvoVector<double>& polyfit(const X& x, const Y& y, int degree,
                                     engine::KelvoVector<double>& p, PolyfitStats* S = nullptr,
                                     engine::KelvoVector<double>* mu = nullptr) {
  using Matrix = Container::KelvoMatrix<double>;
  if (x.size() != y.size()) {
    KelvoErrorAt("kelvo::polyfit:XYSizeMismatch X and Y vectors must be the same size.",
                 polyfit_detail::kSizeLine, __FILE__);
  }
  const int m = x.size();
  const int cols = degree + 1;
  std::vector<double> xh(x.data(), x.data() + m);
  const std::vector<double> yv(y.data(), y.data() + m);
  if (mu != nullptr) {
    double mean = 0.0;
    double sd = 1.0;
    if (m >= 2) {
      double sum = 0.0;
      double squares = 0.0;
      for (double v : xh) {
        sum += v;
        squares += v * v;
      }
      double variance = (squares - sum * sum / m) / std::max(m - 1, 1);
      if (variance < 0.0) variance = 0.0;
      sd = std::sqrt(variance);
      double total = 0.0;
      for (double v : xh) total += v;
      mean = total / m;
    } else if (m == 1) {
      mean = xh[0];
    }
    mu->resize(2);
    mu->setcol(true);
    mu->setchar(false);
    (*mu)[0] = mean;
    (*mu)[1] = sd;
    for (double& v : xh) v = (v - mean) / sd;
  }
  Matrix V(m, cols, 0.0);
  for (int i = 0; i < m; ++i) V(i, cols - 1) = 1.0;
  for (int j = cols - 2; j >= 0; --j) {
    for (int i = 0; i < m; ++i) V(i, j) = xh[static_cast<std::size_t>(i)] * V(i, j + 1);
  }
  Matrix Q;
  Matrix R;
  qr(V, Q, &R, false);
  transposeInPlace(Q);
  Matrix b(Q.nrows(), 1, 0.0);
  for (int k = 0; k < Q.ncols(); ++k) {
    for (int i = 0; i < Q.nrows(); ++i) b(i, 0) += Q(i, k) * yv[static_cast<std::size_t>(k)];
  }
  const int status = mldivide(R, b, p);
  if (status < 0) {
    KelvoError("polyfit :: argument error in mldivide info = " + std::to_string(status) + "\n");
  }
  if (R.ncols() > R.nrows()) {
    warning("polyfit:: PolyNotUnique Polynomial is not unique; degree >= number of data points.");
  } else if (status > 0) {
    if (mu != nullptr) {
      warning(
          "polyfit:RepeatedPoints Polynomial is badly conditioned. Add points with distinct X\n "
          "values or reduce the degree of the polynomial.");
    } else {
      warning(
          "polyfit:RepeatedPointsOrRescale Polynomial is badly conditioned. Add points with "
          "distinct X\n values, reduce the degree of the polynomial, or try centering\n");
    }
  }
  if (S != nullptr) {
    S->R = R;
    S->df = std::max(0, y.size() - cols);
    double squares = 0.0;
    for (int i = 0; i < m; ++i) {
      double fitted = 0.0;
      for (int j = 0; j < cols && j < p.size(); ++j) fitted += V(i, j) * p[j];
      const double residual = yv[static_cast<std::size_t>(i)] - fitted;
      squares += residual * residual;
    }
    S->normr = std::sqrt(squares);
  }
  p.setcol(false);
  return p;
}

}  // namespace kelvo

#endif  // KELVO_POLYFUN_KELVO_POLYFIT_H
