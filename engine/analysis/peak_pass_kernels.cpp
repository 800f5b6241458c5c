/*
 * Computes the per-bin and per-band arithmetic of the peak and transient passes on plain arrays
 * owned by the caller. The distances from binDistances are in the form referenceOffers reads,
 * while the column sums and the share bounds stand apart. Each Sse function works through blocks
 * of four and leaves the remaining elements to scalar code, which does all the work where SSE2 is
 * not compiled in. No state is kept between calls. A change to the arithmetic of one form has to
 * be made in the other as well, in the same order of operations.
 */
#include "engine/analysis/peak_pass_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv_2_99_115 {

// At a sample rate of 48000 and an FFT size of 2048, a frequency of 1000 Hz lies at 42.667 bins,
// so bin 43 gets the distance 0.333.
void binDistances(const float* freq, int n, float nOverSr, float* out) {
  for (int k = 0; k < n; ++k) out[k] = std::fabs(nOverSr * freq[k] - static_cast<float>(k));
}

void binDistancesSse(const float* freq, int n, float nOverSr, float* out) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(nOverSr);
  // -0.0f has only the sign bit set, so the andnot below clears the sign of each lane as fabs
  // does.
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

namespace {

// pairs[2i] when `offered`, else +0, by a mask rather than a branch.
inline float offerOf(const float* pairs, int i, bool offered) {
  // The copy through memcpy reaches the float's bits without breaking the aliasing rules.
  std::uint32_t bits;
  std::memcpy(&bits, pairs + 2 * i, sizeof bits);
  // For true, 0 - 1 wraps to all ones and keeps the value; for false the mask is 0 and the result
  // +0.
  bits &= 0u - static_cast<std::uint32_t>(offered);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline bool offered(const float* dist, int i, float limit) {
  const float d = dist[i];
  // The single & evaluates all three tests without branching. Equal neighbours can both pass, and
  // a NaN distance fails. Both neighbours are read, so i must stay within 1 to n - 2.
  return (d < limit) & (d <= dist[i + 1]) & (d <= dist[i - 1]);
}

}  // namespace

void referenceOffers(const float* dist, const float* pairs, int n, float limit, float* out) {
  for (int i = 1; i + 1 < n; ++i) out[i] = offerOf(pairs, i, offered(dist, i, limit));
}

void referenceOffersSse(const float* dist, const float* pairs, int n, float limit, float* out) {
  int i = 1;
#if defined(__SSE2__)
  const __m128 bound = _mm_set1_ps(limit);
  // The strict bound is needed because the block reads dist[i + 4]. For n = 6 one block covers i =
  // 1 to 4, exactly the bins that have two neighbours.
  for (; i + 4 < n; i += 4) {
    const __m128 d = _mm_loadu_ps(dist + i);
    const __m128 lo = _mm_loadu_ps(pairs + 2 * i);
    const __m128 hi = _mm_loadu_ps(pairs + 2 * i + 4);
    // Picks the even elements of the two loads, the amplitudes of bins i to i + 3, and drops the
    // phases.
    const __m128 amp = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 offer = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(d, bound),
                                               _mm_cmple_ps(d, _mm_loadu_ps(dist + i + 1))),
                                    _mm_cmple_ps(d, _mm_loadu_ps(dist + i - 1)));
    _mm_storeu_ps(out + i, _mm_and_ps(offer, amp));
  }
#endif
  for (; i + 1 < n; ++i) out[i] = offerOf(pairs, i, offered(dist, i, limit));
}

float accumulateColumn(float* acc, const float* column, float w, int n) {
  float m = n > 0 ? column[0] : 0.0f;
  for (int b = 0; b < n; ++b) {
    acc[b] += w * column[b];
    m = std::max(m, column[b]);
  }
  return m;
}

float accumulateColumnSse(float* acc, const float* column, float w, int n) {
  float m = n > 0 ? column[0] : 0.0f;
  int b = 0;
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128 wv = _mm_set1_ps(w);
    // All lanes start from column[0], like the scalar maximum, so a NaN there stays in the result
    // in both forms.
    __m128 mv = _mm_set1_ps(m);
    for (; b + 4 <= n; b += 4) {
      const __m128 c = _mm_loadu_ps(column + b);
      _mm_storeu_ps(acc + b, _mm_add_ps(_mm_loadu_ps(acc + b), _mm_mul_ps(wv, c)));
      mv = _mm_max_ps(c, mv);  // (m < c) ? c : m, lane by lane
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, mv);
    for (const float x : lanes) m = std::max(m, x);
  }
#endif
  for (; b < n; ++b) {
    acc[b] += w * column[b];
    m = std::max(m, column[b]);
  }
  return m;
}

float wilsonBound(float a, float n, float q, float sign) {
  // For a between 0 and n the radicand is at least q * q. With a = 0, n = 10 and q = 4 the root is
  // 4, the upper bound 8 / 28 = 0.286 and the lower bound 0.
  const float root = std::sqrt(4.0f * q * a * (1.0f - a / n) + q * q);
  return (2.0f * a + q + sign * root) / (2.0f * (q + n));
}

void activityBounds(const float* pastCount, const float* pastTotal, const float* actCount,
                    const float* actTotal, int n, float q, float* upper, float* lower) {
  for (int b = 0; b < n; ++b) {
    upper[b] = wilsonBound(pastCount[b], pastTotal[b], q, 1.0f);
    lower[b] = wilsonBound(actCount[b], actTotal[b], q, -1.0f);
  }
}

void activityBoundsSse(const float* pastCount, const float* pastTotal, const float* actCount,
                       const float* actTotal, int n, float q, float* upper, float* lower) {
  int b = 0;
#if defined(__SSE2__)
  const __m128 qv = _mm_set1_ps(q);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 qq = _mm_mul_ps(qv, qv);
  // 4 * q is the first product of the scalar expression too; grouping the factors differently
  // could change the rounding.
  const __m128 fourQ = _mm_mul_ps(_mm_set1_ps(4.0f), qv);
  // (2a + q +- sqrt(4 q a (1 - a/n) + q q)) / (2 (q + n)); adding the negated root is
  // subtracting it.
  auto bound = [&](__m128 a, __m128 total, bool up) {
    const __m128 root = _mm_sqrt_ps(
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(fourQ, a), _mm_sub_ps(one, _mm_div_ps(a, total))), qq));
    const __m128 base = _mm_add_ps(_mm_mul_ps(two, a), qv);
    const __m128 num = up ? _mm_add_ps(base, root) : _mm_sub_ps(base, root);
    return _mm_div_ps(num, _mm_mul_ps(two, _mm_add_ps(qv, total)));
  };
  for (; b + 4 <= n; b += 4) {
    _mm_storeu_ps(upper + b, bound(_mm_loadu_ps(pastCount + b), _mm_loadu_ps(pastTotal + b), true));
    _mm_storeu_ps(lower + b, bound(_mm_loadu_ps(actCount + b), _mm_loadu_ps(actTotal + b), false));
  }
#endif
  // The scalar form finishes the last n - b bands through shifted pointers; with none left its
  // loop does not run.
  activityBounds(pastCount + b, pastTotal + b, actCount + b, actTotal + b, n - b, q, upper + b,
                 lower + b);
}

}  // namespace trv_2_99_115
