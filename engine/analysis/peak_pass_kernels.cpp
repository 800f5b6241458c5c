#include "engine/analysis/peak_pass_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv_2_99_115 {

void binDistances(const float* freq, int n, float nOverSr, float* out) {
  for (int k = 0; k < n; ++k) out[k] = std::fabs(nOverSr * freq[k] - static_cast<float>(k));
}

void binDistancesSse(const float* freq, int n, float nOverSr, float* out) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(nOverSr);
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128i index = _mm_set_epi32(3, 2, 1, 0);
  for (; k + 4 <= n; k += 4) {
    const __m128 centre = _mm_cvtepi32_ps(index);
    const __m128 d = _mm_sub_ps(_mm_mul_ps(scale, _mm_loadu_ps(freq + k)), centre);
    _mm_storeu_ps(out + k, _mm_andnot_ps(sign, d));
    index = _mm_add_epi32(index, _mm_set1_epi32(4));
  }
#endif
  for (; k < n; ++k) out[k] = std::fabs(nOverSr * freq[k] - static_cast<float>(k));
}

}  // namespace trv_2_99_115
