#pragma once

// Constants the engine's numeric code shares, at the precision each is used in.
namespace trv_2_99_115 {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// 2^-52, the spacing of doubles at 1.
inline constexpr double kEps52 = 2.220446049250313e-16;
// 2^-23, the spacing of floats at 1.
inline constexpr float kFloatEpsilon = 1.1920929e-07f;
// 1 - 2^-23: the largest float below 1, as a double.
inline constexpr double kNearOne = 0.99999988079071044921875;
// One cent in octaves (1/1200).
inline constexpr double kCents = 0.0008333333333333334;

}  // namespace trv_2_99_115
