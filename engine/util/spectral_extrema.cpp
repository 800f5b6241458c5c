#include "engine/util/spectral_extrema.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv_2_99_115 {

#if defined(__SSE2__)

namespace {

// Four lanes with NaN read as minus infinity.
inline __m128 levels(__m128 x) {
  const __m128 nan = _mm_cmpunord_ps(x, x);
  return _mm_or_ps(_mm_andnot_ps(nan, x), _mm_and_ps(nan, _mm_set1_ps(-INFINITY)));
}

// The values at positions i - 1 .. i + 2 (a) and i + 1 .. i + 4 (d) of a view of stride 1 or 2.
template <int kStride>
inline void loadNeighbours(const float* p, int i, __m128& a, __m128& d) {
  if constexpr (kStride == 1) {
    a = _mm_loadu_ps(p + i - 1);
    d = _mm_loadu_ps(p + i + 1);
  } else {
    const float* q = p + 2 * static_cast<std::ptrdiff_t>(i - 1);
    const __m128 v0 = _mm_loadu_ps(q);      // i - 1, -, i, -
    const __m128 v1 = _mm_loadu_ps(q + 4);  // i + 1, -, i + 2, -
    const __m128 v2 = _mm_loadu_ps(q + 8);  // i + 3, -, i + 4, -
    a = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    d = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 0, 2, 0));
  }
}

template <int kStride>
int scanBlocks(const float* p, int i, int stop, int* maxPos, int* minPos, int& count,
               int& pending) {
  int k = count;
  int m = pending;
  while (i + 4 <= stop) {
    __m128 a, d;
    loadNeighbours<kStride>(p, i, a, d);
    a = levels(a);
    d = levels(d);
    const __m128 c = _mm_shuffle_ps(a, d, _MM_SHUFFLE(2, 1, 2, 1));  // i .. i + 3
    const __m128 aboveA = _mm_cmpgt_ps(c, a);
    const __m128 belowA = _mm_cmplt_ps(c, a);
    const __m128 aboveD = _mm_cmpgt_ps(c, d);
    const __m128 belowD = _mm_cmplt_ps(c, d);
    const int differ = _mm_movemask_ps(_mm_and_ps(_mm_or_ps(aboveA, belowA), _mm_or_ps(aboveD, belowD)));
    if (differ != 0xF) break;  // a value equal to a neighbour: the caller's steps
    const int maxima = _mm_movemask_ps(_mm_and_ps(aboveA, aboveD));
    const int minima = _mm_movemask_ps(_mm_and_ps(belowA, belowD));
    // Each lane writes the entry a maximum would make and keeps it only for a maximum.
    auto lane = [&](int l) {
      maxPos[k] = i + l;
      minPos[k] = m;
      k += (maxima >> l) & 1;
      m = ((minima >> l) & 1) != 0 ? i + l : m;
    };
    lane(0);
    lane(1);
    lane(2);
    lane(3);
    i += 4;
  }
  count = k;
  pending = m;
  return i;
}

}  // namespace

int scanStrictExtremaSse(const float* p, std::ptrdiff_t stride, int i, int stop, int* maxPos,
                         int* minPos, int& count, int& pending) {
  if (stride == 1) return scanBlocks<1>(p, i, stop, maxPos, minPos, count, pending);
  if (stride == 2) return scanBlocks<2>(p, i, stop, maxPos, minPos, count, pending);
  return i;
}

#else

int scanStrictExtremaSse(const float*, std::ptrdiff_t, int i, int, int*, int*, int&, int&) {
  return i;
}

#endif

}  // namespace trv_2_99_115
