// The single-precision matrix inverse, through LAPACK's sgesvd_. It stands beside the generic
// inverse of kelvo_matrix_fun.h (which decomposes in double precision) and is chosen for float
// matrices, whose users (the conversion model of the voice-conversion filter) compute, decompose
// and test the rank in single precision throughout.
#ifndef KELVO_KELVO_MATRIX_FUN_FLOAT_H
#define KELVO_KELVO_MATRIX_FUN_FLOAT_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_fun.h"

// LAPACK's single-precision singular value decomposition; the hidden lengths of the two
// character arguments follow the others.
extern "C" void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
                        const int* lda, float* s, float* u, const int* ldu, float* vt,
                        const int* ldvt, float* work, const int* lwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);

namespace kelvo {
namespace matrix_fun {

// result = A^-1 = V * diag(1/s) * U' summed over every singular value, the small ones included.
// The rank test only decides the warning: singular values not above
// t = 2^-23 * max(n * smax, 1) (single precision) count as lost; when fewer than n remain, the
// flag is set (when `singular` is given) or "Warning: inv():: Matrix is close to singular or
// badly scaled.\nResults may be inaccurate \n" goes to the standard error stream (otherwise).
// A zero singular value gives infinite elements, returned as they are. A matrix without rows or
// columns is refused with "min/max_elem called for empty vector \n", a non-square one with its
// shape; result is untouched then. result may be A itself.
inline KelvoMatrix<float>& inv(KelvoMatrix<float>& result, const KelvoMatrix<float>& A,
                               bool* singular = nullptr) {
  const int m = A.nrows();
  const int n = A.ncols();
  if (m == 0 || n == 0) KelvoError("min/max_elem called for empty vector \n");
  if (m != n) {
    KelvoError("inv():: matrix is not square (" + std::to_string(m) + " x " + std::to_string(n) +
               ")\n");
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<float> work_a(A.data(), A.data() + nn * nn);
  std::vector<float> u(nn * nn);
  std::vector<float> vt(nn * nn);
  std::vector<float> s(nn);
  const int lwork = std::max(3 * n + n, 5 * n);
  std::vector<float> work(static_cast<std::size_t>(lwork));
  const char job = 'A';
  int info = 0;
  sgesvd_(&job, &job, &m, &n, work_a.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(),
          &lwork, &info, 1, 1);
  if (info < 0) KelvoError("inv():: illegal argument " + std::to_string(-info) + " in svd\n");
  if (info > 0) {
    std::fputs("Warning: inv():: singular value decomposition did not converge.\n", stderr);
  }

  const float smax = *std::max_element(s.begin(), s.end());
  const float tol = 1.1920929e-7f * std::max(static_cast<float>(n) * smax, 1.0f);
  int rank = 0;
  for (float v : s) {
    if (v > tol) ++rank;
  }
  if (singular != nullptr) {
    *singular = rank < n;
  } else if (rank < n) {
    std::fputs(
        "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be "
        "inaccurate \n",
        stderr);
  }

  // Element (i, j) of the result is the sum over k of (1/s_k) * V(i, k) * U(j, k), where
  // V(i, k) = VT(k, i).
  std::vector<float> sum(nn * nn, 0.0f);
  for (std::size_t k = 0; k < nn; ++k) {
    const float r = 1.0f / s[k];
    for (std::size_t j = 0; j < nn; ++j) {
      const float ujk = u[j + k * nn];
      for (std::size_t i = 0; i < nn; ++i) sum[i + j * nn] += r * vt[k + i * nn] * ujk;
    }
  }
  result.resize(m, n);
  std::copy(sum.begin(), sum.end(), result.data());
  return result;
}

// The same inverse as a new matrix, with the warning on the standard error stream.
inline KelvoMatrix<float> inv(const KelvoMatrix<float>& A) {
  KelvoMatrix<float> result;
  inv(result, A);
  return result;
}

}  // namespace matrix_fun
}  // namespace kelvo

#endif  // KELVO_KELVO_MATRIX_FUN_FLOAT_H
