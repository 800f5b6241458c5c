// The four-lane cosine: the angle is reduced by the nearest multiple n of pi/2 in three parts
// (so that the reduction stays exact for large n), a sine and a cosine polynomial are evaluated on
// the remainder and the quadrant of n + 1 selects and signs one of them. Every step is done for
// all lanes and merged with masks, so that the kernel has no branch.

#include "engine/synthesis/shape_cos4.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv_2_99_115 {

namespace {

constexpr float kCos4TwoOverPi = 0.636619747f;
constexpr float kCos4C1 = 1.57080078125f;
constexpr float kCos4C2 = -4.45358455e-06f;
constexpr float kCos4C3 = -8.70551575e-10f;
constexpr float kCos4S0 = -0.000195263041f;
constexpr float kCos4S1 = 0.00833221525f;
constexpr float kCos4S2 = -0.166666538f;
constexpr float kCos4K0 = 2.44019247e-05f;
constexpr float kCos4K1 = -0.00138868636f;
constexpr float kCos4K2 = 0.0416666269f;
constexpr float kCos4SmallR = 0.000443632976f;
constexpr float kCos4Two24 = 16777216.0f;
constexpr float kCos4Two25 = 33554432.0f;
constexpr std::uint32_t kCos4QuietNan = 0x7FC00000u;

#if !defined(__SSE2__)
std::uint32_t cos4Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float cos4Float(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// One lane of the kernel, step for step as the vector form computes it.
float cos4Lane(float x) {
  if ((cos4Bits(x) & 0x7F800000u) == 0x7F800000u) return cos4Float(kCos4QuietNan);
  volatile float big24 = kCos4Two24;
  volatile float big25 = kCos4Two25;
  const float n = std::nearbyint(x * kCos4TwoOverPi);
  const float np1 = n + 1.0f;
  const float q = std::fabs(np1);
  const float nHi = cos4Float(cos4Bits(n) & 0xFFFFF000u);
  const float nLo = n - nHi;
  float r = x - nHi * kCos4C1;
  r = r - nLo * kCos4C1;
  r = r - nHi * kCos4C2;
  r = r - nLo * kCos4C2;
  r = r - n * kCos4C3;
  const float z = r * r;
  float s = ((z * kCos4S0 + kCos4S1) * z + kCos4S2) * z * r + r;
  if (std::fabs(r) < kCos4SmallR) s = r;
  float c = (((z * kCos4K0 + kCos4K1) * z + kCos4K2) * z - 0.5f) * z + 1.0f;
  c = cos4Float(cos4Bits(c) | (cos4Bits(np1) & 0x80000000u));
  float result = ((q + big24) - big24) == q ? s : c;
  if (q < ((q + 0.25f) + big25) - big25) result = -result;
  return result;
}
#endif

}  // namespace

void shapeCos4(const float* x, float* out) {
#if defined(__SSE2__)
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 v = _mm_loadu_ps(x);
  const __m128 n = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(kCos4TwoOverPi))));
  const __m128 np1 = _mm_add_ps(n, _mm_set1_ps(1.0f));
  const __m128 q = _mm_andnot_ps(signMask, np1);
  const __m128 nHi = _mm_and_ps(n, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xFFFFF000u))));
  const __m128 nLo = _mm_sub_ps(n, nHi);
  const __m128 c1 = _mm_set1_ps(kCos4C1);
  const __m128 c2 = _mm_set1_ps(kCos4C2);
  __m128 r = _mm_sub_ps(v, _mm_mul_ps(nHi, c1));
  r = _mm_sub_ps(r, _mm_mul_ps(nLo, c1));
  r = _mm_sub_ps(r, _mm_mul_ps(nHi, c2));
  r = _mm_sub_ps(r, _mm_mul_ps(nLo, c2));
  r = _mm_sub_ps(r, _mm_mul_ps(n, _mm_set1_ps(kCos4C3)));
  const __m128 z = _mm_mul_ps(r, r);
  __m128 s = _mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(kCos4S0)), _mm_set1_ps(kCos4S1));
  s = _mm_add_ps(_mm_mul_ps(s, z), _mm_set1_ps(kCos4S2));
  s = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(s, z), r), r);
  const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(signMask, r), _mm_set1_ps(kCos4SmallR));
  s = _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, s));
  __m128 c = _mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(kCos4K0)), _mm_set1_ps(kCos4K1));
  c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(kCos4K2));
  c = _mm_sub_ps(_mm_mul_ps(c, z), _mm_set1_ps(0.5f));
  c = _mm_add_ps(_mm_mul_ps(c, z), _mm_set1_ps(1.0f));
  c = _mm_or_ps(c, _mm_and_ps(np1, signMask));
  const __m128 big24 = _mm_set1_ps(kCos4Two24);
  const __m128 even = _mm_cmpeq_ps(_mm_sub_ps(_mm_add_ps(q, big24), big24), q);
  __m128 res = _mm_or_ps(_mm_and_ps(even, s), _mm_andnot_ps(even, c));
  const __m128 big25 = _mm_set1_ps(kCos4Two25);
  const __m128 upper =
      _mm_cmplt_ps(q, _mm_sub_ps(_mm_add_ps(_mm_add_ps(q, _mm_set1_ps(0.25f)), big25), big25));
  res = _mm_xor_ps(res, _mm_and_ps(upper, signMask));
  const __m128i expMask = _mm_set1_epi32(0x7F800000);
  const __m128i special = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), expMask), expMask);
  const __m128 nan = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kCos4QuietNan)));
  res = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(special), nan),
                  _mm_andnot_ps(_mm_castsi128_ps(special), res));
  _mm_storeu_ps(out, res);
#else
  for (int i = 0; i < 4; ++i) out[i] = cos4Lane(x[i]);
#endif
}

void shapeCosVec(const float* x, float* y, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) shapeCos4(x + i, y + i);
  for (; i < n; ++i) y[i] = std::cos(x[i]);
}

}  // namespace trv_2_99_115
