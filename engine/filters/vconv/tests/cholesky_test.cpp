// The Cholesky factor: the documented examples, random covariances against the identity and a
// long-double factor, the triangle it reads, the reshaping of its output and its refusals.
#include "engine/filters/vconv/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "engine/filters/vconv/tests/vconv_test_support.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix_fun_float.h"

namespace {

using trv_2_99_115::cholesky;
using vconv_test::Matrix;

// Compared as a whole string: unlike the not-square message, it ends without a newline.
const char kNotPd[] = "kelvo error: cholesky:: matrix is not positive definite";

// Lets a matrix be written as it reads on paper although it is stored by columns: with n = 3, the
// sixth value (k = 5) goes to row 1, column 2.
Matrix fromRows(int n, std::initializer_list<float> rows) {
  Matrix m(n, n, 0.0f);
  int k = 0;
  for (float v : rows) {
    m(k / n, k % n) = v;
    ++k;
  }
  return m;
}

// An empty string means that nothing was thrown; an exception of another type escapes and fails
// the test.
std::string thrownBy(const Matrix& a, Matrix& r) {
  try {
    cholesky(a, r);
  } catch (const kelvo::error& e) {
    return e.what();
  }
  return "";
}

// The expected values can be worked by hand. For {4, 1; 1, 3}: sqrt(4) = 2, 1 / 2 = 0.5, then
// sqrt(3 - 0.25) = sqrt(2.75). The last pivot of the 3 x 3 case is sqrt(3 - 0.09 - 0.36) =
// sqrt(2.55) = 1.596872.
TEST(Cholesky, DocumentedExamples) {
  const struct {
    int n;
    Matrix a;
    Matrix want;
  } cases[] = {
      {2, fromRows(2, {4, 1, 1, 3}), fromRows(2, {2, 0.5f, 0, std::sqrt(2.75f)})},
      {3, fromRows(3, {4, 2, 0.6f, 2, 5, 1.5f, 0.6f, 1.5f, 3}),
       fromRows(3, {2, 1, 0.3f, 0, 2, 0.6f, 0, 0, 1.596872f})},
      {1, fromRows(1, {6.25f}), fromRows(1, {2.5f})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Matrix r;
    cholesky(c.a, r);
    ASSERT_EQ(r.nrows(), c.n);
    ASSERT_EQ(r.ncols(), c.n);
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j < c.n; ++j) {
        // Below the diagonal the zeros must be exact, not merely small.
        if (i > j) {
          EXPECT_EQ(r(i, j), 0.0f);
        } else {
          EXPECT_NEAR(r(i, j), c.want(i, j), 1e-6f) << i << "," << j;
        }
      }
    }
  }
}

TEST(Cholesky, RandomCovariancesAgainstTheIdentityAndALongDoubleFactor) {
  // The fixed seed gives the same generator sequence on each run, so a failing trial can be
  // repeated.
  std::mt19937 gen(20);
  for (int d : {2, 3, 8, 20}) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(testing::Message() << "d=" << d << " trial " << trial);
      const Matrix s = vconv_test::randomSpd(gen, d);
      Matrix r;
      cholesky(s, r);
      const vconv_test::LMatrix want = vconv_test::choleskyLong(vconv_test::toLong(s));
      // The error of R' R grows with the size of the entries, so its tolerance is scaled by the
      // largest one; the factor itself is held to an absolute limit.
      const long double scale = vconv_test::maxAbs(vconv_test::toLong(s));
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
          long double rtr = 0.0L;  // (R' R)(i, j)
          for (int k = 0; k < d; ++k) rtr += static_cast<long double>(r(k, i)) * r(k, j);
          EXPECT_NEAR(static_cast<double>(rtr), s(i, j), 1e-5 * scale) << i << "," << j;
          EXPECT_NEAR(r(i, j), static_cast<double>(want[i][j]), 2e-5) << i << "," << j;
        }
      }
      // Inverting the factor must print nothing, so a near-singular warning fails the test even if
      // the product still comes close to the identity.
      testing::internal::CaptureStderr();
      const Matrix inverse = kelvo::matrix_fun::inv(r);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
          long double p = 0.0L;
          for (int k = 0; k < d; ++k) p += static_cast<long double>(r(i, k)) * inverse(k, j);
          EXPECT_NEAR(static_cast<double>(p), i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
      }
    }
  }
}

