#include "engine/filters/vconv/cholesky.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/filters/vconv/matrix_shape.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void notPositiveDefinite() {
  kelvo::KelvoError("cholesky:: matrix is not positive definite");
}

}  // namespace

void cholesky(const kelvo::KelvoMatrix<float>& A, kelvo::KelvoMatrix<float>& R) {
  const int n = A.ncols();
  if (A.nrows() != n) {
    kelvo::KelvoError("cholesky:: matrix is not square (" + std::to_string(A.nrows()) + " x " +
                      std::to_string(n) + ")\n");
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  // U and V column-major n x n, D the pivots; all below-diagonal entries stay 0.
  std::vector<float> U(nn * nn, 0.0f);
  std::vector<float> V(nn * nn, 0.0f);
  std::vector<float> D(nn, 0.0f);
  auto u = [&](int i, int j) -> float& { return U[i + j * nn]; };
  auto v = [&](int i, int j) -> float& { return V[i + j * nn]; };
  auto a = [&](int i, int j) { return A(i, j); };

  if (n > 0) {
    D[0] = a(0, 0);
    u(0, 0) = 1.0f;
    v(0, 0) = 1.0f;
    if (!(D[0] > 0.0f)) notPositiveDefinite();
  }
  if (n > 1) {
    u(0, 1) = a(0, 1) / D[0];
    u(1, 1) = 1.0f;
    v(0, 1) = -u(0, 1);
    v(1, 1) = 1.0f;
    D[1] = a(1, 1) - u(0, 1) * u(0, 1) * D[0];
    if (!(D[1] > 0.0f)) notPositiveDefinite();
  }
  for (int k = 2; k < n; ++k) {
    u(k, k) = 1.0f;
    v(k, k) = 1.0f;
    for (int r = k - 1; r >= 0; --r) {
      float s = 0.0f;
      for (int j = 0; j < r; ++j) s += a(j, k) * v(j, r);
      u(r, k) = (s + a(r, k)) / D[r];
      float w = -u(r, k);
      for (int j = r + 1; j < k; ++j) w -= u(j, k) * v(r, j);
      v(r, k) = w;
    }
    float d = a(k, k);
    for (int j = 0; j < k; ++j) d -= u(j, k) * D[j] * u(j, k);
    D[k] = d;
    if (!(D[k] > 0.0f)) notPositiveDefinite();
  }

  resize(R, n, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) R(i, j) = i <= j ? std::sqrt(D[i]) * u(i, j) : 0.0f;
  }
}

}  // namespace trv_2_99_115
