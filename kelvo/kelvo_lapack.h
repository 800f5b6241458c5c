// The LAPACK binding of the matrix functions.
#ifndef KELVO_KELVO_LAPACK_H
#define KELVO_KELVO_LAPACK_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kelvo/kelvo_error.h"

// LAPACK's singular value decomposition. The two character arguments are followed by their
// hidden length arguments, as the Fortran calling convention passes them.
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);

namespace kelvo_lapack {

namespace detail {

// Sets a square matrix to the identity.
template <class M>
void set_identity(M& a) {
  for (int j = 0; j < a.ncols(); ++j) {
    for (int i = 0; i < a.nrows(); ++i) a(i, j) = (i == j) ? 1.0 : 0.0;
  }
}

inline bool computes_all(char job) {
  return job == 'A' || job == 'a';
}
inline bool computes_some(char job) {
  return job == 'S' || job == 's';
}

}  // namespace detail

// Singular value decomposition of A (overwritten) into S, U and VT (the transpose of V), all
// sized by the caller; returns LAPACK's INFO unchanged (0: success, > 0: no convergence).
// The outputs that the jobs ask for must have room for what LAPACK writes; this is checked, so
// LAPACK never writes outside them. A matrix without rows or columns is not handed to LAPACK
// (reference LAPACK would stop the process over its leading dimension): S stays empty and the
// requested square factors are set to the identity.
template <class MA, class VS, class MU, class MVT>
int gesvd(char jobu, char jobvt, MA& A, VS& S, MU& U, MVT& VT) {
  const int m = A.nrows();
  const int n = A.ncols();
  const int mn = std::min(m, n);
  if (S.size() < mn) kelvo::KelvoError("gesvd:: output vector S is too small\n");
  if ((detail::computes_all(jobu) && (U.nrows() < m || U.ncols() < m)) ||
      (detail::computes_some(jobu) && (U.nrows() < m || U.ncols() < mn))) {
    kelvo::KelvoError("gesvd:: output matrix U is too small\n");
  }
  if ((detail::computes_all(jobvt) && (VT.nrows() < n || VT.ncols() < n)) ||
      (detail::computes_some(jobvt) && (VT.nrows() < mn || VT.ncols() < n))) {
    kelvo::KelvoError("gesvd:: output matrix VT is too small\n");
  }
  if (m == 0 || n == 0) {
    if (detail::computes_all(jobu)) detail::set_identity(U);
    if (detail::computes_all(jobvt)) detail::set_identity(VT);
    return 0;
  }
  const int lda = A.ld();
  const int ldu = std::max(U.ld(), 1);
  const int ldvt = std::max(VT.ld(), 1);
  const int lwork = std::max(3 * mn + std::max(m, n), 5 * mn);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  dgesvd_(&jobu, &jobvt, &m, &n, A.data(), &lda, S.data(), U.data(), &ldu, VT.data(), &ldvt,
          work.data(), &lwork, &info, 1, 1);
  return info;
}

}  // namespace kelvo_lapack

#endif  // KELVO_KELVO_LAPACK_H
