#pragma once

// The vector form of the polar-to-cartesian conversion as templates over the lane operations of
// engine/util/float_lanes.h: the four-lane (SSE2) and the eight-lane (AVX2) instances perform
// the same operations in the same order, so every bin gets the same bits from both.
// Internal linkage, as the lane operations.

#include "engine/util/float_lanes.h"

namespace trv_2_99_115 {

// The eight-lane part of the four-wide conversion (synthese_kernels.cpp), compiled for AVX2
// (synthese_kernels_avx2.cpp) and called only where eightLaneKernels() holds: bins 0 to 8g - 1
// for the largest g with 8g <= n - 1, bin 0 taking a0 and p0. `shift0` holds the four lanes of
// the first group's window-centre shift, `turn` the shift from one four-lane group to the next;
// `lastShift` receives the shift of the last four-lane group converted. Returns 8g.
int polarToCartAvx2(float* out, const float* amp, const float* phase, int n, float a0, float p0,
                    const float* shift0, float turn, float* lastShift);

namespace {

// (a cos x, a sin x) per lane.
template <class L>
inline void cosSinLanes(typename L::V x, typename L::V a, typename L::V& cosOut,
                        typename L::V& sinOut) {
  using V = typename L::V;
  const V signMask = L::bits(0x80000000u);
  const V expMask = L::bits(0x7F800000u);
  const V j = L::roundInt(L::mul(x, L::set1(0.636619747f)));
  const V jh = L::and_(j, L::bits(0xFFFFF000u));
  const V jl = L::sub(j, jh);
  const V c1 = L::set1(1.57080078125f);
  const V c2 = L::set1(-4.45358455e-6f);
  const V c3 = L::set1(-8.70551575e-10f);
  V r = L::sub(x, L::mul(jh, c1));
  r = L::sub(r, L::mul(jl, c1));
  r = L::sub(r, L::mul(jh, c2));
  r = L::sub(r, L::mul(jl, c2));
  r = L::sub(r, L::mul(j, c3));
  const V z = L::mul(r, r);
  V sp = L::add(L::mul(L::set1(-1.95263041e-4f), z), L::set1(8.33221525e-3f));
  sp = L::add(L::mul(sp, z), L::set1(-0.166666538f));
  sp = L::add(L::mul(L::mul(sp, z), r), r);
  const V tiny = L::ge(L::andnot(signMask, r), L::set1(4.43632976e-4f));
  const V sr = L::or_(L::and_(tiny, sp), L::andnot(tiny, r));
  V cr = L::add(L::mul(L::set1(2.44019247e-5f), z), L::set1(-1.38868636e-3f));
  cr = L::add(L::mul(cr, z), L::set1(0.0416666269f));
  cr = L::sub(L::mul(cr, z), L::set1(0.5f));
  cr = L::add(L::mul(cr, z), L::set1(1.0f));

  const V two24 = L::set1(16777216.0f);
  const V two25 = L::set1(33554432.0f);
  auto quadrant = [&](V q) {
    const V aq = L::andnot(signMask, q);
    const V even = L::eq(L::sub(L::add(aq, two24), two24), aq);
    const V odd = L::xor_(cr, L::and_(q, signMask));
    const V v = L::or_(L::and_(even, sr), L::andnot(even, odd));
    const V upper = L::lt(aq, L::sub(L::add(L::add(aq, L::set1(0.25f)), two25), two25));
    return L::xor_(v, L::and_(upper, signMask));
  };
  V sinv = quadrant(j);
  V cosv = quadrant(L::add(j, L::set1(1.0f)));
  // Infinite or not-a-number angles give the default quiet NaN for both values.
  const V special = L::eq(L::and_(x, expMask), expMask);
  const V qnan = L::bits(0x7FC00000u);
  sinOut = L::or_(L::and_(special, qnan), L::andnot(special, L::mul(sinv, a)));
  cosOut = L::or_(L::and_(special, qnan), L::andnot(special, L::mul(cosv, a)));
}

// (a cos x, a sin x) per lane, stored as the pairs of the lanes' bins at `out`.
template <class L>
inline void storeCosSinLanes(float* out, typename L::V x, typename L::V a) {
  typename L::V cosv, sinv;
  cosSinLanes<L>(x, a, cosv, sinv);
  L::storePairs(out, cosv, sinv);
}

// Reduces the lanes at or above 2pi by 2pi.
template <class L>
inline typename L::V reduceTurnLanes(typename L::V v) {
  const auto twoPi = L::set1(6.28318548f);
  return L::sub(v, L::and_(L::ge(v, twoPi), twoPi));
}

// One group of bins from k on: amplitudes (stride 2, at or below zero taken as 0) and phases
// less the shift; bin 0 of the group at k = 0 takes a0 and p0.
template <class L>
inline void polarGroupLanes(float* out, const float* amp, const float* phase, int k, float a0,
                            float p0, typename L::V shift) {
  using V = typename L::V;
  V av, unused;
  L::loadBins(amp + 2 * k, av, unused);
  V ph = L::load(phase + k);
  if (k == 0) {
    alignas(32) float lanes[L::kWidth];
    L::store(lanes, av);
    lanes[0] = a0;
    av = L::load(lanes);
    L::store(lanes, ph);
    lanes[0] = p0;
    ph = L::load(lanes);
  }
  // Amplitudes at or below zero give (0, 0); a not-a-number amplitude stays.
  av = L::andnot(L::le(av, L::zero()), av);
  storeCosSinLanes<L>(out + 2 * k, L::sub(ph, shift), av);
}

}  // namespace
}  // namespace trv_2_99_115
