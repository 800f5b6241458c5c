// Element functors and scalar helpers: integer powers of a float in their fixed product order,
// float powers, and the nearest int under the current rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_engine_functors.h"
#include "kelvo/kelvo_engine_node_builders.h"
#include "kelvo/tests/engine_test_support.h"

namespace {

using engine_test::dvec;
using engine_test::elements;
using engine_test::fbits;
using engine_test::fvec;
using kelvo::KelvoVectorDC;
namespace vf = kelvo::vec_fun;

// The products written out for each exponent: negative exponents invert the base first, up to
// 4 the fixed forms, above that square-and-multiply from the lowest bit.
TEST(EngineFunctors, IntegerPowerOfAFloat) {
  const float x = 1.1f;
  const float r = 1.0f / 3.0f;
  const float x2 = x * x;
  const float x4 = x2 * x2;
  const float x8 = x4 * x4;
  const float r2 = r * r;
  const float r4 = r2 * r2;
  const struct {
    float base;
    int n;
    float expected;
  } cases[] = {
      {x, 0, 1.0f},
      {0.0f, 0, 1.0f},
      {x, 1, x},
      {x, 2, x * x},
      {x, 3, x * (x * x)},
      {x, 4, (x * x) * (x * x)},
      {x, 5, x * x4},
      {x, 7, (x * x2) * x4},
      {x, 12, x4 * x8},
      {x, 13, (x * x4) * x8},
      {2.0f, -3, 0.5f * (0.5f * 0.5f)},
      {3.0f, -5, r * r4},
      {3.0f, -2, r * r},
      {2.0f, 30, 1073741824.0f},
      {1.0f, INT_MIN, 1.0f},
      {2.0f, INT_MIN, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fbits(vf::pow(c.base, c.n)), fbits(c.expected)) << c.base << "^" << c.n;
  }
  // Inverting the base first: for 3^-5 the bits differ from 1 / 3^5, and the float form is not
  // the double-precision power.
  EXPECT_NE(fbits(vf::pow(3.0f, -5)), fbits(1.0f / vf::pow(3.0f, 5)));
}

TEST(EngineFunctors, FloatPowers) {
  const struct {
    float a, b;
  } cases[] = {{2.0f, 0.5f}, {10.0f, -1.5f}, {0.0f, 2.0f}, {-8.0f, 3.0f}, {7.0f, 0.0f}};
  for (const auto& c : cases) {
    const float expected = ::powf(c.a, c.b);
    EXPECT_EQ(fbits(vf::pow(c.a, c.b)), fbits(expected));
    EXPECT_EQ(fbits(vf::vec_pow<float, float>()(c.a, c.b)), fbits(expected));
  }
  KelvoVectorDC<float> y;
  y = vf::pow(fvec({4.0f, 9.0f}), 0.5f);
  EXPECT_EQ(elements(y), (std::vector<float>{2.0f, 3.0f}));
  y = vf::pow(fvec({4.0f, 9.0f}), 2);  // an int exponent keeps the library's integer power
  EXPECT_EQ(elements(y), (std::vector<float>{16.0f, 81.0f}));
}

TEST(EngineFunctors, NearestIntTiesToEven) {
  const struct {
    double x;
    int expected;
  } cases[] = {{2.5, 2},
               {3.5, 4},
               {-2.5, -2},
               {2.6, 3},
               {-2.6, -3},
               {0.49999999, 0},
               {-0.5, 0},
               {2147483647.0, INT_MAX},
               {-2147483648.0, INT_MIN},
               {1e10, INT_MIN},
               {-1e10, INT_MIN},
               {std::numeric_limits<double>::quiet_NaN(), INT_MIN}};
  const vf::vec_rint rint;
  for (const auto& c : cases) EXPECT_EQ(rint(c.x), c.expected) << c.x;

  KelvoVectorDC<int> out;
  out = vf::rint(dvec({0.5, 1.5, -7.5}, true));
  EXPECT_EQ(elements(out), (std::vector<int>{0, 2, -8}));
  EXPECT_TRUE(out.iscol());
}

TEST(EngineFunctors, NearestIntFollowsTheCurrentRoundingMode) {
  const int saved = std::fegetround();
  const vf::vec_rint rint;
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const int up = rint(2.1);
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  const int down = rint(-2.1);
  std::fesetround(saved);
  EXPECT_EQ(up, 3);
  EXPECT_EQ(down, -3);
}

TEST(EngineFunctors, Negation) {
  const vf::vec_negate<int> neg_int;
  EXPECT_EQ(neg_int(5), -5);
  EXPECT_EQ(neg_int(INT_MIN), INT_MIN);
  const vf::vec_negate<float> neg_float;
  EXPECT_EQ(fbits(neg_float(0.0f)), fbits(-0.0f));
}

}  // namespace
