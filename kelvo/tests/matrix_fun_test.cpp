// Singular value decomposition and the inverse built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_fun.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoMatrix;
using kelvo::KelvoVector;
using kelvo_test::thrown_text;
namespace mf = kelvo::matrix_fun;
using M = KelvoMatrix<double>;

const std::string kWarning =
    "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be inaccurate \n";
// Together the three messages state what svd demands for an m x n input: U is m x m, V is n x n
// and S has min(m, n) elements. The output shapes have to be right before the call.
const std::string kUMessage =
    "kelvo error: svd:: Output matrix U dimension mismatch, has to be square with number of rows "
    "equal to A\n";
const std::string kVMessage =
    "kelvo error: svd:: Output matrix V dimension mismatch, has to be square with number of cols "
    "equal to A\n";
const std::string kSMessage =
    "kelvo error: svd:: Output Vector S dimension mismatch, has to have size of min(A.rows,A.cols)"
    "\n";

// Spells out the template arguments once for the tests. The outputs follow the input in the order
// U, S, V, and the return value is a status that is 0 on success.
int run_svd(const M& a, M& u, KelvoVector<double>& s, M& v) {
  return mf::svd<double, KelvoMatrix, KelvoMatrix, KelvoVector>(a, u, s, v);
}

M filled(int rows, int cols, double seed) {
  M m(rows, cols, 0.0);
  // Repeatable values between -3 and 5: the same shape and seed give the same matrix. k runs
  // through the storage column by column.
  for (int k = 0; k < rows * cols; ++k) m.data()[k] = std::sin(seed + 1.7 * k) * 3.0 + (k % 3);
  return m;
}

double max_abs(const M& m) {
  double r = 0.0;
  // Starting from 0 makes the result 0 for a matrix without elements.
  for (int k = 0; k < m.nrows() * m.ncols(); ++k) r = std::max(r, std::fabs(m.data()[k]));
  return r;
}

// Q' Q for the columns of q (transposed = false) or Q Q' (rows, transposed = true) must be I.
void expect_orthonormal(const M& q, bool rows, double tol) {
  // The row count serves for both indices, so q has to be square.
  const int n = q.nrows();
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      double dot = 0.0;
      // With rows set, rows a and b are multiplied; otherwise columns a and b. The sum should be 1
      // for a == b and 0 for different indices.
      for (int k = 0; k < n; ++k) dot += rows ? q(a, k) * q(b, k) : q(k, a) * q(k, b);
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, tol) << a << "," << b;
    }
  }
}

TEST(Svd, FactorsReproduceTheMatrix) {
  // Tall, wide and square shapes plus a single row and a single column, so min(rows, cols) is
  // taken from either side.
  const struct { int rows, cols; } shapes[] = {{3, 2}, {2, 3}, {4, 4}, {1, 3}, {5, 1}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
    const M a = filled(s.rows, s.cols, 0.3 * s.rows + s.cols);
    const M before = a;
    M u(s.rows, s.rows, 0.0);
    M v(s.cols, s.cols, 0.0);
    // One singular value for each index up to the smaller dimension: a 3 x 2 matrix has two.
    KelvoVector<double> sv(std::min(s.rows, s.cols), 0.0, true, false);
    ASSERT_EQ(run_svd(a, u, sv, v), 0);
    for (int k = 0; k < s.rows * s.cols; ++k) EXPECT_EQ(a.data()[k], before.data()[k]);
    // Singular values must come in descending order. Writing the bound as k + 1 keeps sv[k + 1] in
    // range and skips the loop for a single value.
    for (int k = 0; k + 1 < sv.size(); ++k) EXPECT_GE(sv[k], sv[k + 1]);
    // The error of the rebuilt matrix scales with its largest element, but the tolerance never
    // drops below 1e-13.
    const double tol = 1e-13 * std::max(1.0, max_abs(a));
    expect_orthonormal(u, false, 1e-13);
    expect_orthonormal(v, true, 1e-13);  // the fourth output holds V': its rows are orthonormal
    // A = U * diag(S) (m x n) * fourth output.
    for (int i = 0; i < s.rows; ++i) {
      for (int j = 0; j < s.cols; ++j) {
        double sum = 0.0;
        // The sum ends at sv.size() because the rest of diag(S) is zero. For 3 x 2 the third
        // column of u contributes nothing.
        for (int k = 0; k < sv.size(); ++k) sum += u(i, k) * sv[k] * v(k, j);
        EXPECT_NEAR(sum, a(i, j), tol) << i << "," << j;
      }
    }
  }
}

// The output checks run in the order U, V, S before anything is computed.
TEST(Svd, OutputShapesAreChecked) {
  // This 3 x 2 input needs U 3 x 3, V 2 x 2 and two singular values; each case breaks at least one
  // of these. Where several are wrong, the first in checking order is reported: {3, 3, 2, 1, 9}
  // has a bad V and a bad S and must name V.
  const M a = filled(3, 2, 1.0);
  const struct {
    int urows, ucols, vrows, vcols, ssize;
    const std::string* message;
  } cases[] = {
      {3, 3, 2, 2, 3, &kSMessage}, {2, 2, 2, 2, 2, &kUMessage}, {2, 2, 5, 5, 7, &kUMessage},
      {3, 2, 2, 2, 2, &kUMessage}, {3, 3, 3, 3, 2, &kVMessage}, {3, 3, 2, 1, 9, &kVMessage},
  };
  for (const auto& c : cases) {
    // The value 7 marks the outputs, so the checks after the refusal can tell that their first
    // elements were not overwritten.
    M u(c.urows, c.ucols, 7.0);
    M v(c.vrows, c.vcols, 7.0);
    KelvoVector<double> sv(c.ssize, 7.0, true, false);
    EXPECT_EQ(thrown_text<kelvo::error>([&] { run_svd(a, u, sv, v); }), *c.message);
    EXPECT_EQ(u(0, 0), 7.0);
    EXPECT_EQ(v(0, 0), 7.0);
    EXPECT_EQ(sv[0], 7.0);
  }
}

