// The small power-of-two FFTs: the 4- and 8-point DFTs of the four-lane kernels on single values,
// and the real FFT's steps of fft/lane_fft_real_passes.h one bin at a time.
#include "fft/pow2_small_sizes.h"

#include "fft/lane_fft_passes.h"

namespace libfft_implementation {

namespace {

using lane_fft::Cv;

// One value with the operations that the DFT kernels use.
template <class T>
struct Single {
  using Element = T;
  T v;
  static Single splat(T x) { return {x}; }
};
template <class T>
Single<T> operator+(Single<T> a, Single<T> b) {
  return {a.v + b.v};
}
template <class T>
Single<T> operator-(Single<T> a, Single<T> b) {
  return {a.v - b.v};
}
template <class T>
Single<T> operator*(Single<T> a, Single<T> b) {
  return {a.v * b.v};
}

template <class T>
using Value = Cv<Single<T>>;

// In-place forward DFT (exp(-)) of 1, 2, 4 or 8 values, natural order.
template <class T>
void dftInPlace(int n, Value<T>* z) {
  // With n = 1 no branch applies and z stays as it is, which is already the one-point DFT; the
  // real FFT of two samples depends on this.
  if (n == 2) {
    const Value<T> a = z[0];
    z[0] = a + z[1];
    z[1] = a - z[1];
  } else if (n == 4) {
    Value<T> y[4];
    lane_fft::dft4(z[0], z[1], z[2], z[3], y);
    for (int k = 0; k < 4; k++) z[k] = y[k];
  } else if (n == 8) {
    Value<T> y[8];
    // The constant is sqrt(1/2), the size of both parts of the odd eighth roots of unity; the long
    // double literal is rounded just once, to T.
    lane_fft::dft8(z, Single<T>::splat(static_cast<T>(0.70710678118654752440L)), y);
    for (int k = 0; k < 8; k++) z[k] = y[k];
  }
}

// The values of an interleaved array; kSwap exchanges real and imaginary parts.
template <class T, bool kSwap>
void readValues(const T* in, int n, Value<T>* z) {
  for (int k = 0; k < n; k++) {
    z[k].re.v = in[2 * k + (kSwap ? 1 : 0)];
    z[k].im.v = in[2 * k + (kSwap ? 0 : 1)];
  }
}

// When scaled is false, scale is not used at all, so the forward FFTs do no extra multiplication.
template <class T, bool kSwap>
void writeValues(const Value<T>* z, int n, T scale, bool scaled, T* out) {
  for (int k = 0; k < n; k++) {
    T re = kSwap ? z[k].im.v : z[k].re.v;
    T im = kSwap ? z[k].re.v : z[k].im.v;
    if (scaled) {
      re = re * scale;
      im = im * scale;
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
}

}  // namespace

// z holds eight values, so n must not exceed 8.
template <class T>
void smallComplexForward(int n, const T* in, T* out) {
  Value<T> z[8];
  readValues<T, false>(in, n, z);
  dftInPlace(n, z);
  writeValues<T, false>(z, n, static_cast<T>(1), false, out);
}

// Exchanging real and imaginary parts before and after a forward DFT gives the unscaled inverse.
// Example with n = 4 and only X[1] = 1: the swapped input is i, the forward DFT gives i * (-i) = 1
// at point 1, and the swap back gives i = exp(+2 pi i/4).
template <class T>
void smallComplexInverse(int n, const T* in, T* out, T scale) {
  Value<T> z[8];
  readValues<T, true>(in, n, z);
  dftInPlace(n, z);
  writeValues<T, true>(z, n, scale, true, out);
}

// Even samples become real parts and odd samples imaginary parts of h = n/2 complex values, so n
// may reach 16. For n = 2 and samples 3, 1 the only value is 3 + i, and the output is 4, 2.
template <class T>
void smallRealForward(int n, const T* factors, const T* in, T* out) {
  const int h = n / 2;
  Value<T> z[8];
  readValues<T, false>(in, h, z);
  dftInPlace(h, z);
  out[0] = z[0].re.v + z[0].im.v;
  out[1] = z[0].re.v - z[0].im.v;
  // Each step computes y = g * (Z[k] - conj(Z[h-k])), then X[k] = Z[k] - y and X[h-k] = Z[h-k] +
  // conj(y). At 2k = h both bins are the same slot and the writes for k, coming last, stand.
  for (int k = 1; 2 * k <= h; k++) {
    const Value<T> a = z[k];
    const Value<T> back = z[h - k];
    T gr;
    T gi;
    realFactor(factors, k, gr, gi);
    const T dr = a.re.v - back.re.v;
    const T di = a.im.v + back.im.v;
    const T yr = gr * dr - gi * di;
    const T yi = gr * di + gi * dr;
    out[2 * (h - k)] = back.re.v + yr;
    out[2 * (h - k) + 1] = back.im.v - yi;
    out[2 * k] = a.re.v - yr;
    out[2 * k + 1] = a.im.v - yi;
  }
}

// The unscaled h-point DFT leaves h times the samples, so a scale of 2/n gives back the input of
// smallRealForward.
template <class T>
void smallRealInverse(int n, const T* factors, const T* in, T* out, T scale) {
  const int h = n / 2;
  Value<T> z[8];
  const T half = static_cast<T>(0.5);
  // Z is kept with real and imaginary parts exchanged, for the forward DFT that inverts it.
  z[0].im.v = half * (in[0] + in[1]);
  z[0].re.v = half * (in[0] - in[1]);
  // The forward step with the conjugate of g: the signs of the gi terms are reversed.
  for (int k = 1; 2 * k <= h; k++) {
    const T ar = in[2 * k];
    const T ai = in[2 * k + 1];
    const T br = in[2 * (h - k)];
    const T bi = in[2 * (h - k) + 1];
    T gr;
    T gi;
    realFactor(factors, k, gr, gi);
    const T dr = ar - br;
    const T di = ai + bi;
    const T yr = gr * dr + gi * di;
    const T yi = gr * di - gi * dr;
    z[h - k].im.v = br + yr;
    z[h - k].re.v = bi - yi;
    z[k].im.v = ar - yr;
    z[k].re.v = ai - yi;
  }
  dftInPlace(h, z);
  writeValues<T, true>(z, h, scale, true, out);
}

#define LIBFFT_SMALL_SIZE_INSTANCES(T)                            \
  template void smallComplexForward<T>(int, const T*, T*);        \
  template void smallComplexInverse<T>(int, const T*, T*, T);     \
  template void smallRealForward<T>(int, const T*, const T*, T*); \
  template void smallRealInverse<T>(int, const T*, const T*, T*, T);

LIBFFT_SMALL_SIZE_INSTANCES(double)
LIBFFT_SMALL_SIZE_INSTANCES(float)

#undef LIBFFT_SMALL_SIZE_INSTANCES

}  // namespace libfft_implementation
