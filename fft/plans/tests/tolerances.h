// Relative tolerances of the transform tests: the largest error over the largest reference
// value may not exceed these bounds, in units of the element type's epsilon.
//   complex transforms: 8 * log2(n) + 16 ulps (each stage adds a few roundings; the general
//     pass reads its rotations from the twiddle table);
//   real transforms: the same plus 6 ulps per unit of the largest prime factor p, because the
//     real general pass builds its rotations by a recurrence that drifts by about one ulp per
//     step (for n = 113 in single precision the error is of the order of 1e-5).
#pragma once

#include <cmath>
#include <limits>

namespace fft_plans_test {

inline int largestPrimeFactor(int n) {
  int largest = 1;
  for (int d = 2; d <= n / d; ++d) {
    while (n % d == 0) {
      largest = d;
      n /= d;
    }
  }
  return n > 1 ? n : largest;
}

template <typename T>
long double complexTolerance(int n) {
  const long double ulps = 8 * std::log2(static_cast<long double>(n)) + 16;
  return ulps * std::numeric_limits<T>::epsilon();
}

template <typename T>
long double realTolerance(int n) {
  return complexTolerance<T>(n) + 6.0L * largestPrimeFactor(n) * std::numeric_limits<T>::epsilon();
}

}  // namespace fft_plans_test
