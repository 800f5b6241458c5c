// SSE2 twins of the single-precision split-radix kernels. Every vector lane performs the same
// operations in the same order as the scalar code (a - b is computed as a + (-b), which IEEE
// arithmetic makes identical), so both paths give bit-identical results. Points are handled in
// pairs: two complex values per register.
#include <emmintrin.h>

#include <cstdint>

#include "fft/split_radix.h"
#include "fft/split_radix_butterflies.h"
#include "fft/split_radix_drivers.h"
#include "fft/split_radix_paths.h"

namespace libfft_implementation {

namespace {

using V = __m128;

#define LIBFFT_INLINE inline __attribute__((always_inline))

// Sign masks: negate the real lanes, the imaginary lanes, or the upper complex value.
inline V negRe() {
  return _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0));
}
inline V negIm() {
  return _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN));
}
inline V negHigh() {
  return _mm_castsi128_ps(_mm_setr_epi32(0, 0, INT32_MIN, INT32_MIN));
}
inline V negReLowImHigh() {
  return _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, 0, INT32_MIN));
}

// (re, im) -> (im, re) in both halves.
inline V swapReIm(V x) {
  return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
}
// Exchanges the two complex values.
inline V swapHalves(V x) {
  return _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2));
}

// w * x with w = wr + i wi per lane pair: (wr xr - wi xi, wr xi + wi xr).
inline V cmul(V wr, V wi, V x) {
  return _mm_add_ps(_mm_mul_ps(wr, x), _mm_xor_ps(_mm_mul_ps(wi, swapReIm(x)), negRe()));
}
// w * x with w stored as (cos, -sin): (wr xr + wi xi, wr xi - wi xr).
inline V cmulStoredConj(V wr, V wi, V x) {
  return _mm_add_ps(_mm_mul_ps(wr, x), _mm_xor_ps(_mm_mul_ps(wi, swapReIm(x)), negIm()));
}

// Two complex values from two places, and back.
inline V load2(const float* p, const float* q) {
  return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)),
                      reinterpret_cast<const __m64*>(q));
}
inline void store2(float* p, float* q, V v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(q), v);
}

// Where the two points of a pair are: adjacent (one register load) or apart.
struct Adjacent {
  static V load(const float* a, int j, int) { return _mm_loadu_ps(a + j); }
  static void store(float* a, int j, int, V v) { _mm_storeu_ps(a + j, v); }
};
struct Apart {
  static V load(const float* a, int j, int q) { return load2(a + j, a + q); }
  static void store(float* a, int j, int q, V v) { store2(a + j, a + q, v); }
};

// Twiddles of a pair: real parts (r0, r0, r1, r1) and imaginary parts (i0, i0, i1, i1).
struct Twiddle {
  V r;
  V i;
};
inline Twiddle twiddle(float r0, float i0, float r1, float i1) {
  return {_mm_setr_ps(r0, r0, r1, r1), _mm_setr_ps(i0, i0, i1, i1)};
}

// The four quarters of a pair of points.
struct Quarters {
  V q[4];
};

template <class Where>
LIBFFT_INLINE Quarters loadQuarters(const float* a, int j, int q, int m) {
  return {{Where::load(a, j, q), Where::load(a, j + m, q + m), Where::load(a, j + 2 * m, q + 2 * m),
           Where::load(a, j + 3 * m, q + 3 * m)}};
}

template <class Where>
LIBFFT_INLINE void storeQuarters(float* a, int j, int q, int m, const Quarters& x) {
  Where::store(a, j, q, x.q[0]);
  Where::store(a, j + m, q + m, x.q[1]);
  Where::store(a, j + 2 * m, q + 2 * m, x.q[2]);
  Where::store(a, j + 3 * m, q + 3 * m, x.q[3]);
}

