// Passes of the four-lane complex FFT, written once over a lane-vector type V (ScalarLanes,
// Sse2FloatLanes, Sse2DoubleLanes, Avx2FloatLanes, Avx2DoubleLanes) so that the scalar and the
// vector builds run the same operations in the same order.
//
// The FFT of N = 4M points x[0 .. N-1] works on M vectors whose lane l holds x[4t + l] (t = 0 ..
// M-1): four interleaved subsequences, transformed side by side, one per lane, by decimation-in-
// time stages that run in place in the work array. The first stage reads its input in base-4
// digit-reversed order, so the stages leave the lanes' DFTs Y_l in natural order. A last stage
// joins the four lanes: X[k + qM] = sum over l of exp(-2 pi i l q / 4) exp(-2 pi i l k / N)
// Y_l[k], after a transpose of four vectors has brought Y_0..Y_3 of four consecutive k into
// separate vectors.
//
// Vectors are stored as blocks of eight elements: the four real parts, then the four imaginary
// parts. Blocks and tables are aligned to 32 bytes (the caches allocate them on 64); the caller's
// arrays may have any alignment. A lane FFT has at most 2^29 points, so element offsets fit in an
// int. Every pass computes the forward transform (exp(-)); the inverse runs the same passes on
// data with real and imaginary parts exchanged, which turns the forward into the inverse
// transform (swap(DFT(swap(x))) = inverse DFT of x, unscaled).
//
// A lane-vector type with two columns (fft/lane_vectors_scalar.h) runs two iterations of a pass's
// loop at once, each on its own blocks; each pass says which two. The blocks stay where they are
// for every type, and so do the tables, which all paths share. Two-column types need M >= 16.
#ifndef FFT_LANE_FFT_PASSES_H
#define FFT_LANE_FFT_PASSES_H

#include "fft/lane_fft_tables.h"

#define LIBFFT_LANE_INLINE inline __attribute__((always_inline))

