// Oracles for the transform tests: direct DFT sums in long double, seeded random signals and the
// relative error measure the tests state their tolerances in.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace fft_plans_test {

using LongComplex = std::complex<long double>;

// exp(sign * 2 pi i m / n) for m = 0 .. n-1, each angle reduced exactly before the cosine.
inline std::vector<LongComplex> unitRoots(int n, int sign) {
  const long double twoPi = 6.283185307179586476925286766559L;
  std::vector<LongComplex> roots(static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    const long double angle = twoPi * static_cast<long double>(m) / static_cast<long double>(n);
    roots[static_cast<std::size_t>(m)] = {std::cos(angle), sign * std::sin(angle)};
  }
  return roots;
}

// Y_k = sum over j of x_j * exp(sign * 2 pi i j k / n), unscaled.
inline std::vector<LongComplex> naiveDft(const std::vector<LongComplex>& x, int sign) {
  const int n = static_cast<int>(x.size());
  const std::vector<LongComplex> roots = unitRoots(n, sign);
  std::vector<LongComplex> y(x.size());
  for (int k = 0; k < n; ++k) {
    LongComplex sum = 0;
    for (int j = 0; j < n; ++j) {
      const long long m = (static_cast<long long>(j) * k) % n;
      sum += x[static_cast<std::size_t>(j)] * roots[static_cast<std::size_t>(m)];
    }
    y[static_cast<std::size_t>(k)] = sum;
  }
  return y;
}

// Uniform values in [-1, 1] from a fixed seed.
inline std::vector<long double> randomSignal(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<long double> values(count);
  for (auto& v : values) v = uniform(generator);
  return values;
}

// Largest absolute difference relative to the largest absolute reference value.
template <typename T>
long double relativeError(const std::vector<T>& got, const std::vector<long double>& want) {
  long double largest = 0;
  long double worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    largest = std::max(largest, std::fabs(want[i]));
    const long double difference = std::fabs(static_cast<long double>(got[i]) - want[i]);
    // A NaN anywhere makes the error infinite rather than silently small.
    worst = std::isnan(difference) ? std::numeric_limits<long double>::infinity()
                                   : std::max(worst, difference);
  }
  return largest > 0 ? worst / largest : worst;
}

}  // namespace fft_plans_test
