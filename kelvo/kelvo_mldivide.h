// Left division A \ B: the LU solve (LAPACK dgesv_) for a square A, the minimum-norm
// least-squares solve through the singular value decomposition (dgelss_) for any other shape.
// The choice is made by shape alone.
#ifndef KELVO_KELVO_MLDIVIDE_H
#define KELVO_KELVO_MLDIVIDE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_lapack_solve.h"
#include "kelvo/kelvo_matrix.h"

namespace kelvo {

namespace mldivide_detail {

// The solve on copies: a is M x N (leading dimension M), b holds `nrhs` columns of M values.
// X receives the solution as described at the two public forms. LAPACK is not called with arguments
// that it would refuse (reference LAPACK stops the process then): their status is returned as
// LAPACK would report it.
inline int solve(std::vector<double>& a, int M, int N, std::vector<double>& b, int nrhs,
                 engine::KelvoVector<double>& X) {
  if (M == N) {
    if (N < 1 || M < 1) return -4;  // LDA = 0 is below max(1, N)
    std::vector<int> pivots(static_cast<std::size_t>(N), 0);
    int info = 0;
    dgesv_(&N, &nrhs, a.data(), &M, pivots.data(), b.data(), &N, &info);
    if (M > 1 && nrhs > 1) {
      X.errout("adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)",
               "\n");
    }
    X.resize(M, nrhs);
    std::copy(b.begin(), b.end(), X.data());
    return info;
  }
  const int ldb = std::max(M, N);
  X.resize(ldb, nrhs);  // refuses ldb > 1 together with nrhs > 1
  for (int c = 0; c < nrhs; ++c) {
    std::copy(b.begin() + static_cast<std::ptrdiff_t>(c) * M,
              b.begin() + static_cast<std::ptrdiff_t>(c + 1) * M,
              X.data() + static_cast<std::ptrdiff_t>(c) * ldb);
  }
  int info = 0;
  if (M < 1) {
    info = -5;  // LDA = M = 0 is below max(1, M)
  } else {
    const double rcond = M * 2.220446049250313e-16;
    const int mn = std::min(M, N);
    std::vector<double> singular(static_cast<std::size_t>(std::max(1, mn)));
    // 5 max(M, N) doubles, raised where LAPACK's own minimum is larger (many right-hand sides),
    // so that it never refuses the workspace.
    const int lwork =
        std::max(5 * ldb, std::max(1, 3 * mn + std::max(std::max(2 * mn, ldb), nrhs)));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    int rank = 0;
    dgelss_(&M, &N, &nrhs, a.data(), &M, X.data(), &ldb, singular.data(), &rcond, &rank,
            work.data(), &lwork, &info);
  }
  X.resize(N);
  return info;
}

}  // namespace mldivide_detail

// Solves A X = B for a matrix B of nrhs columns and returns the status instead of raising it:
// 0 solved; -100 B's row count differs from A's (nothing solved); another negative value: the
// argument LAPACK refused; positive: an exactly zero pivot of the LU factor (square A, X then
// holds B unsolved) or an SVD that did not converge. A and B are not changed.
// Square A: X takes B's elements; a B of several rows and several columns is refused with the
// orientation error. Other shapes: X is sized max(M, N) x nrhs through the vector's 2-D resize
// (refused for several right-hand sides), solved in place and cut to N elements.
inline int mldivide(const Container::KelvoMatrix<double>& A,
                    const Container::KelvoMatrix<double>& B, engine::KelvoVector<double>& X) {
  const int M = A.nrows();
  const int N = A.ncols();
  if (B.nrows() != M) return -100;
  std::vector<double> a(A.data(),
                        A.data() + static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
  std::vector<double> b(B.data(), B.data() + static_cast<std::size_t>(B.nrows()) *
                                                 static_cast<std::size_t>(B.ncols()));
  return mldivide_detail::solve(a, M, N, b, B.ncols(), X);
}

// A \ B for a right-hand side held in a vector (a column is p x 1, a row 1 x p). Raises
// "mldivide :: argument error in mldivide info = <info>\n" for a negative status (-100 when
// B's row count differs from A's) and "mldivide :: solution is badly conditioned \n" for a
// positive one.
inline engine::KelvoVector<double> mldivide(const Container::KelvoMatrix<double>& A,
                                            const engine::KelvoVector<double>& B) {
  const int M = A.nrows();
  const int N = A.ncols();
  const int brows = B.iscol() ? B.size() : 1;
  const int nrhs = B.iscol() ? 1 : B.size();
  engine::KelvoVector<double> X;
  int info = -100;
  if (brows == M) {
    std::vector<double> a(A.data(),
                          A.data() + static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
    std::vector<double> b(B.data(), B.data() + B.size());
    info = mldivide_detail::solve(a, M, N, b, nrhs, X);
  }
  if (info < 0) {
    KelvoError("mldivide :: argument error in mldivide info = " + std::to_string(info) + "\n");
  }
  if (info > 0) KelvoError("mldivide :: solution is badly conditioned \n");
  return X;
}

}  // namespace kelvo

#endif  // KELVO_KELVO_MLDIVIDE_H
