#pragma once

// Lane-wise float operations of four lanes (SSE2) and of eight lanes (AVX2) under one set of
// names, so that one kernel template performs the same operations in the same order at either
// width and gives the same bits in every lane. The eight-lane form exists only in files compiled
// for AVX2. Everything here has internal linkage: a file built for AVX2 shares no function with
// the other files, so the linker can never keep its copy for a caller on another processor.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace trv_2_99_115 {
namespace {

#if defined(__SSE2__)
struct SseLanes {
  using V = __m128;
  static constexpr int kWidth = 4;

  static V set1(float x) { return _mm_set1_ps(x); }
  static V bits(std::uint32_t b) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(b))); }
  static V zero() { return _mm_setzero_ps(); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V div(V a, V b) { return _mm_div_ps(a, b); }
  static V sqrt(V a) { return _mm_sqrt_ps(a); }
  static V min(V a, V b) { return _mm_min_ps(a, b); }
  static V max(V a, V b) { return _mm_max_ps(a, b); }
  static V and_(V a, V b) { return _mm_and_ps(a, b); }
  static V or_(V a, V b) { return _mm_or_ps(a, b); }
  static V xor_(V a, V b) { return _mm_xor_ps(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_ps(a, b); }
  static V lt(V a, V b) { return _mm_cmplt_ps(a, b); }
  static V le(V a, V b) { return _mm_cmple_ps(a, b); }
  static V ge(V a, V b) { return _mm_cmpge_ps(a, b); }
  static V eq(V a, V b) { return _mm_cmpeq_ps(a, b); }
  // Rounded to an integer in the current rounding mode, as a float (lanes within int range).
  static V roundInt(V a) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(a)); }
  // Truncated to an integer, as a float (lanes within int range).
  static V truncInt(V a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a)); }

  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V a) { _mm_storeu_ps(p, a); }
  // Real and imaginary parts of the four bins whose pairs start at `pairs`.
  static void loadBins(const float* pairs, V& re, V& im) {
    const V lo = _mm_loadu_ps(pairs);
    const V hi = _mm_loadu_ps(pairs + 4);
    re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  // Stores the pairs (first[i], second[i]) of four bins at `out`.
  static void storePairs(float* out, V first, V second) {
    _mm_storeu_ps(out, _mm_unpacklo_ps(first, second));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(first, second));
  }
};
#endif

#if defined(__AVX2__)
struct AvxLanes {
  using V = __m256;
  static constexpr int kWidth = 8;

  static V set1(float x) { return _mm256_set1_ps(x); }
  static V bits(std::uint32_t b) {
    return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(b)));
  }
  static V zero() { return _mm256_setzero_ps(); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V div(V a, V b) { return _mm256_div_ps(a, b); }
  static V sqrt(V a) { return _mm256_sqrt_ps(a); }
  static V min(V a, V b) { return _mm256_min_ps(a, b); }
  static V max(V a, V b) { return _mm256_max_ps(a, b); }
  static V and_(V a, V b) { return _mm256_and_ps(a, b); }
  static V or_(V a, V b) { return _mm256_or_ps(a, b); }
  static V xor_(V a, V b) { return _mm256_xor_ps(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_ps(a, b); }
  static V lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static V le(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
  static V ge(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  static V eq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static V roundInt(V a) { return _mm256_cvtepi32_ps(_mm256_cvtps_epi32(a)); }
  static V truncInt(V a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a)); }

  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V a) { _mm256_storeu_ps(p, a); }

  // The two four-lane halves, and the vector made of two halves.
  static __m128 low(V a) { return _mm256_castps256_ps128(a); }
  static __m128 high(V a) { return _mm256_extractf128_ps(a, 1); }
  static V join(__m128 lo, __m128 hi) { return _mm256_set_m128(hi, lo); }
  // Real and imaginary parts of the eight bins whose pairs start at `pairs`, in bin order.
  static void loadBins(const float* pairs, V& re, V& im) {
    const V a = _mm256_loadu_ps(pairs);               // bins 0-3
    const V b = _mm256_loadu_ps(pairs + 8);           // bins 4-7
    const V lo = _mm256_permute2f128_ps(a, b, 0x20);  // bins 0, 1 | 4, 5
    const V hi = _mm256_permute2f128_ps(a, b, 0x31);  // bins 2, 3 | 6, 7
    re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  // Stores the pairs (first[i], second[i]) of eight bins at `out`, in bin order.
  static void storePairs(float* out, V first, V second) {
    const V lo = _mm256_unpacklo_ps(first, second);  // bins 0, 1 | 4, 5
    const V hi = _mm256_unpackhi_ps(first, second);  // bins 2, 3 | 6, 7
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
};
#endif

// Lanes of `a` where `mask` is set, else of `b`.
template <class L>
inline typename L::V selectLanes(typename L::V mask, typename L::V a, typename L::V b) {
  return L::or_(L::and_(mask, a), L::andnot(mask, b));
}

}  // namespace
}  // namespace trv_2_99_115
