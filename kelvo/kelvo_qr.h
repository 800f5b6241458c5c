// QR factorisation with Householder reflections: economy or full form, or, without R, the
// compact result of LAPACK's dgeqrf_.
#ifndef KELVO_KELVO_QR_H
#define KELVO_KELVO_QR_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_lapack_solve.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_ops.h"

namespace kelvo {

namespace qr_detail {

// The source lines that the two LAPACK failures name.
constexpr int kExplicitQLine = 389;
constexpr int kCompactLine = 482;

using Matrix = Container::KelvoMatrix<double>;

// The library's own Householder loop on W (a copy of A). Every nonzero column is reflected,
// also one that is already zero below the diagonal; R(k, k) = -r, r the column's remaining norm
// with the sign of the pivot.
inline void householder(Matrix& W, Matrix& Q, Matrix& R) {
  const int m = W.nrows();
  const int n = W.ncols();
  for (int k = 0; k < n; ++k) {
    double r = 0.0;
    if (k < m) {
      for (int i = k; i < m; ++i) r = std::sqrt(r * r + W(i, k) * W(i, k));
    }
    if (r != 0.0) {
      if (W(k, k) < 0.0) r = -r;
      for (int i = k; i < m; ++i) W(i, k) /= r;
      W(k, k) += 1.0;
      for (int j = k + 1; j < n; ++j) {
        double s = 0.0;
        for (int i = k; i < m; ++i) s += W(i, k) * W(i, j);
        s = -s / W(k, k);
        for (int i = k; i < m; ++i) W(i, j) += s * W(i, k);
      }
    }
    if (k < R.nrows()) R(k, k) = -r;
  }
  for (int j = 0; j < R.ncols(); ++j) {
    for (int i = 0; i < R.nrows(); ++i) {
      if (j > i) R(i, j) = W(i, j);
      if (j < i) R(i, j) = 0.0;
    }
  }
  // Columns beyond A's count exist only for an m x 0 matrix in full form; they are given the
  // identity's columns.
  for (int j = n; j < Q.ncols(); ++j) {
    for (int i = 0; i < Q.nrows(); ++i) Q(i, j) = (i == j) ? 1.0 : 0.0;
  }
  for (int k = n - 1; k >= 0; --k) {
    if (k < Q.ncols()) {
      for (int i = 0; i < Q.nrows(); ++i) Q(i, k) = 0.0;
      if (k < Q.nrows()) Q(k, k) = 1.0;
    }
    if (k >= m || W(k, k) == 0.0) continue;
    for (int j = k; j < n && j < Q.ncols(); ++j) {
      double s = 0.0;
      for (int i = k; i < m; ++i) s += W(i, k) * Q(i, j);
      s = -s / W(k, k);
      for (int i = k; i < m; ++i) Q(i, j) += s * W(i, k);
    }
  }
}

// dgeqrf_ on W with a workspace of n * n doubles; the scales go to tau.
inline int geqrf(Matrix& W, std::vector<double>& tau) {
  const int m = W.nrows();
  const int n = W.ncols();
  const int lda = std::max(W.ld(), 1);
  const int lwork = std::max(n * n, 1);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  dgeqrf_(&m, &n, W.data(), &lda, tau.data(), work.data(), &lwork, &info);
  return info;
}

}  // namespace qr_detail

// Factors A (m x n, not changed) into Q and R with Q R = A up to rounding:
//   R given, full false: Q m x min(m, n), R min(m, n) x n (the economy form);
//   R given, full true:  Q m x m, R m x n (LAPACK and explicit reflectors for a tall A);
//   R null:              Q m x n receives dgeqrf_'s compact factorisation (R on and above the
//                        diagonal, the Householder vectors below it).
// A LAPACK failure raises kelvo::error "qr:: geqrf routine failed !" with its source line.
inline Container::KelvoMatrix<double>& qr(const Container::KelvoMatrix<double>& A,
                                          Container::KelvoMatrix<double>& Q,
                                          Container::KelvoMatrix<double>* R, bool full) {
  using qr_detail::Matrix;
  const int m = A.nrows();
  const int n = A.ncols();
  Matrix W(m, n, 0.0);
  std::copy(A.data(), A.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(n),
            W.data());
  if (R == nullptr) {
    if (static_cast<long long>(m) * n == 0) {
      flatResize(Q, m, n);
      return Q;
    }
    std::vector<double> tau(static_cast<std::size_t>(std::max(1, std::min(m, n))), 0.0);
    if (qr_detail::geqrf(W, tau) != 0) {
      KelvoErrorAt("qr:: geqrf routine failed !", qr_detail::kCompactLine, __FILE__);
    }
    flatResize(Q, m, n);
    std::copy(W.data(), W.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(n),
              Q.data());
    return Q;
  }
  const int qcols = full ? m : std::min(m, n);
  const int rrows = full ? m : std::min(m, n);
  flatResize(Q, m, qcols);
  flatResize(*R, rrows, n);
  std::fill(R->data(), R->data() + static_cast<std::size_t>(rrows) * static_cast<std::size_t>(n),
            0.0);
  if (!(full && m > n && n > 0)) {
    qr_detail::householder(W, Q, *R);
    return Q;
  }
  std::vector<double> tau(static_cast<std::size_t>(n), 0.0);
  if (qr_detail::geqrf(W, tau) != 0) {
    KelvoErrorAt("qr:: geqrf routine failed !", qr_detail::kExplicitQLine, __FILE__);
  }
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) Q(i, j) = (i == j) ? 1.0 : 0.0;
  }
  std::vector<double> v(static_cast<std::size_t>(m));
  std::vector<double> u(static_cast<std::size_t>(m));
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < m; ++r)
      v[static_cast<std::size_t>(r)] = r < i ? 0.0 : (r == i ? 1.0 : W(r, i));
    // Q (I - tau v v') = Q - tau (Q v) v'
    for (int r = 0; r < m; ++r) {
      double s = 0.0;
      for (int c = 0; c < m; ++c) s += Q(r, c) * v[static_cast<std::size_t>(c)];
      u[static_cast<std::size_t>(r)] = s;
    }
    const double t = tau[static_cast<std::size_t>(i)];
    for (int c = 0; c < m; ++c) {
      for (int r = 0; r < m; ++r)
        Q(r, c) -= t * u[static_cast<std::size_t>(r)] * v[static_cast<std::size_t>(c)];
    }
    for (int r = 0; r <= i; ++r) (*R)(r, i) = W(r, i);
  }
  return Q;
}

}  // namespace kelvo

#endif  // KELVO_KELVO_QR_H