TEST(Cholesky, ReadsOnlyTheUpperTriangleAndReshapesItsOutput) {
  Matrix a = fromRows(3, {4, 2, 0.6f, 2, 5, 1.5f, 0.6f, 1.5f, 3});
  Matrix first(5, 2, 1.0f);  // any previous shape and contents
  cholesky(a, first);
  // Only elements below the diagonal are changed. The NaN would spread into any result computed
  // from it, so a factor that used the lower triangle could not match the first one.
  a(1, 0) = -100.0f;
  a(2, 0) = 7.0f;
  a(2, 1) = std::numeric_limits<float>::quiet_NaN();
  Matrix second;
  cholesky(a, second);
  ASSERT_EQ(first.nrows(), 3);
  ASSERT_EQ(first.ncols(), 3);
  // Exact equality is intended: both calls see the same upper triangle and must do the same
  // arithmetic.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(first.data()[k], second.data()[k]) << k;
  EXPECT_EQ(first(1, 0), 0.0f);
  EXPECT_EQ(first(2, 0), 0.0f);
  EXPECT_EQ(first(2, 1), 0.0f);

  // A 0 x 0 matrix is square and gives an empty factor, whereas the default-constructed matrix in
  // the next test is 0 x 1 and is refused.
  Matrix empty(0, 0, 0.0f);
  Matrix r(2, 2, 1.0f);
  cholesky(empty, r);
  EXPECT_EQ(r.nrows(), 0);
  EXPECT_EQ(r.ncols(), 0);

  // Input and output are the same object here, so the factor must not lose elements that it still
  // has to read.
  Matrix self = fromRows(2, {4, 1, 1, 3});
  cholesky(self, self);
  EXPECT_EQ(self(0, 0), 2.0f);
  EXPECT_EQ(self(0, 1), 0.5f);
  EXPECT_EQ(self(1, 0), 0.0f);
}

TEST(Cholesky, MatricesThatAreNotPositiveDefiniteAreRefusedAndLeaveTheFactor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    Matrix a;
  } cases[] = {
      {"negative first pivot", fromRows(2, {-1, 0, 0, -1})},  // pivots of one sign
      {"zero first pivot", fromRows(2, {0, 0, 0, 1})},
      {"indefinite 2x2", fromRows(2, {1, 2, 2, 1})},
      {"singular 2x2", fromRows(2, {1, 1, 1, 1})},
      {"third pivot negative", fromRows(3, {4, 2, 0.6f, 2, 5, 1.5f, 0.6f, 1.5f, -3})},
      {"order 1 zero", fromRows(1, {0})},
      {"order 1 negative", fromRows(1, {-4})},
      {"NaN", fromRows(2, {1, 0, 0, nan})},
  };
  // The cases fail at different pivots. {1, 2; 2, 1} reaches 1 - 4 = -3 at the second, and {1, 1;
  // 1, 1} reaches 1 - 1 = 0, which shows that a zero pivot is refused as well as a negative one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case has this shape, and 9 is an arbitrary filler, so a reshape or a partial write before
    // the throw would show up.
    Matrix r(2, 3, 9.0f);
    EXPECT_EQ(thrownBy(c.a, r), kNotPd);
    EXPECT_EQ(r.nrows(), 2);
    EXPECT_EQ(r.ncols(), 3);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.data()[k], 9.0f);
  }
  Matrix r;
  EXPECT_EQ(thrownBy(Matrix(2, 3, 1.0f), r),
            "kelvo error: cholesky:: matrix is not square (2 x 3)\n");
  EXPECT_EQ(thrownBy(Matrix(), r), "kelvo error: cholesky:: matrix is not square (0 x 1)\n");
}

}  // namespace
