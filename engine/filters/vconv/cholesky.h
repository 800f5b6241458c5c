#pragma once

#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// The upper Cholesky factor R of the symmetric positive-definite float matrix A (R' * R = A),
// by an elimination A = U' * D * U (U unit upper triangular, D the pivots) that keeps
// V = U^-1 alongside, then R = diag(sqrt(D)) * U. Only the upper triangle and the diagonal of
// A are read. R is reshaped to n x n and every element written, zeros below the diagonal; order
// 1 gives sqrt(a), order 0 an empty 0 x 0 factor.
//
// A matrix that is not square, or whose pivots are not all positive (not positive definite,
// NaN included), throws kelvo::error ("cholesky:: matrix is not square (r x c)\n" or
// "cholesky:: matrix is not positive definite") and leaves R untouched. R may be A itself.
void cholesky(const kelvo::KelvoMatrix<float>& A, kelvo::KelvoMatrix<float>& R);

}  // namespace trv_2_99_115