// First-kind radix-4 butterfly on a pair of points (see bfly1).
template <bool kConj>
LIBFFT_INLINE Quarters bfly1Regs(Quarters in, Twiddle w1, Twiddle w3) {
  if (kConj) {
    for (V& v : in.q) v = _mm_xor_ps(v, negIm());
  }
  const V x0 = _mm_add_ps(in.q[0], in.q[2]);
  const V x1 = _mm_sub_ps(in.q[0], in.q[2]);
  const V x2 = _mm_add_ps(in.q[1], in.q[3]);
  const V x3 = _mm_sub_ps(in.q[1], in.q[3]);
  const V sx3 = swapReIm(x3);
  const V y1 = _mm_add_ps(x1, _mm_xor_ps(sx3, negRe()));  // x1 + i x3
  const V y3 = _mm_add_ps(x1, _mm_xor_ps(sx3, negIm()));  // x1 - i x3
  return {{_mm_add_ps(x0, x2), _mm_sub_ps(x0, x2), cmul(w1.r, w1.i, y1),
           cmulStoredConj(w3.r, w3.i, y3)}};
}

template <class Where, bool kConj>
inline void bfly1x2(float* a, int j, int q, int m, Twiddle w1, Twiddle w3) {
  storeQuarters<Where>(a, j, q, m, bfly1Regs<kConj>(loadQuarters<Where>(a, j, q, m), w1, w3));
}

// Second-kind radix-4 butterfly on a pair of points (see bfly2).
LIBFFT_INLINE Quarters bfly2Regs(const Quarters& in, Twiddle u0, Twiddle v0, Twiddle u1,
                                 Twiddle v1) {
  const V sa2 = swapReIm(in.q[2]);
  const V sa3 = swapReIm(in.q[3]);
  const V x0 = _mm_add_ps(in.q[0], _mm_xor_ps(sa2, negRe()));
  const V x1 = _mm_add_ps(in.q[0], _mm_xor_ps(sa2, negIm()));
  const V x2 = _mm_add_ps(in.q[1], _mm_xor_ps(sa3, negRe()));
  const V x3 = _mm_add_ps(in.q[1], _mm_xor_ps(sa3, negIm()));
  const V y0 = cmul(u0.r, u0.i, x0);
  const V y2 = cmul(v0.r, v0.i, x2);
  const V y1 = cmul(u1.r, u1.i, x1);
  const V y3 = cmul(v1.r, v1.i, x3);
  return {{_mm_add_ps(y0, y2), _mm_sub_ps(y0, y2), _mm_add_ps(y1, y3), _mm_sub_ps(y1, y3)}};
}

template <class Where>
inline void bfly2x2(float* a, int j, int q, int m, Twiddle u0, Twiddle v0, Twiddle u1, Twiddle v1) {
  storeQuarters<Where>(a, j, q, m, bfly2Regs(loadQuarters<Where>(a, j, q, m), u0, v0, u1, v1));
}

