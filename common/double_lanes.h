// Registers of doubles for the element loops that are written once over a register type: the
// SSE2 (two lanes) and AVX2 (four lanes) forms of zero, splat, load, store (unaligned), add, sub,
// mul, max ((a > b) ? a : b, as the instructions give it) and sqrt. Each form exists only where the
// file is compiled for its instruction set, and both have internal linkage, so that a file compiled
// for AVX2 shares no code with the others.
#ifndef COMMON_DOUBLE_LANES_H
#define COMMON_DOUBLE_LANES_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kelvo {
namespace {

#if defined(__SSE2__)
struct Sse2DoubleLanes {
  using V = __m128d;
  static constexpr int kWidth = 2;
  static V zero() { return _mm_setzero_pd(); }
  static V splat(double v) { return _mm_set1_pd(v); }
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V max(V a, V b) { return _mm_max_pd(a, b); }
  static V sqrt(V a) { return _mm_sqrt_pd(a); }
};
#endif

#if defined(__AVX2__)
struct Avx2DoubleLanes {
  using V = __m256d;
  static constexpr int kWidth = 4;
  static V zero() { return _mm256_setzero_pd(); }
  static V splat(double v) { return _mm256_set1_pd(v); }
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V max(V a, V b) { return _mm256_max_pd(a, b); }
  static V sqrt(V a) { return _mm256_sqrt_pd(a); }
};
#endif

}  // namespace
}  // namespace kelvo

#endif  // COMMON_DOUBLE_LANES_H
