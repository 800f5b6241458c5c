// The real FFT's own steps around the complex FFT of half its size, over a lane-vector type V.
//
// The n real samples are read as h = n/2 complex values z[m] = x[2m] + i x[2m+1]. With Z the DFT
// of z and, for a bin k, a = Z[k], B = Z[h-k], D = a - conj(B) and y = g(k) D, where g(k) = (1 +
// i exp(-2 pi i k/n)) / 2, the spectrum is X[k] = a - y and X[h-k] = B + conj(y); X[0] and X[h]
// are Re Z[0] + Im Z[0] and Re Z[0] - Im Z[0]. The inverse undoes this: from A = X[k] and B =
// X[h-k], with D = A - conj(B) and y = conj(g(k)) D, Z[k] = A - y and Z[h-k] = B + conj(y), and
// Z[0] = ((X[0] + X[h]) / 2, (X[0] - X[h]) / 2); then z is the inverse DFT of Z scaled by 1/h.
//
// Bins are taken four at a time, k = 4b+1 .. 4b+4 together with h-k, so that the mirrored bins
// form a whole block of the complex FFT's data (block h/4 - 1 - b, lanes reversed). Column c of a
// two-column type takes b + c.
#ifndef FFT_LANE_FFT_REAL_PASSES_H
#define FFT_LANE_FFT_REAL_PASSES_H

#include "fft/lane_fft_passes.h"

namespace libfft_implementation {
namespace lane_fft {

template <class V>
LIBFFT_LANE_INLINE Cv<V> reversed(Cv<V> a) {
  return {reverse(a.re), reverse(a.im)};
}

// From the DFT Z of h >= 16 points (blocks at src) to the packed spectrum of the n = 2h samples.
template <class V>
void realForwardFinish(int h, const typename V::Element* factors, const typename V::Element* src,
                       typename V::Element* out) {
  using T = typename V::Element;
  const int blocks = h / 4;
  for (int b = 0; b < h / 8; b += V::kColumns) {
    const Cv<V> lo = loadBlock<V>(src + 8 * b, 8);
    const Cv<V> hi = loadBlock<V>(src + 8 * (b + 1), 8);
    const Cv<V> a = {lanesFrom1(lo.re, hi.re), lanesFrom1(lo.im, hi.im)};       // Z[4b+1+i]
    const Cv<V> back = reversed(loadBlock<V>(src + 8 * (blocks - 1 - b), -8));  // Z[h-4b-1-i]
    const Cv<V> d = {a.re - back.re, a.im + back.im};
    const Cv<V> y = twiddle(loadBlock<V>(factors + 8 * b, 8), d);
    const Cv<V> front = a - y;
    const Cv<V> mirror = {back.re + y.re, back.im - y.im};
    storeInterleaved<V, false>(out + 2 * (4 * b + 1), 8, front);
    storeInterleaved<V, false>(out + 2 * (h - 4 * b - 4), -8, reversed(mirror));
  }
  const T re = src[0];
  const T im = src[4];
  out[0] = re + im;
  out[1] = re - im;
}

// From the packed spectrum of n = 2h samples (h >= 16) to the blocks Z at dst, real and imaginary
// parts exchanged for the complex FFT that follows.
template <class V>
void realInverseStart(int h, const typename V::Element* factors, const typename V::Element* in,
                      typename V::Element* dst) {
  using T = typename V::Element;
  const int blocks = h / 4;
  const T half = static_cast<T>(0.5);
  // Lane 3 of the previous front values is Z[0], the first value of block 0.
  Cv<V> previous = {V::splat(half * (in[0] + in[1])), V::splat(half * (in[0] - in[1]))};
  for (int b = 0; b < h / 8; b += V::kColumns) {
    const Cv<V> a = loadInterleaved<V, false>(in + 2 * (4 * b + 1), 8);  // X[4b+1+i]
    const Cv<V> back =
        reversed(loadInterleaved<V, false>(in + 2 * (h - 4 * b - 4), -8));  // X[h-4b-1-i]
    const Cv<V> d = {a.re - back.re, a.im + back.im};
    const Cv<V> g = loadBlock<V>(factors + 8 * b, 8);
    const Cv<V> y = {g.re * d.re + g.im * d.im, g.re * d.im - g.im * d.re};
    const Cv<V> front = a - y;                              // Z[4b+1+i]
    const Cv<V> mirror = {back.re + y.re, back.im - y.im};  // Z[h-4b-1-i]
    const Cv<V> mirrorBlock = reversed(mirror);
    storeBlock(dst + 8 * (blocks - 1 - b), -8, Cv<V>{mirrorBlock.im, mirrorBlock.re});
    // Each column continues from the front values of the column before it.
    const Cv<V> carry = {columnsBefore(previous.re, front.re),
                         columnsBefore(previous.im, front.im)};
    storeBlock(dst + 8 * b, 8,
               Cv<V>{lanesFrom3(carry.im, front.im), lanesFrom3(carry.re, front.re)});
    previous = front;
  }
}

}  // namespace lane_fft
}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_REAL_PASSES_H