// Lanes (k, k, k, k) of x and y: (x[k], x[k], y[k], y[k]).
template <int kLane>
inline V pick(V x, V y) {
  return _mm_shuffle_ps(x, y, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

template <bool kConj>
void cft1stSse2(int n, float* a, const float* w) {
  const int mh = n >> 3;
  const int m = 2 * mh;
  const float wn4r = w[1];
  const float csc1 = w[2];
  const float csc3 = w[3];
  float wd1r = 1;
  float wd1i = 0;
  float wd3r = 1;
  float wd3i = 0;
  int k = 0;
  for (int j = 2; j < mh - 2; j += 4) {
    k += 4;
    const float wk1r = csc1 * (wd1r + w[k]);
    const float wk1i = csc1 * (wd1i + w[k + 1]);
    const float wk3r = csc3 * (wd3r + w[k + 2]);
    const float wk3i = csc3 * (wd3i + w[k + 3]);
    wd1r = w[k];
    wd1i = w[k + 1];
    wd3r = w[k + 2];
    wd3i = w[k + 3];
    bfly1x2<Adjacent, kConj>(a, j, j + 2, m, twiddle(wk1r, wk1i, wd1r, wd1i),
                             twiddle(wk3r, wk3i, wd3r, wd3i));
    bfly1x2<Adjacent, kConj>(a, m - j - 2, m - j, m, twiddle(wd1i, wd1r, wk1i, wk1r),
                             twiddle(wd3i, wd3r, wk3i, wk3r));
  }
  const float wk1r = csc1 * (wd1r + wn4r);
  const float wk1i = csc1 * (wd1i + wn4r);
  const float wk3r = csc3 * (wd3r - wn4r);
  const float wk3i = csc3 * (wd3i - wn4r);
  bfly1x2<Adjacent, kConj>(a, mh - 2, mh, m, twiddle(wk1r, wk1i, wn4r, wn4r),
                           twiddle(wk3r, wk3i, -wn4r, -wn4r));
  bfly1x2<Apart, kConj>(a, 0, mh + 2, m, twiddle(1, 0, wk1i, wk1r), twiddle(1, 0, wk3i, wk3r));
}

// Twiddles of the adjacent points (j, j + 2) of a first-kind stage over quarters of m elements
// (mh = m / 2): from the table below the middle, the middle itself, mirrored above it.
struct Mdl1Twiddles {
  Twiddle w1;
  Twiddle w3;
};

LIBFFT_INLINE Mdl1Twiddles mdl1Twiddles(const float* w, int m, int mh, int j) {
  const float wn4r = w[1];
  if (j == 0) {
    return {twiddle(1, 0, w[4], w[5]), twiddle(1, 0, w[6], w[7])};
  }
  if (j < mh) {
    const V t1 = _mm_loadu_ps(w + 2 * j);
    const V t2 = _mm_loadu_ps(w + 2 * j + 4);
    return {{pick<0>(t1, t2), pick<1>(t1, t2)}, {pick<2>(t1, t2), pick<3>(t1, t2)}};
  }
  if (j == mh) {
    const int k = 2 * (m - j - 2);
    return {twiddle(wn4r, wn4r, w[k + 1], w[k]), twiddle(-wn4r, -wn4r, w[k + 3], w[k + 2])};
  }
  const int k = 2 * (m - j);
  const V t1 = _mm_loadu_ps(w + k);
  const V t2 = _mm_loadu_ps(w + k - 4);
  return {{pick<1>(t1, t2), pick<0>(t1, t2)}, {pick<3>(t1, t2), pick<2>(t1, t2)}};
}

// Twiddles of the adjacent points (j, j + 2) of a second-kind stage (see cftmdl2).
struct Mdl2Twiddles {
  Twiddle u0;
  Twiddle v0;
  Twiddle u1;
  Twiddle v1;
};

inline V negate(V x) {
  return _mm_xor_ps(x, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN)));
}

