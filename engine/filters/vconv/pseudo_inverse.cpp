/*
 * Inverts a square matrix by having LAPACK split it into U * diag(s) * V' and summing the
 * reciprocal terms whose singular value clears a tolerance. The sum is built in a local buffer and
 * copied out at the end, so the output may share storage with the input and is unchanged when a
 * check throws.
 */
#include "engine/filters/vconv/pseudo_inverse.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix_fun_float.h"

namespace trv_2_99_115 {

void pseudoInverse(kelvo::KelvoMatrix<float>& result, const kelvo::KelvoMatrix<float>& A) {
  const int m = A.nrows();
  const int n = A.ncols();
  if (m == 0 || n == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  if (m != n) {
    kelvo::KelvoError("pinv():: matrix is not square (" + std::to_string(m) + " x " +
                      std::to_string(n) + ")\n");
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  // sgesvd_ overwrites the matrix it is given, so it works on a copy.
  std::vector<float> work_a(A.data(), A.data() + nn * nn);
  std::vector<float> u(nn * nn);
  std::vector<float> vt(nn * nn);
  std::vector<float> s(nn);
  // LAPACK's minimum workspace for a square matrix, max(3n + n, 5n).
  const int lwork = std::max(4 * n, 5 * n);
  std::vector<float> work(static_cast<std::size_t>(lwork));
  const char job = 'A';
  int info = 0;
  sgesvd_(&job, &job, &m, &n, work_a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(),
          &lwork, &info, 1, 1);
  if (info < 0)
    kelvo::KelvoError("pinv():: illegal argument " + std::to_string(-info) + " in svd\n");
  if (info > 0) {
    std::fputs("Warning: pinv():: singular value decomposition did not converge.\n", stderr);
  }

  const float smax = *std::max_element(s.begin(), s.end());
  // With n = 2 and smax = 10 the limit is about 2.4e-6. Once n * smax falls below 1 it stays at
  // about 1.2e-7, so a matrix with tinier singular values gives all zeros.
  const float tol = 1.1920929e-7f * std::max(static_cast<float>(n) * smax, 1.0f);
  bool dropped = false;
  std::vector<float> sum(nn * nn, 0.0f);
  for (std::size_t k = 0; k < nn; ++k) {
    // NaN singular values (a matrix holding NaN) are not above the tolerance either.
    if (!(s[k] > tol)) {
      dropped = true;
      continue;
    }
    const float r = 1.0f / s[k];
    for (std::size_t j = 0; j < nn; ++j) {
      const float ujk = u[j + k * nn];
      // vt holds V' by columns, so V(i, k) is found at k + i * nn.
      for (std::size_t i = 0; i < nn; ++i) sum[i + j * nn] += r * vt[k + i * nn] * ujk;
    }
  }
  if (dropped) {
    std::fputs(
        "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be "
        "inaccurate \n",
        stderr);
  }
  result.resize(m, n);
  std::copy(sum.begin(), sum.end(), result.data());
}

}  // namespace trv_2_99_115
