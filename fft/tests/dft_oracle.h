// Naive transforms in long double, the tests' independent oracle for the FFTs and the DCT.
#ifndef FFT_TESTS_DFT_ORACLE_H
#define FFT_TESTS_DFT_ORACLE_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace fft_test {

using Complex = std::complex<long double>;

// exp(sign * 2 pi i m / period) for m = 0 .. period-1.
inline std::vector<Complex> unitRoots(int period, int sign) {
  std::vector<Complex> roots(period);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int m = 0; m < period; m++) {
    const long double angle = 2 * pi * m / period;
    roots[m] = Complex(std::cos(angle), sign * std::sin(angle));
  }
  return roots;
}

// Bin k of sum_j x[j] exp(sign 2 pi i jk/n) for n complex values x (interleaved).
template <class T>
Complex dftBin(const T* x, int n, int k, const std::vector<Complex>& roots) {
  Complex sum = 0;
  long long index = 0;
  for (int j = 0; j < n; j++) {
    sum += Complex(x[2 * j], x[2 * j + 1]) * roots[index];
    index += k;
    if (index >= n) index -= n;
  }
  return sum;
}

// The bins an oracle compares: all of them for small n, a spread subset (the ends and the middle
// included) for large n, so that the O(n) cost per bin stays small.
inline std::vector<int> binsToCompare(int n) {
  std::vector<int> bins;
  if (n <= 1024) {
    for (int k = 0; k < n; k++) bins.push_back(k);
    return bins;
  }
  for (int k : {0, 1, 2, n / 2 - 1, n / 2, n / 2 + 1, n - 1}) bins.push_back(k);
  for (int i = 0; i < 57; i++) bins.push_back(static_cast<int>((7919LL * (i + 3)) % n));
  return bins;
}

// Largest error relative to the RMS of the reference values compared.
struct ErrorMeter {
  long double maxError = 0;
  long double sumSquares = 0;
  int count = 0;
  void add(long double got, long double want) {
    maxError = std::max(maxError, std::fabs(got - want));
    sumSquares += want * want;
    count++;
  }
  double relative() const {
    const long double rms = std::sqrt(sumSquares / (count > 0 ? count : 1));
    return static_cast<double>(rms > 0 ? maxError / rms : maxError);
  }
};

// Round-off allowance of a transform of n points: 2 epsilon log2(2n) relative to the RMS.
template <class T>
double fftTolerance(int n) {
  return 2.0 * std::numeric_limits<T>::epsilon() * std::log2(2.0 * n);
}

}  // namespace fft_test

#endif  // FFT_TESTS_DFT_ORACLE_H