namespace libfft_implementation {
namespace lane_fft {

template <class V>
struct Cv {
  V re;
  V im;
};

template <class V>
LIBFFT_LANE_INLINE Cv<V> operator+(Cv<V> a, Cv<V> b) {
  return {a.re + b.re, a.im + b.im};
}
template <class V>
LIBFFT_LANE_INLINE Cv<V> operator-(Cv<V> a, Cv<V> b) {
  return {a.re - b.re, a.im - b.im};
}

// w * a.
template <class V>
LIBFFT_LANE_INLINE Cv<V> twiddle(Cv<V> w, Cv<V> a) {
  return {w.re * a.re - w.im * a.im, w.re * a.im + w.im * a.re};
}

// A block per column: column c at p + c * step (elements).
template <class V>
LIBFFT_LANE_INLINE Cv<V> loadBlock(const typename V::Element* p, int step) {
  return {V::load(p, step), V::load(p + 4, step)};
}
template <class V>
LIBFFT_LANE_INLINE void storeBlock(typename V::Element* p, int step, Cv<V> a) {
  a.re.store(p, step);
  a.im.store(p + 4, step);
}
// The block at p in every column (the tables' twiddles that all columns share).
template <class V>
LIBFFT_LANE_INLINE Cv<V> loadSharedBlock(const typename V::Element* p) {
  return {V::loadShared(p), V::loadShared(p + 4)};
}

// Four interleaved complex values per column, read into one vector pair; kSwap exchanges the
// parts.
template <class V, bool kSwap>
LIBFFT_LANE_INLINE Cv<V> loadInterleaved(const typename V::Element* p, int step) {
  Cv<V> a;
  deinterleave(V::loadUnaligned(p, step), V::loadUnaligned(p + 4, step), a.re, a.im);
  if (kSwap) {
    return {a.im, a.re};
  }
  return a;
}
template <class V, bool kSwap>
LIBFFT_LANE_INLINE void storeInterleaved(typename V::Element* p, int step, Cv<V> a) {
  V lo;
  V hi;
  if (kSwap) {
    interleave(a.im, a.re, lo, hi);
  } else {
    interleave(a.re, a.im, lo, hi);
  }
  lo.storeUnaligned(p, step);
  hi.storeUnaligned(p + 4, step);
}

// 4-point DFT, exp(-): y[p] = sum over q of a[q] exp(-2 pi i p q / 4).
template <class V>
LIBFFT_LANE_INLINE void dft4(Cv<V> a0, Cv<V> a1, Cv<V> a2, Cv<V> a3, Cv<V> y[4]) {
  const Cv<V> t0 = a0 + a2;
  const Cv<V> t1 = a0 - a2;
  const Cv<V> t2 = a1 + a3;
  const Cv<V> t3 = a1 - a3;
  y[0] = t0 + t2;
  y[2] = t0 - t2;
  y[1] = {t1.re + t3.im, t1.im - t3.re};  // t1 - i t3
  y[3] = {t1.re - t3.im, t1.im + t3.re};  // t1 + i t3
}

// 8-point DFT, exp(-), as two 4-point DFTs of the sums and of the twiddled differences.
template <class V>
LIBFFT_LANE_INLINE void dft8(const Cv<V> a[8], V half, Cv<V> y[8]) {
  Cv<V> u[4];
  Cv<V> v[4];
#pragma GCC unroll 4
  for (int q = 0; q < 4; q++) {
    u[q] = a[q] + a[q + 4];
    v[q] = a[q] - a[q + 4];
  }
  Cv<V> even[4];
  dft4(u[0], u[1], u[2], u[3], even);
  // exp(-i pi/4) v1 = h (p1r, p1i), exp(-3i pi/4) v3 = h (p3r, -p3i), -i v2; h = sqrt(1/2).
  const V p1r = v[1].re + v[1].im;
  const V p1i = v[1].im - v[1].re;
  const V p3r = v[3].im - v[3].re;
  const V p3i = v[3].re + v[3].im;
  const Cv<V> t0 = {v[0].re + v[2].im, v[0].im - v[2].re};
  const Cv<V> t1 = {v[0].re - v[2].im, v[0].im + v[2].re};
  const Cv<V> t2 = {half * (p1r + p3r), half * (p1i - p3i)};
  const Cv<V> t3 = {half * (p1r - p3r), half * (p1i + p3i)};
  y[0] = even[0];
  y[2] = even[1];
  y[4] = even[2];
  y[6] = even[3];
  y[1] = t0 + t2;
  y[5] = t0 - t2;
  y[3] = {t1.re + t3.im, t1.im - t3.re};
  y[7] = {t1.re - t3.im, t1.im + t3.re};
}

// Stages whose DFTs fit in a chunk of this many bytes run chunk by chunk, each chunk through all
// of them while it stays in the first-level cache; the larger stages then run over the whole
// array.
constexpr int kChunkBytes = 16384;

// Base-4 digit reversal of b over `digits` digits. (In an unnamed namespace, like everything
// non-template here: the AVX2 build's copy must never stand in for the others'.)
namespace {
inline int reverseDigits4(int b, int digits) {
  int r = 0;
  for (int d = 0; d < digits; d++) {
    r = 4 * r + (b & 3);
    b >>= 2;
  }
  return r;
}
}  // namespace

// First stage: DFTs of kRadix points without twiddles, for the butterflies [begin, end). Butterfly
// b reads the vectors off(b) + q M / kRadix through load (load(t, step): vector t, and t + step for
// the next column), off being the base-4 digit reversal of b, and writes blocks b kRadix + p of
// work. Column c takes butterfly b + c (b even): its inputs lie one unit of the reversed order's
// last digit further on.
template <class V, int kRadix, class Load>
void firstStage(int m, int begin, int end, Load load, typename V::Element* work) {
  const int stride = m / kRadix;
  int digits = 0;
  while ((1 << (2 * digits)) < stride) {
    digits++;
  }
  // Weight of the most significant digit; the offset counts up in reversed digit order.
  const int top = digits > 0 ? 1 << (2 * (digits - 1)) : 0;
  int off = reverseDigits4(begin, digits);
  for (int b = begin; b < end; b += V::kColumns) {
    Cv<V> a[kRadix];
#pragma GCC unroll 8
    for (int q = 0; q < kRadix; q++) {
      a[q] = load(off + q * stride, top);
    }
    Cv<V> y[kRadix];
    if constexpr (kRadix == 8) {
      dft8(a, V::splat(static_cast<typename V::Element>(0.70710678118654752440L)), y);
    } else {
      dft4(a[0], a[1], a[2], a[3], y);
    }
    typename V::Element* d = work + 8 * b * kRadix;
#pragma GCC unroll 8
    for (int p = 0; p < kRadix; p++) {
      storeBlock(d + 8 * p, 8 * kRadix, y[p]);
    }
    for (int c = 0; c < V::kColumns; c++) {
      int h = top;
      while (h > 0 && (off & 3 * h) == 3 * h) {
        off -= 3 * h;
        h >>= 2;
      }
      off += h;
    }
  }
}

// One radix-4 butterfly in place on the blocks p, p + quarter, p + 2 quarter, p + 3 quarter (column
// c at c * step further on), the last three turned by w1, w2 and w3 first.
template <class V>
LIBFFT_LANE_INLINE void radix4Butterfly(typename V::Element* p, int quarter, int step, Cv<V> w1,
                                        Cv<V> w2, Cv<V> w3) {
  Cv<V> y[4];
  dft4(loadBlock<V>(p, step), twiddle(w1, loadBlock<V>(p + quarter, step)),
       twiddle(w2, loadBlock<V>(p + 2 * quarter, step)),
       twiddle(w3, loadBlock<V>(p + 3 * quarter, step)), y);
  storeBlock(p, step, y[0]);
  storeBlock(p + quarter, step, y[1]);
  storeBlock(p + 2 * quarter, step, y[2]);
  storeBlock(p + 3 * quarter, step, y[3]);
}

// Radix-4 stage over `count` vectors at data, in place: each group of four DFTs of `span` points
// (4 span consecutive vectors) becomes one DFT of 4 span points. Two columns take two groups at
// once, which share their twiddles; when the data holds a single group they take butterflies j and
// j + span/2 of it.
template <class V>
void radix4Stage(int span, const typename V::Element* tw, typename V::Element* data, int count) {
  using T = typename V::Element;
  const int quarter = 8 * span;
  if (V::kColumns == 1 || count >= 8 * span) {
    const int step = 4 * quarter;
    for (int c = 0; c < count; c += 4 * span * V::kColumns) {
      T* base = data + 8 * c;
      Cv<V> y[4];
      dft4(loadBlock<V>(base, step), loadBlock<V>(base + quarter, step),
           loadBlock<V>(base + 2 * quarter, step), loadBlock<V>(base + 3 * quarter, step), y);
      storeBlock(base, step, y[0]);
      storeBlock(base + quarter, step, y[1]);
      storeBlock(base + 2 * quarter, step, y[2]);
      storeBlock(base + 3 * quarter, step, y[3]);
      for (int j = 1; j < span; j++) {
        const T* w = tw + 24 * j;
        radix4Butterfly<V>(base + 8 * j, quarter, step, loadSharedBlock<V>(w),
                           loadSharedBlock<V>(w + 8), loadSharedBlock<V>(w + 16));
      }
    }
    return;
  }
  const int half = span / 2;
  const int step = 8 * half;
  const int twStep = 24 * half;
  // Butterfly 0 has no twiddles: the first column keeps its inputs as they are.
  Cv<V> a[4] = {loadBlock<V>(data, step), loadBlock<V>(data + quarter, step),
                loadBlock<V>(data + 2 * quarter, step), loadBlock<V>(data + 3 * quarter, step)};
  for (int q = 1; q < 4; q++) {
    const Cv<V> t = twiddle(loadBlock<V>(tw + 8 * (q - 1), twStep), a[q]);
    a[q] = {firstColumnFrom(a[q].re, t.re), firstColumnFrom(a[q].im, t.im)};
  }
  Cv<V> y[4];
  dft4(a[0], a[1], a[2], a[3], y);
  for (int q = 0; q < 4; q++) {
    storeBlock(data + q * quarter, step, y[q]);
  }
  for (int j = 1; j < half; j++) {
    const T* w = tw + 24 * j;
    radix4Butterfly<V>(data + 8 * j, quarter, step, loadBlock<V>(w, twStep),
                       loadBlock<V>(w + 8, twStep), loadBlock<V>(w + 16, twStep));
  }
}

// Last stage: joins the four lanes of the M blocks at src into the N = 4M outputs, handing
// X[4g + i + qM] (lane i; g + c in column c) to store(g, q, value).
template <class V, class Store>
void combineLanes(int m, const typename V::Element* tw, const typename V::Element* src,
                  Store store) {
  using T = typename V::Element;
  for (int g = 0; g < m / 4; g += V::kColumns) {
    const T* s = src + 32 * g;
    Cv<V> a0 = loadBlock<V>(s, 32);
    Cv<V> a1 = loadBlock<V>(s + 8, 32);
    Cv<V> a2 = loadBlock<V>(s + 16, 32);
    Cv<V> a3 = loadBlock<V>(s + 24, 32);
    transpose4(a0.re, a1.re, a2.re, a3.re);
    transpose4(a0.im, a1.im, a2.im, a3.im);
    const T* w = tw + 24 * g;
    Cv<V> y[4];
    dft4(a0, twiddle(loadBlock<V>(w, 24), a1), twiddle(loadBlock<V>(w + 8, 24), a2),
         twiddle(loadBlock<V>(w + 16, 24), a3), y);
    store(g, 0, y[0]);
    store(g, 1, y[1]);
    store(g, 2, y[2]);
    store(g, 3, y[3]);
  }
}

// The complex FFT of tables.points points: the first stage reads vector t (and t + step for the
// next column) through load(t, step), the stages run in place in work (2 points elements, not
// read by load), and the joined outputs go to store.
template <class V, class Load, class Store>
void laneFft(const LaneFftTables<typename V::Element>& tables, Load load, typename V::Element* work,
             Store store) {
  const int m = tables.points / 4;
  const int radix = tables.firstRadix;
  constexpr int kChunkVectors = kChunkBytes / (8 * sizeof(typename V::Element));
  const int chunk = m < kChunkVectors ? m : kChunkVectors;
  int chunkStages = 1;
  while (chunkStages < tables.stageCount && 4 * tables.span[chunkStages] <= chunk) {
    chunkStages++;
  }
  for (int c = 0; c < m; c += chunk) {
    if (radix == 8) {
      firstStage<V, 8>(m, c / 8, (c + chunk) / 8, load, work);
    } else {
      firstStage<V, 4>(m, c / 4, (c + chunk) / 4, load, work);
    }
    for (int s = 1; s < chunkStages; s++) {
      radix4Stage<V>(tables.span[s], tables.twiddles[s], work + 8 * c, chunk);
    }
  }
  for (int s = chunkStages; s < tables.stageCount; s++) {
    radix4Stage<V>(tables.span[s], tables.twiddles[s], work, m);
  }
  combineLanes<V>(m, tables.combine, work, store);
}

}  // namespace lane_fft
}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_PASSES_H
