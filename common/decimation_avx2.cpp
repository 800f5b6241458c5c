// The AVX2 form of the decimation loops: sixteen outputs a group, four in a register. This file
// alone in common/ is compiled for AVX2 and is called only on processors that run AVX2 code. It
// defines nothing but its entry, so that no other file can end up calling code compiled for AVX2.
#include <immintrin.h>

#include "common/decimation.h"

namespace kelvo {

std::uint32_t decimateAvx2(const DecimationPlan& plan, std::uint32_t count, double* out) {
  constexpr std::uint32_t kGroup = 16;
  const std::uint32_t groups = count / kGroup;
  const std::uint32_t lead = plan.odd ? 1 : 0;
  const std::uint32_t end = plan.odd ? plan.taps - 2 : plan.taps;
  const std::uint32_t* starts = plan.tapStarts;
  const double* table = plan.table;
  const __m256d zero = _mm256_setzero_pd();
  for (std::uint32_t g = 0; g < groups; ++g) {
    const double* x = plan.phases + static_cast<std::size_t>(g) * kGroup;
    __m256d a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    __m256d b0 = zero, b1 = zero, b2 = zero, b3 = zero;
    for (std::uint32_t r = 0; r < end; r += 2) {
      const __m256d ca = _mm256_broadcast_sd(table + r);
      const __m256d cb = _mm256_broadcast_sd(table + r + 1);
      const double* xa = x + starts[lead + r];
      const double* xb = x + starts[lead + r + 1];
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(ca, _mm256_loadu_pd(xa)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(ca, _mm256_loadu_pd(xa + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(ca, _mm256_loadu_pd(xa + 8)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(ca, _mm256_loadu_pd(xa + 12)));
      b0 = _mm256_add_pd(b0, _mm256_mul_pd(cb, _mm256_loadu_pd(xb)));
      b1 = _mm256_add_pd(b1, _mm256_mul_pd(cb, _mm256_loadu_pd(xb + 4)));
      b2 = _mm256_add_pd(b2, _mm256_mul_pd(cb, _mm256_loadu_pd(xb + 8)));
      b3 = _mm256_add_pd(b3, _mm256_mul_pd(cb, _mm256_loadu_pd(xb + 12)));
    }
    const __m256d sums[4] = {_mm256_add_pd(a0, b0), _mm256_add_pd(a1, b1), _mm256_add_pd(a2, b2),
                             _mm256_add_pd(a3, b3)};
    double* y = out + static_cast<std::size_t>(g) * kGroup;
    for (int l = 0; l < 4; ++l) {
      __m256d sum = sums[l];
      if (plan.odd) {
        const __m256d firstTap = _mm256_mul_pd(_mm256_loadu_pd(x + starts[0] + 4 * l),
                                               _mm256_set1_pd(plan.firstCoefficient));
        const __m256d lastTap = _mm256_mul_pd(_mm256_loadu_pd(x + starts[plan.taps - 1] + 4 * l),
                                              _mm256_broadcast_sd(table + plan.taps - 2));
        sum = _mm256_add_pd(_mm256_add_pd(sum, firstTap), lastTap);
      }
      _mm256_storeu_pd(y + 4 * l, sum);
    }
  }
  return groups * kGroup;
}

}  // namespace kelvo
