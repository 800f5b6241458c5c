// Four-lane vectors on SSE2: four floats in one register, four doubles in two, one column (see
// fft/lane_vectors_scalar.h). The operations are those of ScalarLanes, lane for lane, so the
// kernels give the same bits on both; the column step of loads and stores is not used.
#ifndef FFT_LANE_VECTORS_SSE2_H
#define FFT_LANE_VECTORS_SSE2_H

#include <emmintrin.h>

namespace libfft_implementation {

struct Sse2FloatLanes {
  using Element = float;
  static constexpr int kColumns = 1;
  __m128 v;

  // load and store need 16-byte alignment; loadUnaligned and storeUnaligned take any address.
  static Sse2FloatLanes load(const float* p, int) { return {_mm_load_ps(p)}; }
  static Sse2FloatLanes loadUnaligned(const float* p, int) { return {_mm_loadu_ps(p)}; }
  static Sse2FloatLanes loadShared(const float* p) { return {_mm_load_ps(p)}; }
  static Sse2FloatLanes splat(float x) { return {_mm_set1_ps(x)}; }
  void store(float* p, int) const { _mm_store_ps(p, v); }
  void storeUnaligned(float* p, int) const { _mm_storeu_ps(p, v); }
};

inline Sse2FloatLanes operator+(Sse2FloatLanes a, Sse2FloatLanes b) {
  return {_mm_add_ps(a.v, b.v)};
}
inline Sse2FloatLanes operator-(Sse2FloatLanes a, Sse2FloatLanes b) {
  return {_mm_sub_ps(a.v, b.v)};
}
inline Sse2FloatLanes operator*(Sse2FloatLanes a, Sse2FloatLanes b) {
  return {_mm_mul_ps(a.v, b.v)};
}

inline void deinterleave(Sse2FloatLanes a, Sse2FloatLanes b, Sse2FloatLanes& re,
                         Sse2FloatLanes& im) {
  re.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
  im.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void interleave(Sse2FloatLanes re, Sse2FloatLanes im, Sse2FloatLanes& a, Sse2FloatLanes& b) {
  a.v = _mm_unpacklo_ps(re.v, im.v);
  b.v = _mm_unpackhi_ps(re.v, im.v);
}

inline void transpose4(Sse2FloatLanes& r0, Sse2FloatLanes& r1, Sse2FloatLanes& r2,
                       Sse2FloatLanes& r3) {
  const __m128 t0 = _mm_unpacklo_ps(r0.v, r1.v);  // a0 b0 a1 b1
  const __m128 t1 = _mm_unpacklo_ps(r2.v, r3.v);  // c0 d0 c1 d1
  const __m128 t2 = _mm_unpackhi_ps(r0.v, r1.v);  // a2 b2 a3 b3
  const __m128 t3 = _mm_unpackhi_ps(r2.v, r3.v);  // c2 d2 c3 d3
  r0.v = _mm_movelh_ps(t0, t1);
  r1.v = _mm_movehl_ps(t1, t0);
  r2.v = _mm_movelh_ps(t2, t3);
  r3.v = _mm_movehl_ps(t3, t2);
}

inline Sse2FloatLanes reverse(Sse2FloatLanes x) {
  return {_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(0, 1, 2, 3))};
}

inline Sse2FloatLanes lanesFrom1(Sse2FloatLanes a, Sse2FloatLanes b) {
  const __m128 t = _mm_move_ss(a.v, b.v);  // b0 a1 a2 a3
  return {_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1))};
}

inline Sse2FloatLanes lanesFrom3(Sse2FloatLanes a, Sse2FloatLanes b) {
  const __m128 t = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(0, 0, 3, 3));  // a3 a3 b0 b0
  return {_mm_shuffle_ps(t, b.v, _MM_SHUFFLE(2, 1, 2, 0))};
}

// Lanes 0 and 1 in lo, lanes 2 and 3 in hi.
struct Sse2DoubleLanes {
  using Element = double;
  static constexpr int kColumns = 1;
  __m128d lo;
  __m128d hi;

