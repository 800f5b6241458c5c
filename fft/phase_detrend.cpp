// Phase detrending: rotation of bin k by +-k*phi with phi = pi*(a-1)/b, computed in double
// precision for both element types.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fft/libfft.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// phi = ((a - 1) * 2 pi) / (2 b); the integers are formed in 64 bits so that no size overflows.
double detrendSlope(int a, int b) {
  const std::int64_t aMinus1 = static_cast<std::int64_t>(a) - 1;
  const std::int64_t twoB = 2 * static_cast<std::int64_t>(b);
  return (static_cast<double>(aMinus1) * kTwoPi) / static_cast<double>(twoB);
}

}  // namespace

namespace libfft {

template <class T>
void phdetrendc(const T* first, const T* end, T* out, int a, int b, int direction) {
  if (first == nullptr || end == nullptr || out == nullptr) {
    return;
  }
  const std::ptrdiff_t count = end - first;
  const std::ptrdiff_t pairs = count > 0 ? count / 2 : 0;  // whole pairs only
  if (pairs == 0 || b == 0) {  // b = 0 would turn every bin by a slope that is not a number
    return;
  }
  const double phi = detrendSlope(a, b);
  const double s1 = direction < 0 ? std::sin(-phi) : std::sin(phi);
  const double c1 = std::cos(phi);
  const double g = c1 + c1;
  out[0] = first[0];
  out[1] = first[1];
  // (c_k, s_k) by the three-term recurrence x_{k+1} = x_k * g - x_{k-1}.
  double cPrev = 1;
  double sPrev = 0;
  double c = c1;
  double s = s1;
  for (std::ptrdiff_t k = 1; k < pairs; k++) {
    const double re = first[2 * k];
    const double im = first[2 * k + 1];
    out[2 * k] = static_cast<T>(c * re - s * im);
    out[2 * k + 1] = static_cast<T>(re * s + im * c);
    const double cNext = c * g - cPrev;
    const double sNext = s * g - sPrev;
    cPrev = c;
    sPrev = s;
    c = cNext;
    s = sNext;
  }
}

template <class T>
void phdetrendph(const T* first, const T* end, int inStride, T* out, int outStride, int a, int b,
                 int direction) {
  if (first == nullptr || end == nullptr || out == nullptr) {
    return;
  }
  const std::ptrdiff_t count = end - first;
  if (count <= 0 || inStride < 1 || outStride < 1 || b == 0) {
    return;  // nothing to read, strides that would never reach the end, or no slope
  }
  const double phi = detrendSlope(a, b);
  out[0] = first[0];
  std::ptrdiff_t k = 1;
  for (std::ptrdiff_t in = inStride; in < count; in += inStride, k++) {
    const double p = first[in];
    const double turn = static_cast<double>(k) * phi;
    const double v = direction >= 0 ? p + turn : p - turn;
    const long long m = std::llrint(v * kInvTwoPi);
    out[k * outStride] = static_cast<T>(v - static_cast<double>(m) * kTwoPi);
  }
}

template LIBFFT_EXPORT void phdetrendc<double>(const double*, const double*, double*, int, int,
                                               int);
template LIBFFT_EXPORT void phdetrendc<float>(const float*, const float*, float*, int, int, int);
template LIBFFT_EXPORT void phdetrendph<double>(const double*, const double*, int, double*, int,
                                                int, int, int);
template LIBFFT_EXPORT void phdetrendph<float>(const float*, const float*, int, float*, int, int,
                                               int, int);

}  // namespace libfft
