// The model's pseudo-inverse and the single-precision SVD inverse against a long-double
// Gauss-Jordan inverse, and the pseudo-inverse of singular matrices against closed forms.
#include "engine/filters/vconv/pseudo_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_fun_float.h"

namespace {

using trv_2_99_115::pseudoInverse;
using Matrix = kelvo::KelvoMatrix<float>;
using LongMatrix = std::vector<std::vector<long double>>;

// Compared with the whole captured stderr, so the blank before the last line break counts and a
// second warning would fail. pseudoInverse prints this text although it names inv().
const std::string kPinvWarning =
    "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be inaccurate \n";

// Gauss-Jordan elimination with partial pivoting in long double.
LongMatrix gaussJordanInverse(const Matrix& a) {
  // Works on the n x 2n matrix [a | I]: once the left half has become the identity, the right half
  // is the inverse. The input has to be regular, since a zero pivot is not caught.
  const int n = a.nrows();
  LongMatrix m(n, std::vector<long double>(2 * n, 0.0L));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i][j] = a(i, j);
    m[i][n + i] = 1.0L;
  }
  for (int c = 0; c < n; ++c) {
    // The row with the largest entry in the column becomes the pivot row, which keeps the
    // multipliers at most 1 in size for the rows still to be reduced and so limits rounding
    // growth.
    int p = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    }
    std::swap(m[p], m[c]);
    // The pivot is copied because the next loop overwrites m[c][c] with 1; dividing by the element
    // itself would leave the rest of the row unscaled. The factor f below is copied for the same
    // reason, as its element turns to 0 halfway through the row.
    const long double d = m[c][c];
    for (long double& v : m[c]) v /= d;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const long double f = m[r][c];
      for (int j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
    }
  }
  LongMatrix inv(n, std::vector<long double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) inv[i][j] = m[i][n + j];
  }
  return inv;
}

// Largest element difference relative to the largest element of `want`.
double relativeError(const Matrix& got, const LongMatrix& want) {
  // The loops take their bounds from `got`, so its shape has to be checked or known beforehand. A
  // `want` of zeros would give 0 / 0, which is why the zero matrix is compared element by element.
  long double top = 0.0L;
  long double diff = 0.0L;
  for (int i = 0; i < got.nrows(); ++i) {
    for (int j = 0; j < got.ncols(); ++j) {
      top = std::max(top, std::fabs(want[i][j]));
      diff = std::max(diff, std::fabs(static_cast<long double>(got(i, j)) - want[i][j]));
    }
  }
  return static_cast<double>(diff / top);
}

TEST(PseudoInverse, RegularMatricesMatchAGaussJordanInverseAsTheSvdInverseDoes) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(n);
    Matrix a(n, n, 0.0f);
    for (int k = 0; k < n * n; ++k) a.data()[k] = u(gen);
    for (int i = 0; i < n; ++i) a(i, i) += 1.5f;  // condition number of a few units
    const LongMatrix want = gaussJordanInverse(a);
    Matrix pinv;
    Matrix inv;
    // One capture spans both inversions, so neither may print the singularity warning for a
    // regular matrix. It has to be ended before the next size starts a new one.
    testing::internal::CaptureStderr();
    pseudoInverse(pinv, a);
    kelvo::matrix_fun::inv(inv, a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(relativeError(pinv, want), 2e-6 * n);
    EXPECT_LT(relativeError(inv, want), 2e-6 * n);
  }
}

TEST(PseudoInverse, SingularMatricesGetTheirMoorePenroseInverseAndTheWarning) {
  // a b' (rank 1) has the pseudo-inverse b a' / (|a|^2 |b|^2); diag(2, 0, 5) has diag(0.5, 0,
  // 0.2); the zero matrix has zero.
  const std::vector<float> a{1.0f, -2.0f, 2.0f};
  const std::vector<float> b{3.0f, 0.0f, 4.0f};
  Matrix outer(3, 3, 0.0f);
  LongMatrix outerPinv(3, std::vector<long double>(3));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      outer(i, j) = a[i] * b[j];
      // The indices of a and b are exchanged against the line above because the pseudo-inverse is
      // built from b a'. With |a|^2 = 9 and |b|^2 = 25, the entry (0, 1) is 3 * -2 / 225, about
      // -0.0267.
      outerPinv[i][j] = static_cast<long double>(b[i]) * a[j] / (9.0L * 25.0L);
    }
  }
  Matrix diag(3, 3, 0.0f);
  diag(0, 0) = 2.0f;
  diag(2, 2) = 5.0f;
  LongMatrix diagPinv(3, std::vector<long double>(3, 0.0L));
  diagPinv[0][0] = 0.5L;
  diagPinv[2][2] = 0.2L;
  const struct {
    const char* name;
    Matrix m;
    LongMatrix want;
  } cases[] = {{"outer product", outer, outerPinv}, {"diagonal with a zero", diag, diagPinv}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix result;
    testing::internal::CaptureStderr();
    pseudoInverse(result, c.m);
    // Singularity is not refused: the warning goes to stderr and the result is still delivered.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kPinvWarning);
    ASSERT_EQ(result.nrows(), 3);
    ASSERT_EQ(result.ncols(), 3);
    EXPECT_LT(relativeError(result, c.want), 1e-5);
  }
  Matrix zero(2, 2, 0.0f);
  Matrix result;
  testing::internal::CaptureStderr();
  pseudoInverse(result, zero);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kPinvWarning);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(result.data()[k], 0.0f);
}

TEST(PseudoInverse, EmptyAndNonSquareMatricesAreRefusedLeavingTheResult) {
  // Holds a recognisable 3 that has to survive both refusals, which share this one result.
  Matrix result(1, 1, 3.0f);
  const auto text = [&](const Matrix& m) {
    try {
      pseudoInverse(result, m);
    } catch (const kelvo::error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The empty matrix is 0 x 1 and so not square either, yet it gets the message about an empty
  // vector: emptiness is met before the shape check.
  EXPECT_EQ(text(Matrix()), "kelvo error: min/max_elem called for empty vector \n");
  EXPECT_EQ(text(Matrix(2, 3, 1.0f)), "kelvo error: pinv():: matrix is not square (2 x 3)\n");
  EXPECT_EQ(result(0, 0), 3.0f);
}

}  // namespace
