// The single-precision inverse: the documented cases with their one warning, random matrices
// against the identity, the flag form and the refused shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/kelvo_matrix_fun_float.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo::KelvoMatrix;
using kelvo_test::thrown_text;
using M = KelvoMatrix<float>;

// Compared with the whole captured output, so the space before the last newline counts, and a
// warning printed twice would fail the test.
const std::string kWarning =
    "Warning: inv():: Matrix is close to singular or badly scaled.\nResults may be inaccurate \n";

M diagonal(std::initializer_list<float> values) {
  const int n = static_cast<int>(values.size());
  // The zero fill supplies the off-diagonal elements; the loop sets only the diagonal.
  M m(n, n, 0.0f);
  int i = 0;
  for (float v : values) {
    m(i, i) = v;
    ++i;
  }
  return m;
}

// Runs inv(a) and returns what it wrote to the standard error stream.
std::string inverse_and_warning(const M& a, M& result) {
  // The capture has to start before inv runs and is ended by GetCapturedStderr. The inverse goes
  // out through the reference because the return value carries the text.
  testing::internal::CaptureStderr();
  result = kelvo::matrix_fun::inv(a);
  return testing::internal::GetCapturedStderr();
}

TEST(FloatInverse, DocumentedCasesAndTheirWarning) {
  // ldexp gives exact powers of two, so the two cases sit precisely at the limit and one doubling
  // above it. The first must warn and the second must not, which makes the limit inclusive.
  const float e23 = std::ldexp(1.0f, -23);
  const float e22 = std::ldexp(1.0f, -22);
  const struct {
    const char* name;
    M a;
    M want;
    bool warns;
  } cases[] = {
      {"identity 3", diagonal({1, 1, 1}), diagonal({1, 1, 1}), false},
      {"diag(1, 1e-8)", diagonal({1, 1e-8f}), diagonal({1, 1e8f}), true},
      {"diag(2, 4)", diagonal({2, 4}), diagonal({0.5f, 0.25f}), false},
      {"2^-23, equal to its tolerance", diagonal({e23}), diagonal({1.0f / e23}), true},
      {"2^-22", diagonal({e22}), diagonal({1.0f / e22}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    M result;
    const std::string printed = inverse_and_warning(c.a, result);
    EXPECT_EQ(printed, c.warns ? kWarning : "");
    // The loop below indexes want by the size of result, so a wrong shape has to end the test
    // here.
    ASSERT_EQ(result.nrows(), c.want.nrows());
    ASSERT_EQ(result.ncols(), c.want.ncols());
    for (int k = 0; k < result.size(); ++k) {
      // The relative part dominates for large elements: a wanted 1e8 may be off by about 100. For
      // a wanted 0 only the absolute 1e-7 remains.
      EXPECT_NEAR(result.data()[k], c.want.data()[k], 1e-6f * std::fabs(c.want.data()[k]) + 1e-7f)
          << k;
    }
  }
  EXPECT_EQ(kWarning.size(), 89u);
}

TEST(FloatInverse, RandomMatricesTimesTheirInverseGiveTheIdentity) {
  std::mt19937 gen(24);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {1, 2, 5, 12, 20}) {
    M a(n, n, 0.0f);
    for (int k = 0; k < n * n; ++k) a.data()[k] = u(gen);
    // Random entries lie between -1 and 1, so for n = 5 the diagonal ends up between 4 and 6.
    for (int i = 0; i < n; ++i) a(i, i) += static_cast<float>(n);  // well conditioned
    M x;
    testing::internal::CaptureStderr();
    // This form writes into its first argument. Without a flag pointer a warning would go to the
    // error stream, hence the capture around the call.
    kelvo::matrix_fun::inv(x, a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        // Summing in double keeps the rounding of the check itself far below the single-precision
        // error being measured. The tolerance grows with n and reaches 4e-5 for n = 20.
        for (int k = 0; k < n; ++k) s += static_cast<double>(a(i, k)) * x(k, j);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 2e-6 * n) << n << ": " << i << "," << j;
      }
    }
  }
}

TEST(FloatInverse, FlagFormReportsInsteadOfPrinting) {
  // The 5 x 2 shape fits neither the input nor its inverse, so the 2 x 2 result below shows that
  // inv reshapes its output.
  M result(5, 2, 1.0f);  // any previous shape
  bool singular = false;
  testing::internal::CaptureStderr();
  kelvo::matrix_fun::inv(result, diagonal({1, 0}), &singular);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(singular);
  EXPECT_EQ(result.nrows(), 2);
  EXPECT_EQ(result.ncols(), 2);
  // A zero singular value is not left out: its infinite reciprocal reaches the elements.
  EXPECT_FALSE(std::isfinite(result(1, 1)));

  // The flag is still true from the call before, so this also checks that inv clears it for a
  // regular matrix.
  kelvo::matrix_fun::inv(result, diagonal({2, 4}), &singular);
  EXPECT_FALSE(singular);
  EXPECT_EQ(result(1, 1), 0.25f);

  M self = diagonal({4, 8});  // the result may be the matrix itself
  // Input and output are the same object, so a result written before the input has been read would
  // show up here. The diagonal holds powers of two, and the reciprocals are compared exactly.
  kelvo::matrix_fun::inv(self, self, &singular);
  EXPECT_EQ(self(0, 0), 0.25f);
  EXPECT_EQ(self(1, 1), 0.125f);
}

TEST(FloatInverse, EmptyAndNonSquareMatricesAreRefused) {
  // A known 1 x 1 content, read again at the end to show that the refused calls leave the output
  // untouched.
  M result = diagonal({3});
  // A default matrix is 0 x 1 and therefore not square, yet it gets the message for empty input:
  // emptiness is tested before squareness.
  EXPECT_EQ(thrown_text<kelvo::error>([&] { kelvo::matrix_fun::inv(result, M()); }),
            "kelvo error: min/max_elem called for empty vector \n");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { kelvo::matrix_fun::inv(result, M(0, 0, 0.0f)); }),
            "kelvo error: min/max_elem called for empty vector \n");
  EXPECT_EQ(thrown_text<kelvo::error>([&] { kelvo::matrix_fun::inv(result, M(2, 3, 1.0f)); }),
            "kelvo error: inv():: matrix is not square (2 x 3)\n");
  EXPECT_EQ(result.nrows(), 1);
  EXPECT_EQ(result(0, 0), 3.0f);
}

}  // namespace
