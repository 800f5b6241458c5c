/*
 * Computes exponentials by reducing x to n ln 2 + r, evaluating a polynomial in r and scaling by
 * 2^n. expVector runs arrays through exp_ps and leaves the remainder to std::exp.
 */
#include "engine/analysis/exp_ps.h"

#include <emmintrin.h>

#include <cmath>

namespace trv_2_99_115 {

__m128 exp_ps(__m128 x) {
  const __m128 one = _mm_set1_ps(1.0f);
  // Subtracting 0.5 before rounding to nearest acts as a floor, keeping r roughly within 0 to ln
  // 2: x = 1 gives 0.94, n = 1, r = 0.307.
  __m128 t = _mm_sub_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269502f)), _mm_set1_ps(0.5f));
  const __m128i n = _mm_cvtps_epi32(t);  // the current rounding mode: nearest, ties to even
  const __m128 nf = _mm_cvtepi32_ps(n);
  // The high part has few significant bits, so its product with n is exact.
  __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693145752f)));
  r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(1.42860677e-6f)));
  __m128 p = _mm_set1_ps(0.00196571997f);
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.00775529956f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.041945409f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.166598514f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.500007868f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.999999642f));
  // 2^n from the exponent field; lanes outside the range are replaced below, so their
  // (wrapped) exponent does not matter.
  const __m128i e = _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(nf, _mm_set1_ps(127.0f))), 23);
  __m128 y = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(r, p), one), _mm_castsi128_ps(e));
  const __m128 isNan = _mm_cmpunord_ps(x, x);
  // NaN fails both range comparisons below, so this result survives them.
  y = _mm_or_ps(_mm_and_ps(isNan, x), _mm_andnot_ps(isNan, y));
  const __m128 high = _mm_cmpge_ps(x, _mm_set1_ps(88.7228317f));
  y = _mm_or_ps(_mm_and_ps(high, _mm_set1_ps(INFINITY)), _mm_andnot_ps(high, y));
  const __m128 low = _mm_cmple_ps(x, _mm_set1_ps(-87.3365402f));
  y = _mm_andnot_ps(low, y);
  return y;
}

void expVector(const float* in, float* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, exp_ps(_mm_loadu_ps(in + i)));
  for (; i < n; ++i) out[i] = std::exp(in[i]);
}

}  // namespace trv_2_99_115