LIBFFT_INLINE Mdl2Twiddles mdl2Twiddles(const float* w, int m, int mh, int j) {
  const float wn4r = w[1];
  if (j == 0) {
    const float wk1r = w[4], wk1i = w[5], wk3r = w[6], wk3i = w[7];
    const int kr = 2 * m - 4;
    const float wd1i = w[kr], wd1r = w[kr + 1], wd3i = w[kr + 2], wd3r = w[kr + 3];
    return {twiddle(1, 0, wk1r, wk1i), twiddle(wn4r, wn4r, wd1r, wd1i), twiddle(1, 0, wk3r, -wk3i),
            twiddle(-wn4r, wn4r, wd3r, -wd3i)};
  }
  if (j < mh) {
    const V t1 = _mm_loadu_ps(w + 2 * j);
    const V t2 = _mm_loadu_ps(w + 2 * j + 4);
    const V d1 = _mm_loadu_ps(w + 2 * m - 2 * j);
    const V d2 = _mm_loadu_ps(w + 2 * m - 2 * j - 4);
    return {{pick<0>(t1, t2), pick<1>(t1, t2)},
            {pick<1>(d1, d2), pick<0>(d1, d2)},
            {pick<2>(t1, t2), negate(pick<3>(t1, t2))},
            {pick<3>(d1, d2), negate(pick<2>(d1, d2))}};
  }
  if (j == mh) {
    const float wk1r = w[m];
    const float wk1i = w[m + 1];
    const int k = 2 * (m - j - 2);
    const int kr = 2 * m - k;
    const float wk1r2 = w[k], wk1i2 = w[k + 1], wk3r2 = w[k + 2], wk3i2 = w[k + 3];
    const float wd1i2 = w[kr], wd1r2 = w[kr + 1], wd3i2 = w[kr + 2], wd3r2 = w[kr + 3];
    return {twiddle(wk1r, wk1i, wd1i2, wd1r2), twiddle(wk1i, wk1r, wk1i2, wk1r2),
            twiddle(wk1i, wk1r, wd3i2, -wd3r2), twiddle(-wk1r, -wk1i, wk3i2, -wk3r2)};
  }
  const int k = 2 * (m - j);
  const V t1 = _mm_loadu_ps(w + k);
  const V t2 = _mm_loadu_ps(w + k - 4);
  const V d1 = _mm_loadu_ps(w + 2 * m - k);
  const V d2 = _mm_loadu_ps(w + 2 * m - k + 4);
  return {{pick<0>(d1, d2), pick<1>(d1, d2)},
          {pick<1>(t1, t2), pick<0>(t1, t2)},
          {pick<2>(d1, d2), negate(pick<3>(d1, d2))},
          {pick<3>(t1, t2), negate(pick<2>(t1, t2))}};
}

void cftmdl1Sse2(int n, float* a, const float* w) {
  const int mh = n >> 3;
  const int m = 2 * mh;
  for (int j = 0; j < m; j += 4) {
    const Mdl1Twiddles t = mdl1Twiddles(w, m, mh, j);
    bfly1x2<Adjacent, false>(a, j, j + 2, m, t.w1, t.w3);
  }
}

void cftmdl2Sse2(int n, float* a, const float* w) {
  const int mh = n >> 3;
  const int m = 2 * mh;
  for (int j = 0; j < m; j += 4) {
    const Mdl2Twiddles t = mdl2Twiddles(w, m, mh, j);
    bfly2x2<Adjacent>(a, j, j + 2, m, t.u0, t.v0, t.u1, t.v1);
  }
}

// 4-point blocks on the two registers [u0 u1] [u2 u3] of a quarter, bit-reversed output (see
// dft4First and dft4Second of the scalar code); the result is stored at a.
LIBFFT_INLINE void dft4FirstSse2(float* a, V lo, V hi) {
  const V s = _mm_add_ps(lo, hi);  // [x0 x2]
  const V d = _mm_sub_ps(lo, hi);  // [x1 x3]
  _mm_storeu_ps(a, _mm_add_ps(_mm_movelh_ps(s, s), _mm_xor_ps(_mm_movehl_ps(s, s), negHigh())));
  const V x3 = swapReIm(_mm_movehl_ps(d, d));
  _mm_storeu_ps(a + 4, _mm_add_ps(_mm_movelh_ps(d, d), _mm_xor_ps(x3, negReLowImHigh())));
}

LIBFFT_INLINE void dft4SecondSse2(float* a, V lo, V hi, V wn4r) {
  const V shi = swapReIm(hi);
  const V p = _mm_add_ps(lo, _mm_xor_ps(shi, negRe()));  // [x0 x2]
  const V q = _mm_add_ps(lo, _mm_xor_ps(shi, negIm()));  // [x1 x3]
  const V yp = _mm_mul_ps(wn4r, _mm_add_ps(p, _mm_xor_ps(swapReIm(p), negRe())));
  const V yq = _mm_mul_ps(wn4r, _mm_add_ps(q, _mm_xor_ps(swapReIm(q), negRe())));
  _mm_storeu_ps(a, _mm_add_ps(_mm_movelh_ps(p, p), _mm_xor_ps(_mm_movehl_ps(yp, yp), negHigh())));
  const V ys = swapReIm(_mm_movehl_ps(yq, yq));
  _mm_storeu_ps(a + 4, _mm_add_ps(_mm_movelh_ps(q, q), _mm_xor_ps(ys, negReLowImHigh())));
}

