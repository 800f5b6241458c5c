// Helpers of the voice-conversion tests: random covariances and long-double oracles.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_matrix.h"

namespace vconv_test {

using Matrix = kelvo::KelvoMatrix<float>;
using LMatrix = std::vector<std::vector<long double>>;

// A random symmetric positive-definite d x d float matrix B B' / d + shift I (B uniform in
// [-1, 1]), exactly symmetric.
inline Matrix randomSpd(std::mt19937& gen, int d, float shift = 0.5f) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(d) * d);
  for (double& x : b) x = u(gen);
  Matrix s(d, d, 0.0f);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (int k = 0; k < d; ++k) sum += b[i * d + k] * b[j * d + k];
      const float v = static_cast<float>(sum / d + (i == j ? shift : 0.0));
      s(i, j) = v;
      s(j, i) = v;
    }
  }
  return s;
}

inline LMatrix toLong(const Matrix& m) {
  LMatrix l(m.nrows(), std::vector<long double>(m.ncols()));
  for (int i = 0; i < m.nrows(); ++i) {
    for (int j = 0; j < m.ncols(); ++j) l[i][j] = m(i, j);
  }
  return l;
}

// The upper Cholesky factor (R' R = a) by the textbook row-by-row formula, in long double.
inline LMatrix choleskyLong(const LMatrix& a) {
  const int n = static_cast<int>(a.size());
  LMatrix r(n, std::vector<long double>(n, 0.0L));
  for (int i = 0; i < n; ++i) {
    long double d = a[i][i];
    for (int k = 0; k < i; ++k) d -= r[k][i] * r[k][i];
    r[i][i] = std::sqrt(d);
    for (int j = i + 1; j < n; ++j) {
      long double s = a[i][j];
      for (int k = 0; k < i; ++k) s -= r[k][i] * r[k][j];
      r[i][j] = s / r[i][i];
    }
  }
  return r;
}

inline LMatrix multiply(const LMatrix& a, const LMatrix& b) {
  const std::size_t n = a.size(), m = b[0].size(), inner = b.size();
  LMatrix c(n, std::vector<long double>(m, 0.0L));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t k = 0; k < inner; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

// a^-1 by Gauss-Jordan elimination with partial pivoting, in long double.
inline LMatrix inverseLong(LMatrix a) {
  const int n = static_cast<int>(a.size());
  LMatrix x(n, std::vector<long double>(n, 0.0L));
  for (int i = 0; i < n; ++i) x[i][i] = 1.0L;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int i = c + 1; i < n; ++i) {
      if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
    }
    std::swap(a[c], a[p]);
    std::swap(x[c], x[p]);
    const long double piv = a[c][c];
    for (int j = 0; j < n; ++j) {
      a[c][j] /= piv;
      x[c][j] /= piv;
    }
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      const long double f = a[i][c];
      for (int j = 0; j < n; ++j) {
        a[i][j] -= f * a[c][j];
        x[i][j] -= f * x[c][j];
      }
    }
  }
  return x;
}

// det a by elimination with partial pivoting, in long double.
inline long double determinantLong(LMatrix a) {
  const int n = static_cast<int>(a.size());
  long double det = 1.0L;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int i = c + 1; i < n; ++i) {
      if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
    }
    if (p != c) {
      std::swap(a[c], a[p]);
      det = -det;
    }
    det *= a[c][c];
    for (int i = c + 1; i < n; ++i) {
      const long double f = a[i][c] / a[c][c];
      for (int j = c; j < n; ++j) a[i][j] -= f * a[c][j];
    }
  }
  return det;
}

// The largest |a(i, j)|.
inline long double maxAbs(const LMatrix& a) {
  long double m = 0.0L;
  for (const auto& row : a) {
    for (long double v : row) m = std::max(m, std::fabs(v));
  }
  return m;
}

}  // namespace vconv_test