  static Sse2DoubleLanes load(const double* p, int) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
  static Sse2DoubleLanes loadUnaligned(const double* p, int) {
    return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
  }
  static Sse2DoubleLanes loadShared(const double* p) { return load(p, 0); }
  static Sse2DoubleLanes splat(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
  void store(double* p, int) const {
    _mm_store_pd(p, lo);
    _mm_store_pd(p + 2, hi);
  }
  void storeUnaligned(double* p, int) const {
    _mm_storeu_pd(p, lo);
    _mm_storeu_pd(p + 2, hi);
  }
};

inline Sse2DoubleLanes operator+(Sse2DoubleLanes a, Sse2DoubleLanes b) {
  return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
}
inline Sse2DoubleLanes operator-(Sse2DoubleLanes a, Sse2DoubleLanes b) {
  return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)};
}
inline Sse2DoubleLanes operator*(Sse2DoubleLanes a, Sse2DoubleLanes b) {
  return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
}

inline void deinterleave(Sse2DoubleLanes a, Sse2DoubleLanes b, Sse2DoubleLanes& re,
                         Sse2DoubleLanes& im) {
  re = {_mm_unpacklo_pd(a.lo, a.hi), _mm_unpacklo_pd(b.lo, b.hi)};
  im = {_mm_unpackhi_pd(a.lo, a.hi), _mm_unpackhi_pd(b.lo, b.hi)};
}
inline void interleave(Sse2DoubleLanes re, Sse2DoubleLanes im, Sse2DoubleLanes& a,
                       Sse2DoubleLanes& b) {
  a = {_mm_unpacklo_pd(re.lo, im.lo), _mm_unpackhi_pd(re.lo, im.lo)};
  b = {_mm_unpacklo_pd(re.hi, im.hi), _mm_unpackhi_pd(re.hi, im.hi)};
}

inline void transpose4(Sse2DoubleLanes& r0, Sse2DoubleLanes& r1, Sse2DoubleLanes& r2,
                       Sse2DoubleLanes& r3) {
  const Sse2DoubleLanes a = r0, b = r1, c = r2, d = r3;
  r0 = {_mm_unpacklo_pd(a.lo, b.lo), _mm_unpacklo_pd(c.lo, d.lo)};
  r1 = {_mm_unpackhi_pd(a.lo, b.lo), _mm_unpackhi_pd(c.lo, d.lo)};
  r2 = {_mm_unpacklo_pd(a.hi, b.hi), _mm_unpacklo_pd(c.hi, d.hi)};
  r3 = {_mm_unpackhi_pd(a.hi, b.hi), _mm_unpackhi_pd(c.hi, d.hi)};
}

inline Sse2DoubleLanes reverse(Sse2DoubleLanes x) {
  return {_mm_shuffle_pd(x.hi, x.hi, 1), _mm_shuffle_pd(x.lo, x.lo, 1)};
}

inline Sse2DoubleLanes lanesFrom1(Sse2DoubleLanes a, Sse2DoubleLanes b) {
  return {_mm_shuffle_pd(a.lo, a.hi, 1), _mm_shuffle_pd(a.hi, b.lo, 1)};
}

inline Sse2DoubleLanes lanesFrom3(Sse2DoubleLanes a, Sse2DoubleLanes b) {
  return {_mm_shuffle_pd(a.hi, b.lo, 1), _mm_shuffle_pd(b.lo, b.hi, 1)};
}

// One column: the column before it is prev's, and there is no other.
inline Sse2FloatLanes columnsBefore(Sse2FloatLanes prev, Sse2FloatLanes) {
  return prev;
}
inline Sse2DoubleLanes columnsBefore(Sse2DoubleLanes prev, Sse2DoubleLanes) {
  return prev;
}
inline Sse2FloatLanes firstColumnFrom(Sse2FloatLanes first, Sse2FloatLanes) {
  return first;
}
inline Sse2DoubleLanes firstColumnFrom(Sse2DoubleLanes first, Sse2DoubleLanes) {
  return first;
}

}  // namespace libfft_implementation

#endif  // FFT_LANE_VECTORS_SSE2_H