// 2-point blocks on the register [u0 u1] of a quarter, stored at a.
LIBFFT_INLINE void dft2FirstSse2(float* a, V u) {
  _mm_storeu_ps(a, _mm_add_ps(_mm_movelh_ps(u, u), _mm_xor_ps(_mm_movehl_ps(u, u), negHigh())));
}

LIBFFT_INLINE void dft2SecondSse2(float* a, V u) {
  const V s = swapReIm(_mm_movehl_ps(u, u));
  _mm_storeu_ps(a, _mm_add_ps(_mm_movelh_ps(u, u), _mm_xor_ps(s, negReLowImHigh())));
}

// The 16-point blocks: the radix-4 stage on the pairs (0, 2) and (4, 6), whose quarters then go
// through the 4-point blocks without leaving the registers.
void cftf161Sse2(float* a, const float* w) {
  const float wn4r = w[1];
  const float c2 = w[2];
  const float s2 = w[3];
  const Quarters p = bfly1Regs<false>(loadQuarters<Adjacent>(a, 0, 2, 8), twiddle(1, 0, c2, s2),
                                      twiddle(1, 0, s2, -c2));
  const Quarters q = bfly1Regs<false>(loadQuarters<Adjacent>(a, 4, 6, 8),
                                      twiddle(wn4r, wn4r, s2, c2), twiddle(-wn4r, -wn4r, -c2, s2));
  const V vwn4r = _mm_set1_ps(wn4r);
  dft4FirstSse2(a, p.q[0], q.q[0]);
  dft4SecondSse2(a + 8, p.q[1], q.q[1], vwn4r);
  dft4FirstSse2(a + 16, p.q[2], q.q[2]);
  dft4FirstSse2(a + 24, p.q[3], q.q[3]);
}

void cftf162Sse2(float* a, const float* w) {
  const float wn4r = w[1];
  const float c1 = w[4];
  const float s1 = w[5];
  const float c3 = w[6];
  const float s3 = -w[7];
  const float c2 = w[8];
  const float s2 = w[9];
  const Quarters p =
      bfly2Regs(loadQuarters<Adjacent>(a, 0, 2, 8), twiddle(1, 0, c1, s1),
                twiddle(wn4r, wn4r, s3, c3), twiddle(1, 0, c3, s3), twiddle(-wn4r, wn4r, -c1, s1));
  const Quarters q =
      bfly2Regs(loadQuarters<Adjacent>(a, 4, 6, 8), twiddle(c2, s2, c3, s3),
                twiddle(s2, c2, s1, c1), twiddle(s2, c2, -s1, c1), twiddle(-c2, -s2, -s3, -c3));
  const V vwn4r = _mm_set1_ps(wn4r);
  dft4FirstSse2(a, p.q[0], q.q[0]);
  dft4SecondSse2(a + 8, p.q[1], q.q[1], vwn4r);
  dft4FirstSse2(a + 16, p.q[2], q.q[2]);
  dft4SecondSse2(a + 24, p.q[3], q.q[3], vwn4r);
}

// The 8-point blocks: one pair (0, 2), then the 2-point blocks in the registers.
void cftf081Sse2(float* a, const float* w) {
  const float wn4r = w[1];
  const Quarters p = bfly1Regs<false>(loadQuarters<Adjacent>(a, 0, 2, 4), twiddle(1, 0, wn4r, wn4r),
                                      twiddle(1, 0, -wn4r, -wn4r));
  dft2FirstSse2(a, p.q[0]);
  dft2SecondSse2(a + 4, p.q[1]);
  dft2FirstSse2(a + 8, p.q[2]);
  dft2FirstSse2(a + 12, p.q[3]);
}