// Matrices without rows or columns never reach LAPACK.
TEST(Svd, EmptyMatricesAreDecomposedWithoutLapack) {
  const struct { int rows, cols; } shapes[] = {{0, 0}, {0, 3}, {3, 0}};
  for (const auto& s : shapes) {
    const M a(s.rows, s.cols, 0.0);
    // Filled with 5 so that the ones read below must have been written by svd. For a 0 x 3 input U
    // has no elements and V is 3 x 3; for 0 x 0 neither loop runs and only the status is checked.
    M u(s.rows, s.rows, 5.0);
    M v(s.cols, s.cols, 5.0);
    KelvoVector<double> sv;
    EXPECT_EQ(run_svd(a, u, sv, v), 0);
    for (int i = 0; i < s.rows; ++i) EXPECT_EQ(u(i, i), 1.0);
    for (int j = 0; j < s.cols; ++j) EXPECT_EQ(v(j, j), 1.0);
  }
}

M inverse_quietly(const M& a, std::string* err) {
  // googletest allows one capture of this stream at a time, so it has to be ended on the throwing
  // path too; otherwise the next call could not start its own.
  testing::internal::CaptureStderr();
  M r;
  try {
    r = mf::inv<double, KelvoMatrix>(a);
  } catch (...) {
    *err = testing::internal::GetCapturedStderr();
    // Rethrown unchanged, so that thrown_text in the refusal test still sees the error from inv.
    throw;
  }
  *err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(Inv, WellConditionedMatrices) {
  std::string err;
  M d(2, 2, 0.0);
  d(0, 0) = 2.0;
  d(1, 1) = 4.0;
  const M di = inverse_quietly(d, &err);
  EXPECT_EQ(err, "");
  EXPECT_DOUBLE_EQ(di(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(di(1, 1), 0.25);
  // The off-diagonal zeros are compared exactly, whereas EXPECT_DOUBLE_EQ allows the diagonal a
  // few units in the last place.
  EXPECT_EQ(di(0, 1), 0.0);
  EXPECT_EQ(di(1, 0), 0.0);

  M eye(3, 3, 0.0);
  for (int i = 0; i < 3; ++i) eye(i, i) = 1.0;
  const M ei = inverse_quietly(eye, &err);
  EXPECT_EQ(err, "");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(ei(i, j), i == j ? 1.0 : 0.0);
  }

  // A times its inverse is the identity.
  for (int n : {1, 4, 7}) {
    M a = filled(n, n, 0.5 * n);
    for (int i = 0; i < n; ++i) a(i, i) += 10.0;  // diagonally dominant
    const M ai = inverse_quietly(a, &err);
    // err is overwritten by each call, so this looks at the current n only.
    EXPECT_EQ(err, "");
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += a(i, k) * ai(k, j);
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-13) << n << ": " << i << "," << j;
      }
    }
  }
}

TEST(Inv, NearSingularMatricesWarnAndStillReturn) {
  std::string err;
  // The only singular value is 1e-17. It triggers the warning, but the reciprocal is still
  // returned, accurate to a relative 1e-15, which is 100 at this size.
  const M tiny(1, 1, 1e-17);
  const M ti = inverse_quietly(tiny, &err);
  EXPECT_EQ(err, kWarning);
  EXPECT_NEAR(ti(0, 0), 1e17, 1e17 * 1e-15);

  // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is 0 and no true inverse
  // exists.
  M rank_one(2, 2, 0.0);
  rank_one(0, 0) = 1;
  rank_one(0, 1) = 2;
  rank_one(1, 0) = 2;
  rank_one(1, 1) = 4;
  const M ri = inverse_quietly(rank_one, &err);
  EXPECT_EQ(err, kWarning);  // printed once
  EXPECT_EQ(ri.nrows(), 2);
  EXPECT_EQ(ri.ncols(), 2);
  // Only a lower bound makes sense here, since the size of the element depends on rounding.
  // Infinity would pass; NaN would not.
  EXPECT_GT(std::fabs(ri(0, 0)), 1e10);
}

// Non-square input is refused with the svd message about V, also when there are no rows, as in 0 x
// 3 and 0 x 1. Only 0 x 0 is square, and it fails later with the message for an empty vector.
TEST(Inv, NonSquareAndEmptyMatricesAreRefused) {
  std::string err;
  const struct {
    int rows, cols;
    std::string expected;
  } cases[] = {{2, 3, kVMessage},
               {3, 2, kVMessage},
               {0, 3, kVMessage},
               {0, 1, kVMessage},
               {0, 0, "kelvo error: max_elem called for empty vector \n"}};
  for (const auto& c : cases) {
    const M a(c.rows, c.cols, 1.0);
    EXPECT_EQ(thrown_text<kelvo::error>([&] { inverse_quietly(a, &err); }), c.expected)
        << c.rows << "x" << c.cols;
  }
}

}  // namespace
