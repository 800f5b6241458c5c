// Matrix functions: singular value decomposition and the inverse built on it.
#ifndef KELVO_KELVO_MATRIX_FUN_H
#define KELVO_KELVO_MATRIX_FUN_H

#include <algorithm>
#include <cstdio>
#include <string>

#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_lapack.h"
#include "kelvo/kelvo_matrix.h"

namespace kelvo {
namespace matrix_fun {

// A = U * diag(S) * V', with A (m x n) left untouched: U must be m x m, V n x n and S hold
// min(m, n) elements (checked in the order U, V, S before anything is computed). V receives the
// transpose of the right singular vectors: row k of V is the k-th right singular vector.
// Returns LAPACK's status.
template <class T, template <class, class> class MT, template <class, class> class MU,
          template <class, class> class VS, class Tag>
int svd(const MT<T, Tag>& A, MU<T, Tag>& U, VS<T, Tag>& S, MU<T, Tag>& V) {
  MT<T, Tag> work(A.nrows(), A.ncols(), T());
  work = A;
  if (U.ncols() != U.nrows() || U.nrows() != A.nrows()) {
    KelvoError(
        "svd:: Output matrix U dimension mismatch, has to be square with number of rows equal to "
        "A\n");
  }
  if (V.ncols() != V.nrows() || V.ncols() != A.ncols()) {
    KelvoError(
        "svd:: Output matrix V dimension mismatch, has to be square with number of cols equal to "
        "A\n");
  }
  if (S.size() != std::min(A.ncols(), A.nrows())) {
    KelvoError(
        "svd:: Output Vector S dimension mismatch, has to have size of min(A.rows,A.cols)\n");
  }
  return kelvo_lapack::gesvd('A', 'A', work, S, U, V);
}

// The inverse of the square matrix A from its singular value decomposition, accumulated as n
// rank-one terms from the largest singular value on. Singular values at or below
// tol = 2^-52 * max(n * smax, 1) make the result unreliable: a warning is written to the
// standard error stream and the result is still returned. A decomposition that did not converge
// is warned about too; a non-square matrix fails with the V message of svd.
template <class T, template <class, class> class MT, class Tag>
MT<T, Tag> inv(const MT<T, Tag>& A) {
  const int n = A.nrows();
  MT<T, Tag> result(A.nrows(), A.ncols(), T());
  MT<T, Tag> U(n, n, T());
  MT<T, Tag> VT(n, n, T());
  Container::KelvoVector<T, Tag> S(n, T(), true, false);
  const int info = svd(A, U, S, VT);
  if (info < 0) KelvoError("inv():: illegal argument " + std::to_string(-info) + " in svd\n");
  if (info > 0) {
    std::fputs("Warning: inv():: singular value decomposition did not converge.\n", stderr);
  }
  const T smax = basic_ops::max(S);
  const T tol = 2.220446049250313e-16 * std::max(static_cast<T>(n) * smax, T(1.0));
  int rank = 0;
  for (int o = 0; o < n; ++o) {
    if (S[o] > tol) ++rank;
  }
  if (rank < n) {
    std::fputs(
        "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be "
        "inaccurate \n",
        stderr);
  }
  for (int o = 0; o < n; ++o) S[o] = 1.0 / S[o];
  MT<T, Tag> term(n, n, T());
  for (int o = 0; o < n; ++o) {
    for (int j = 0; j < n; ++j) U(j, o) = U(j, o) * S[o];
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) term(i, j) = 0.0 + U(j, o) * VT(o, i);
    }
    result = result + term;
  }
  return result;
}

}  // namespace matrix_fun
}  // namespace kelvo

#endif  // KELVO_KELVO_MATRIX_FUN_H