void cftf082Sse2(float* a, const float* w) {
  const float wn4r = w[1];
  const float c2 = w[2];
  const float s2 = w[3];
  const Quarters p =
      bfly2Regs(loadQuarters<Adjacent>(a, 0, 2, 4), twiddle(1, 0, c2, s2),
                twiddle(wn4r, wn4r, s2, c2), twiddle(1, 0, s2, c2), twiddle(-wn4r, wn4r, -c2, -s2));
  dft2FirstSse2(a, p.q[0]);
  dft2SecondSse2(a + 4, p.q[1]);
  dft2FirstSse2(a + 8, p.q[2]);
  dft2SecondSse2(a + 12, p.q[3]);
}

// 8-point blocks of the first and second kind on the four registers of a 16-element quarter.
LIBFFT_INLINE void cftf081Regs(float* a, const Quarters& in, float wn4r) {
  const Quarters p = bfly1Regs<false>(in, twiddle(1, 0, wn4r, wn4r), twiddle(1, 0, -wn4r, -wn4r));
  dft2FirstSse2(a, p.q[0]);
  dft2SecondSse2(a + 4, p.q[1]);
  dft2FirstSse2(a + 8, p.q[2]);
  dft2FirstSse2(a + 12, p.q[3]);
}

LIBFFT_INLINE void cftf082Regs(float* a, const Quarters& in, const float* w8) {
  const float wn4r = w8[1];
  const float c2 = w8[2];
  const float s2 = w8[3];
  const Quarters p = bfly2Regs(in, twiddle(1, 0, c2, s2), twiddle(wn4r, wn4r, s2, c2),
                               twiddle(1, 0, s2, c2), twiddle(-wn4r, wn4r, -c2, -s2));
  dft2FirstSse2(a, p.q[0]);
  dft2SecondSse2(a + 4, p.q[1]);
  dft2FirstSse2(a + 8, p.q[2]);
  dft2SecondSse2(a + 12, p.q[3]);
}

// A 64-element group of a 256-element leaf in one pass: the radix-4 stage (first kind with
// kSecond false, cftmdl1; second kind otherwise, cftmdl2) and the four 8-point blocks of its
// quarters (kinds 1, 2, 1, 1 after a first-kind stage; 1, 2, 1, 2 after a second-kind one).
template <bool kSecond>
void group64Sse2(float* a, const float* wmdl, const float* w8) {
  Quarters stage[4];  // stage[i]: the four quarters' outputs of the points (2i, 2i + 1)
  for (int i = 0; i < 4; i++) {
    const Quarters in = loadQuarters<Adjacent>(a, 4 * i, 4 * i + 2, 16);
    if (kSecond) {
      const Mdl2Twiddles t = mdl2Twiddles(wmdl, 16, 8, 4 * i);
      stage[i] = bfly2Regs(in, t.u0, t.v0, t.u1, t.v1);
    } else {
      const Mdl1Twiddles t = mdl1Twiddles(wmdl, 16, 8, 4 * i);
      stage[i] = bfly1Regs<false>(in, t.w1, t.w3);
    }
  }
  const float wn4r = w8[1];
  auto quarter = [&](int t) {
    return Quarters{{stage[0].q[t], stage[1].q[t], stage[2].q[t], stage[3].q[t]}};
  };
  cftf081Regs(a, quarter(0), wn4r);
  cftf082Regs(a + 16, quarter(1), w8);
  cftf081Regs(a + 32, quarter(2), wn4r);
  if (kSecond) {
    cftf082Regs(a + 48, quarter(3), w8);
  } else {
    cftf081Regs(a + 48, quarter(3), wn4r);
  }
}

