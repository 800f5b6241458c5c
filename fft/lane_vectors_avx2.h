// Lane vectors on AVX2 (see fft/lane_vectors_scalar.h): eight floats in one register as two
// columns of four lanes, four doubles in one register as one column. The operations are those of
// ScalarLanes, lane for lane and column for column, so the kernels give the same bits on every
// path. Only files compiled for AVX2 include this header, and they keep these types in an unnamed
// namespace: nothing compiled for AVX2 can stand in for a function of the other paths.
#ifndef FFT_LANE_VECTORS_AVX2_H
#define FFT_LANE_VECTORS_AVX2_H

#include <immintrin.h>

#ifndef __AVX2__
#error "fft/lane_vectors_avx2.h belongs to files compiled for AVX2"
#endif

namespace libfft_implementation {
namespace {

// Column 0 in the low 128 bits, column 1 in the high 128 bits.
struct Avx2FloatLanes {
  using Element = float;
  static constexpr int kColumns = 2;
  __m256 v;

  // load and store need 16-byte alignment; loadUnaligned and storeUnaligned take any address.
  static Avx2FloatLanes load(const float* p, int step) {
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p)), _mm_load_ps(p + step), 1)};
  }
  static Avx2FloatLanes loadUnaligned(const float* p, int step) {
    return {
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + step), 1)};
  }
  static Avx2FloatLanes loadShared(const float* p) {
    return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(p))};
  }
  static Avx2FloatLanes splat(float x) { return {_mm256_set1_ps(x)}; }
  void store(float* p, int step) const {
    _mm_store_ps(p, _mm256_castps256_ps128(v));
    _mm_store_ps(p + step, _mm256_extractf128_ps(v, 1));
  }
  void storeUnaligned(float* p, int step) const {
    _mm_storeu_ps(p, _mm256_castps256_ps128(v));
    _mm_storeu_ps(p + step, _mm256_extractf128_ps(v, 1));
  }
};

inline Avx2FloatLanes operator+(Avx2FloatLanes a, Avx2FloatLanes b) {
  return {_mm256_add_ps(a.v, b.v)};
}
inline Avx2FloatLanes operator-(Avx2FloatLanes a, Avx2FloatLanes b) {
  return {_mm256_sub_ps(a.v, b.v)};
}
inline Avx2FloatLanes operator*(Avx2FloatLanes a, Avx2FloatLanes b) {
  return {_mm256_mul_ps(a.v, b.v)};
}

// The shuffles below work within each 128-bit half, that is within each column.
inline void deinterleave(Avx2FloatLanes a, Avx2FloatLanes b, Avx2FloatLanes& re,
                         Avx2FloatLanes& im) {
  re.v = _mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
  im.v = _mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void interleave(Avx2FloatLanes re, Avx2FloatLanes im, Avx2FloatLanes& a, Avx2FloatLanes& b) {
  a.v = _mm256_unpacklo_ps(re.v, im.v);
  b.v = _mm256_unpackhi_ps(re.v, im.v);
}

inline void transpose4(Avx2FloatLanes& r0, Avx2FloatLanes& r1, Avx2FloatLanes& r2,
                       Avx2FloatLanes& r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0.v, r1.v);  // a0 b0 a1 b1
  const __m256 t1 = _mm256_unpacklo_ps(r2.v, r3.v);  // c0 d0 c1 d1
  const __m256 t2 = _mm256_unpackhi_ps(r0.v, r1.v);  // a2 b2 a3 b3
  const __m256 t3 = _mm256_unpackhi_ps(r2.v, r3.v);  // c2 d2 c3 d3
  r0.v = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  r1.v = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  r2.v = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  r3.v = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline Avx2FloatLanes reverse(Avx2FloatLanes x) {
  return {_mm256_permute_ps(x.v, _MM_SHUFFLE(0, 1, 2, 3))};
}

inline Avx2FloatLanes lanesFrom1(Avx2FloatLanes a, Avx2FloatLanes b) {
  const __m256 t = _mm256_blend_ps(a.v, b.v, 0x11);  // b0 a1 a2 a3 in each column
  return {_mm256_permute_ps(t, _MM_SHUFFLE(0, 3, 2, 1))};
}

inline Avx2FloatLanes lanesFrom3(Avx2FloatLanes a, Avx2FloatLanes b) {
  const __m256 t = _mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(0, 0, 3, 3));  // a3 a3 b0 b0
  return {_mm256_shuffle_ps(t, b.v, _MM_SHUFFLE(2, 1, 2, 0))};
}

inline Avx2FloatLanes columnsBefore(Avx2FloatLanes prev, Avx2FloatLanes cur) {
  return {_mm256_permute2f128_ps(prev.v, cur.v, 0x21)};
}

