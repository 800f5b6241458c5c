// Conversions between cartesian and polar spectra, computed in the element type. Every pair is
// read in full before its output pair is written, so the output may equal the input. An odd
// element count converts the whole pairs only.
#include <cmath>
#include <cstddef>

#include "fft/libfft.h"

namespace {

template <class T>
constexpr T kPi = static_cast<T>(3.14159265358979323846);

// Number of whole pairs in [first, end) to convert into out; none when an array is null.
template <class T>
std::ptrdiff_t pairCount(const T* first, const T* end, const T* out) {
  if (first == nullptr || end == nullptr || out == nullptr) {
    return 0;
  }
  const std::ptrdiff_t count = end - first;
  return count > 0 ? count / 2 : 0;
}

template <class T>
void toPolar(const T* first, std::ptrdiff_t pairs, T* out) {
  for (std::ptrdiff_t k = 0; k < pairs; k++) {
    const T re = first[2 * k];
    const T im = first[2 * k + 1];
    const T amplitude = std::sqrt(re * re + im * im);
    // A zero amplitude gets phase 0 whatever the signs of the zeros.
    const T phase = amplitude == 0 ? static_cast<T>(0) : std::atan2(im, re);
    out[2 * k] = amplitude;
    out[2 * k + 1] = phase;
  }
}

template <class T>
void toCartesian(const T* first, std::ptrdiff_t pairs, T* out) {
  for (std::ptrdiff_t k = 0; k < pairs; k++) {
    const T amplitude = first[2 * k];
    const T phase = first[2 * k + 1];
    const T c = std::cos(phase);
    const T s = std::sin(phase);
    out[2 * k] = amplitude * c;
    out[2 * k + 1] = amplitude * s;
  }
}

// DC and Nyquist are real: a negative value becomes its magnitude with phase pi.
template <class T>
void realBinToPolar(T value, T* out) {
  if (value < 0) {
    out[0] = -value;
    out[1] = kPi<T>;
  } else {
    out[0] = value;
    out[1] = 0;
  }
}

template <class T>
void packedToPolar(const T* first, const T* end, T* out) {
  const std::ptrdiff_t n = 2 * pairCount(first, end, out);
  if (n < 2) {
    return;
  }
  const T dc = first[0];
  const T nyquist = first[1];
  realBinToPolar(dc, out);
  toPolar(first + 2, n / 2 - 1, out + 2);
  realBinToPolar(nyquist, out + n);
}

template <class T>
void polarToPacked(const T* first, const T* end, T* out) {
  const std::ptrdiff_t count = 2 * pairCount(first, end, out);
  if (count < 4) {
    return;  // the DC and the Nyquist pair are both needed
  }
  const std::ptrdiff_t n = count - 2;
  const T dc = first[0] * std::cos(first[1]);
  const T nyquist = first[n] * std::cos(first[n + 1]);
  toCartesian(first + 2, n / 2 - 1, out + 2);
  out[0] = dc;
  out[1] = nyquist;
}

}  // namespace

namespace libfft {

void cartopol(const double* first, const double* end, double* out) {
  toPolar(first, pairCount(first, end, out), out);
}
void cartopol(const float* first, const float* end, float* out) {
  toPolar(first, pairCount(first, end, out), out);
}
void poltocar(const double* first, const double* end, double* out) {
  toCartesian(first, pairCount(first, end, out), out);
}
void poltocar(const float* first, const float* end, float* out) {
  toCartesian(first, pairCount(first, end, out), out);
}
void carpactopol(const double* first, const double* end, double* out) {
  packedToPolar(first, end, out);
}
void carpactopol(const float* first, const float* end, float* out) {
  packedToPolar(first, end, out);
}
void poltocarpac(const double* first, const double* end, double* out) {
  polarToPacked(first, end, out);
}
void poltocarpac(const float* first, const float* end, float* out) {
  polarToPacked(first, end, out);
}

}  // namespace libfft
