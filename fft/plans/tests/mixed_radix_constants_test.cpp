/*
 * Checks the mixed-radix constants for exact equality, with no tolerance: the float ones by bit
 * pattern, the double ones mostly against values worked out in long double and then rounded to
 * double. The two tests share no state.
 */
#include "fft/plans/mixed_radix_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace lfi = libfft_implementation;

namespace {

std::uint32_t bitsOf(float v) {
  std::uint32_t bits;
  // Copying the bytes gives the pattern without breaking the aliasing rules, as reading the float
  // through an integer pointer would.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

TEST(MixedRadixConstants, SinglePrecisionBitPatterns) {
  using C = lfi::MixedRadixConstants<float>;
  EXPECT_EQ(bitsOf(C::kTwoPi), 0x40C90FDBu);
  EXPECT_EQ(bitsOf(C::kHalfSqrt2), 0x3F3504F3u);
  EXPECT_EQ(bitsOf(C::kSqrt2), 0x3FB504F3u);
  // Sign bit set, exponent field 126, fraction 0: -1 * 2^(126 - 127) = -0.5.
  EXPECT_EQ(bitsOf(C::kMinusHalf), 0xBF000000u);
  EXPECT_EQ(bitsOf(C::kHalfSqrt3), 0x3F5DB3D7u);
  EXPECT_EQ(bitsOf(C::kSqrt3), 0x3FDDB3D7u);
  EXPECT_EQ(bitsOf(C::kCos72), 0x3E9E377Au);
  EXPECT_EQ(bitsOf(C::kSin72), 0x3F737871u);
  EXPECT_EQ(bitsOf(C::kCos144), 0xBF4F1BBDu);
  EXPECT_EQ(bitsOf(C::kSin144), 0x3F167918u);
}

// Each double constant is the double nearest to the exact value (computed in long double, whose
// extra 11 bits decide the rounding for these values).
TEST(MixedRadixConstants, DoublePrecisionNearestValues) {
  using C = lfi::MixedRadixConstants<double>;
  const long double pi = 3.141592653589793238462643383279L;
  EXPECT_EQ(C::kTwoPi, static_cast<double>(2 * pi));
  EXPECT_EQ(C::kHalfSqrt2, static_cast<double>(std::sqrt(2.0L) / 2));
  EXPECT_EQ(C::kSqrt2, static_cast<double>(std::sqrt(2.0L)));
  EXPECT_EQ(C::kMinusHalf, -0.5);
  EXPECT_EQ(C::kHalfSqrt3, static_cast<double>(std::sqrt(3.0L) / 2));
  EXPECT_EQ(C::kSqrt3, static_cast<double>(std::sqrt(3.0L)));
  // The square-root form of cos 72 degrees, about 0.309; kCos144 below uses the matching form,
  // about -0.809.
  EXPECT_EQ(C::kCos72, static_cast<double>((std::sqrt(5.0L) - 1) / 4));
  EXPECT_EQ(C::kSin72, static_cast<double>(std::sin(2 * pi / 5)));
  EXPECT_EQ(C::kCos144, static_cast<double>(-(std::sqrt(5.0L) + 1) / 4));
  EXPECT_EQ(C::kSin144, static_cast<double>(std::sin(4 * pi / 5)));
}

}  // namespace