inline Avx2FloatLanes firstColumnFrom(Avx2FloatLanes first, Avx2FloatLanes rest) {
  return {_mm256_blend_ps(rest.v, first.v, 0x0f)};
}

struct Avx2DoubleLanes {
  using Element = double;
  static constexpr int kColumns = 1;
  __m256d v;

  // load and store need 32-byte alignment (the caches' tables and work arrays have 64);
  // loadUnaligned and storeUnaligned take any address.
  static Avx2DoubleLanes load(const double* p, int) { return {_mm256_load_pd(p)}; }
  static Avx2DoubleLanes loadUnaligned(const double* p, int) { return {_mm256_loadu_pd(p)}; }
  static Avx2DoubleLanes loadShared(const double* p) { return {_mm256_load_pd(p)}; }
  static Avx2DoubleLanes splat(double x) { return {_mm256_set1_pd(x)}; }
  void store(double* p, int) const { _mm256_store_pd(p, v); }
  void storeUnaligned(double* p, int) const { _mm256_storeu_pd(p, v); }
};

inline Avx2DoubleLanes operator+(Avx2DoubleLanes a, Avx2DoubleLanes b) {
  return {_mm256_add_pd(a.v, b.v)};
}
inline Avx2DoubleLanes operator-(Avx2DoubleLanes a, Avx2DoubleLanes b) {
  return {_mm256_sub_pd(a.v, b.v)};
}
inline Avx2DoubleLanes operator*(Avx2DoubleLanes a, Avx2DoubleLanes b) {
  return {_mm256_mul_pd(a.v, b.v)};
}

inline void deinterleave(Avx2DoubleLanes a, Avx2DoubleLanes b, Avx2DoubleLanes& re,
                         Avx2DoubleLanes& im) {
  const __m256d t0 = _mm256_permute2f128_pd(a.v, b.v, 0x20);  // re0 im0 re2 im2
  const __m256d t1 = _mm256_permute2f128_pd(a.v, b.v, 0x31);  // re1 im1 re3 im3
  re.v = _mm256_unpacklo_pd(t0, t1);
  im.v = _mm256_unpackhi_pd(t0, t1);
}
inline void interleave(Avx2DoubleLanes re, Avx2DoubleLanes im, Avx2DoubleLanes& a,
                       Avx2DoubleLanes& b) {
  const __m256d t0 = _mm256_unpacklo_pd(re.v, im.v);  // re0 im0 re2 im2
  const __m256d t1 = _mm256_unpackhi_pd(re.v, im.v);  // re1 im1 re3 im3
  a.v = _mm256_permute2f128_pd(t0, t1, 0x20);
  b.v = _mm256_permute2f128_pd(t0, t1, 0x31);
}

inline void transpose4(Avx2DoubleLanes& r0, Avx2DoubleLanes& r1, Avx2DoubleLanes& r2,
                       Avx2DoubleLanes& r3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0.v, r1.v);  // a0 b0 a2 b2
  const __m256d t1 = _mm256_unpackhi_pd(r0.v, r1.v);  // a1 b1 a3 b3
  const __m256d t2 = _mm256_unpacklo_pd(r2.v, r3.v);  // c0 d0 c2 d2
  const __m256d t3 = _mm256_unpackhi_pd(r2.v, r3.v);  // c1 d1 c3 d3
  r0.v = _mm256_permute2f128_pd(t0, t2, 0x20);
  r1.v = _mm256_permute2f128_pd(t1, t3, 0x20);
  r2.v = _mm256_permute2f128_pd(t0, t2, 0x31);
  r3.v = _mm256_permute2f128_pd(t1, t3, 0x31);
}

inline Avx2DoubleLanes reverse(Avx2DoubleLanes x) {
  return {_mm256_permute4x64_pd(x.v, _MM_SHUFFLE(0, 1, 2, 3))};
}

inline Avx2DoubleLanes lanesFrom1(Avx2DoubleLanes a, Avx2DoubleLanes b) {
  const __m256d t = _mm256_permute2f128_pd(a.v, b.v, 0x21);  // a2 a3 b0 b1
  return {_mm256_shuffle_pd(a.v, t, 0x5)};
}

inline Avx2DoubleLanes lanesFrom3(Avx2DoubleLanes a, Avx2DoubleLanes b) {
  const __m256d t = _mm256_permute2f128_pd(a.v, b.v, 0x21);  // a2 a3 b0 b1
  return {_mm256_shuffle_pd(t, b.v, 0x5)};
}

inline Avx2DoubleLanes columnsBefore(Avx2DoubleLanes prev, Avx2DoubleLanes) {
  return prev;
}
inline Avx2DoubleLanes firstColumnFrom(Avx2DoubleLanes first, Avx2DoubleLanes) {
  return first;
}

}  // namespace
}  // namespace libfft_implementation

#endif  // FFT_LANE_VECTORS_AVX2_H
