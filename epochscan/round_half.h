// Rounding of derived counts, periods and sample indices: to the nearest integer, halves away
// from zero. Values beyond the range of the index type (an infinite period from an f0 of 0) are
// held at its bounds, and a value that is not a number gives 0, so that no conversion overflows.
#ifndef EPOCHSCAN_ROUND_HALF_H
#define EPOCHSCAN_ROUND_HALF_H

#include <cmath>

namespace epochscan {

inline long round_half(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  constexpr double kBound = 2147483647.0;
  if (r > kBound) return 2147483647L;
  if (r < -kBound) return -2147483647L;
  return static_cast<long>(r);
}

}  // namespace epochscan

#endif  // EPOCHSCAN_ROUND_HALF_H
