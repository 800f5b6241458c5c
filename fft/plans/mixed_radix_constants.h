// Constants of the mixed-radix passes, as values of the element type nearest to the exact ones.
// The single-precision values are written with enough digits that the compiler rounds them
// straight to the nearest float; a double computation converted to float could differ in the
// last bit.
#pragma once

namespace libfft_implementation {

template <typename T>
struct MixedRadixConstants;

template <>
struct MixedRadixConstants<double> {
  static constexpr double kTwoPi = 6.283185307179586;
  static constexpr double kHalfSqrt2 = 0.7071067811865476;
  static constexpr double kSqrt2 = 1.4142135623730951;
  static constexpr double kMinusHalf = -0.5;
  static constexpr double kHalfSqrt3 = 0.8660254037844386;
  static constexpr double kSqrt3 = 1.7320508075688772;
  static constexpr double kCos72 = 0.30901699437494745;
  static constexpr double kSin72 = 0.9510565162951535;
  static constexpr double kCos144 = -0.8090169943749475;
  static constexpr double kSin144 = 0.5877852522924731;
};

template <>
struct MixedRadixConstants<float> {
  static constexpr float kTwoPi = 6.28318530717958647692f;
  static constexpr float kHalfSqrt2 = 0.70710678118654752440f;
  static constexpr float kSqrt2 = 1.41421356237309504880f;
  static constexpr float kMinusHalf = -0.5f;
  static constexpr float kHalfSqrt3 = 0.86602540378443864676f;
  static constexpr float kSqrt3 = 1.73205080756887729353f;
  static constexpr float kCos72 = 0.30901699437494742410f;
  static constexpr float kSin72 = 0.95105651629515357212f;
  static constexpr float kCos144 = -0.80901699437494742410f;
  static constexpr float kSin144 = 0.58778525229247312917f;
};

}  // namespace libfft_implementation
