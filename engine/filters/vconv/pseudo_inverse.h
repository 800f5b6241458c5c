#pragma once

#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// The pseudo-inverse of the square float matrix A through its singular value decomposition, in
// single precision: result = V * diag(1/s) * U' summed over the singular values above
// t = 2^-23 * max(n * smax, 1); those at or below t are left out. When any is left out, the
// matrix inverse's warning "Warning: inv():: Matrix is close to singular or badly scaled.\n
// Results may be inaccurate \n" goes to the standard error stream. For a well-conditioned
// matrix this is the inverse; for a singular one the result stays finite (the minimum-norm
// least-squares solution), where the plain inverse would give infinite elements. The model's
// regressions use it so that a degenerate covariance block cannot turn every converted frame
// into NaN. Empty or non-square matrices throw kelvo::error as the inverse does; result is
// untouched then and may be A itself.
void pseudoInverse(kelvo::KelvoMatrix<float>& result, const kelvo::KelvoMatrix<float>& A);

}  // namespace trv_2_99_115
