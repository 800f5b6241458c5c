#include "engine/util/error_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/trv_error.h"

namespace {

using trv_2_99_115::erf;
using trv_2_99_115::erfinv;

// The error function against the library's long-double one, at range edges and inside each
// range: within 4 float ulps of the true value (relative 5e-7).
TEST(ErrorFunction, MatchesTheTrueErrorFunction) {
  for (float x : {0.0f, 1e-6f, 0.1f, 0.46875f, 0.4687501f, 0.7f, 1.0f, 2.0f, 3.5f, 4.0f, 4.0000005f,
                  5.0f, 7.071068f, 12.0f}) {
    const long double expected = std::erf(static_cast<long double>(x));
    EXPECT_NEAR(erf(x), expected, 5e-7L * std::fabs(expected) + 1e-30L) << x;
    EXPECT_EQ(erf(-x), -erf(x)) << x;
  }
  EXPECT_EQ(erf(7.071068f), 1.0f);
  EXPECT_EQ(erf(0.0f), 0.0f);
  // Its limits, and the largest finite arguments, read 1 and -1 (the true values to float
  // precision); NaN stays NaN.
  for (float x :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 1e20f}) {
    EXPECT_EQ(erf(x), 1.0f) << x;
    EXPECT_EQ(erf(-x), -1.0f) << x;
  }
  EXPECT_TRUE(std::isnan(erf(std::numeric_limits<float>::quiet_NaN())));
}

// The inverse undoes the true error function to within the approximation's accuracy, in both
// of its regions; the domain rules hold at their edges.
TEST(ErrorFunction, InverseUndoesTheErrorFunction) {
  const float aboveSevenTenths = std::nextafter(0.7f, 1.0f);
  for (float c : {0.05f, 0.3f, 0.5f, 0.7f, aboveSevenTenths, 0.9f, 0.95f, 0.99f, 0.9999f}) {
    const long double back = std::erf(static_cast<long double>(erfinv(c)));
    EXPECT_NEAR(back, c, 3e-4L * c) << c;
    EXPECT_EQ(erfinv(-c < -0.7f ? -0.7f : -c), -erfinv(c < 0.7f ? c : 0.7f)) << c;
  }
  EXPECT_EQ(erfinv(0.0f), 0.0f);
  EXPECT_NEAR(erfinv(0.95f) * 1.41421354f, 1.959964f, 2e-3f);
  EXPECT_NEAR(erfinv(0.99f) * 1.41421354f, 2.575829f, 2e-3f);
  EXPECT_EQ(erfinv(1.0f), std::numeric_limits<float>::max());
  EXPECT_EQ(erfinv(2.0f), std::numeric_limits<float>::max());
  try {
    erfinv(-0.8f);
    ADD_FAILURE() << "erfinv(-0.8) returned";
  } catch (const trv_2_99_115::KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_NE(std::string(e.what()).find("erfinv not defined for negative confidence"),
              std::string::npos);
  }
}

}  // namespace