struct Sse2Kernels {
  static void cftf1st(int n, float* a, const float* w) { cft1stSse2<false>(n, a, w); }
  static void cftb1st(int n, float* a, const float* w) { cft1stSse2<true>(n, a, w); }
  static void cftmdl1(int n, float* a, const float* w) { cftmdl1Sse2(n, a, w); }
  static void cftmdl2(int n, float* a, const float* w) { cftmdl2Sse2(n, a, w); }
  static void cftf161(float* a, const float* w) { cftf161Sse2(a, w); }
  static void cftf162(float* a, const float* w) { cftf162Sse2(a, w); }
  static void cftf081(float* a, const float* w) { cftf081Sse2(a, w); }
  static void cftf082(float* a, const float* w) { cftf082Sse2(a, w); }
  static void group64First(float* a, const float* wmdl, const float* w8) {
    group64Sse2<false>(a, wmdl, w8);
  }
  static void group64Second(float* a, const float* wmdl, const float* w8) {
    group64Sse2<true>(a, wmdl, w8);
  }
};

// One pair of the real-spectrum step (see rftsub): bins j and k = n - j.
template <bool kBackward>
inline void rftsubScalarStep(float* a, int j, int k, float wkr, float wki) {
  const float xr = a[j] - a[k];
  const float xi = a[j + 1] + a[k + 1];
  float yr;
  float yi;
  if (kBackward) {
    yr = wkr * xr + wki * xi;
    yi = wkr * xi - wki * xr;
  } else {
    yr = wkr * xr - wki * xi;
    yi = wkr * xi + wki * xr;
  }
  a[j] -= yr;
  a[j + 1] -= yi;
  a[k] += yr;
  a[k + 1] -= yi;
}

template <bool kBackward>
void rftsubSse2(int n, float* a, int nc, const float* c) {
  const int m = n >> 1;
  const int ks = 2 * nc / m;
  if (m <= 2) {
    return;
  }
  int kk = ks;
  rftsubScalarStep<kBackward>(a, 2, n - 2, 0.5f - c[nc - kk], c[kk]);
  // The others in pairs: bins (j, j + 2) ascending from the front, (k - 2, k) from the back.
  for (int j = 4; j < m; j += 4) {
    const int k = n - j;
    const int kk0 = kk + ks;
    const int kk1 = kk0 + ks;
    kk = kk1;
    Twiddle wk;
    if (ks == 1) {
      // Adjacent table entries: c[kk0], c[kk1] and c[nc - kk1], c[nc - kk0].
      const V ci = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c + kk0));
      const V cr = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(c + nc - kk1));
      const V wr = _mm_sub_ps(_mm_set1_ps(0.5f), _mm_shuffle_ps(cr, cr, _MM_SHUFFLE(0, 0, 1, 1)));
      wk = {wr, _mm_unpacklo_ps(ci, ci)};
    } else {
      wk = twiddle(0.5f - c[nc - kk0], c[kk0], 0.5f - c[nc - kk1], c[kk1]);
    }
    const V front = _mm_loadu_ps(a + j);
    const V back = swapHalves(_mm_loadu_ps(a + k - 2));
    const V x = _mm_add_ps(front, _mm_xor_ps(back, negRe()));  // (aj - ak, aj' + ak')
    const V y = kBackward ? cmulStoredConj(wk.r, wk.i, x) : cmul(wk.r, wk.i, x);
    _mm_storeu_ps(a + j, _mm_sub_ps(front, y));
    _mm_storeu_ps(a + k - 2, swapHalves(_mm_add_ps(back, _mm_xor_ps(y, negIm()))));
  }
}

}  // namespace

void cftfsubSse2(int n, float* a, const int* ip, int nw, const float* w) {
  split_radix_detail::cftsub<float, Sse2Kernels, false>(n, a, ip, nw, w);
}

void cftbsubSse2(int n, float* a, const int* ip, int nw, const float* w) {
  split_radix_detail::cftsub<float, Sse2Kernels, true>(n, a, ip, nw, w);
}

void rftfsubSse2(int n, float* a, int nc, const float* c) {
  rftsubSse2<false>(n, a, nc, c);
}

void rftbsubSse2(int n, float* a, int nc, const float* c) {
  rftsubSse2<true>(n, a, nc, c);
}

}  // namespace libfft_implementation
