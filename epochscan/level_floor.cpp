#include "epochscan/level_floor.h"

#include <algorithm>
#include <cmath>

namespace epochscan {

bool below_level_floor(double sum_of_squares, long count) {
  if (count <= 0) return true;
  // The floor's mean power, computed once.
  static const double floor_power = [] {
    const double floor = std::pow(10.0, kLevelFloorDbfs / 20.0);
    return floor * floor;
  }();
  // A stretch whose samples are not all numbers is not silence.
  if (!(sum_of_squares >= 0)) return false;
  return sum_of_squares < floor_power * static_cast<double>(count);
}

bool below_level_floor(const kelvo::KelvoVector<double>& x, long first, long count) {
  const long size = x.size();
  const long from = std::max(0L, first);
  const long to = std::min(size, first + std::max(0L, count));
  double sum = 0.0;
  for (long i = from; i < to; ++i) {
    const double v = x[static_cast<int>(i)];
    sum += v * v;
  }
  return below_level_floor(sum, count);
}

}  // namespace epochscan
