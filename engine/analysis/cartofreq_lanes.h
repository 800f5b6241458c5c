#pragma once

// The vector forms of the spectrum conversion as templates over the lane operations of
// engine/util/float_lanes.h: the four-lane (SSE2) and the eight-lane (AVX2) instances perform
// the same operations in the same order, so every bin gets the same bits from both.
// Internal linkage, as the lane operations.

#include <cmath>

#include "engine/util/float_lanes.h"

namespace trv_2_99_115 {

// The eight-lane instance of cartToAmpPhaseFreqLanes below, compiled for AVX2
// (cartofreq_avx2.cpp); called only where eightLaneKernels() holds.
float cartToAmpPhaseFreqAvx2(int half, float dphi, float w, float toHz, float toRad, float dcAmp,
                             float dcPhase, const float* spectrum, float* ampPhase,
                             float* frequencies, float* prevPhase);

namespace {

constexpr float kLanePi = 3.1415927f;
constexpr float kLaneTwoPi = 6.2831855f;
constexpr float kLaneInvTwoPi = 0.15915494f;

template <class L>
inline typename L::V signMaskLanes() {
  return L::set1(-0.0f);
}

// Lane-wise floor of values that are not negative (or NaN): truncation below 2^23; values from
// 2^23 on are integers already and come back unchanged, as does NaN.
template <class L>
inline typename L::V floorNonNegativeLanes(typename L::V v) {
  const auto kTwo23 = L::set1(8388608.0f);
  const auto truncated = L::truncInt(v);
  return selectLanes<L>(L::lt(v, kTwo23), truncated, v);
}

// Principal value with ties away from zero.
template <class L>
inline typename L::V princargLanes(typename L::V x) {
  const auto sm = signMaskLanes<L>();
  const auto scaled = L::mul(x, L::set1(kLaneInvTwoPi));
  const auto sign = L::and_(scaled, sm);
  const auto n = floorNonNegativeLanes<L>(L::add(L::andnot(sm, scaled), L::set1(0.5f)));
  return L::sub(x, L::mul(L::set1(kLaneTwoPi), L::or_(n, sign)));
}

// atan2(y, x) per lane by a rational reduction and a polynomial; follows the signed zeros as
// atan2 does.
template <class L>
inline typename L::V atan2Lanes(typename L::V y, typename L::V x) {
  const auto sm = signMaskLanes<L>();
  const auto xSign = L::and_(x, sm);
  const auto ySign = L::and_(y, sm);
  const auto xAbs = L::max(L::andnot(sm, x), L::set1(1.1754944e-38f));
  const auto xRaised = L::or_(xAbs, xSign);
  const auto yAbs = L::andnot(sm, y);
  const auto halfPi = L::set1(1.5707964f);
  const auto halfPiY = L::or_(halfPi, ySign);
  const auto halfPiS = L::or_(halfPi, L::xor_(xSign, ySign));
  const auto small = L::le(yAbs, xAbs);
  const auto num = selectLanes<L>(small, y, L::xor_(x, sm));
  const auto den = selectLanes<L>(small, xRaised, y);
  const auto t = L::div(num, den);
  const auto offset = selectLanes<L>(small, L::sub(halfPiY, halfPiS), halfPiY);
  const auto z = L::mul(t, t);
  const auto a = L::add(L::mul(L::sub(z, L::set1(4.8770952f)), z), L::set1(6.6592264f));
  const auto b = L::add(L::mul(L::sub(z, L::set1(2.154753f)), z), L::set1(4.70582f));
  const auto c = L::add(L::mul(L::add(z, L::set1(1.1907636f)), z), L::set1(2.4787807f));
  auto p = L::mul(L::mul(L::set1(0.0025736135f), z), a);
  p = L::mul(L::mul(p, b), c);
  p = L::add(L::set1(-0.33333018f), p);
  p = L::add(L::set1(1.0f), L::mul(z, p));
  return L::add(offset, L::mul(t, p));
}

template <class L>
inline typename L::V amplitudeLanes(typename L::V re, typename L::V im) {
  return L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
}

// One lane-wise reduction by 2 pi of lanes that reached 2 pi.
template <class L>
inline typename L::V reduceOnceLanes(typename L::V v) {
  const auto twoPi = L::set1(kLaneTwoPi);
  return L::sub(v, L::and_(L::ge(v, twoPi), twoPi));
}

// The first four-lane group's value of a lane-wise running term (lane i of group j holds the
// term of bin 4j + i) widened to the first group of L: each further quarter takes one `step`
// more than the quarter before it. `step` applies one group's step to four lanes.
template <class L, class Step>
inline typename L::V widenFirstGroup(__m128 first, Step step) {
  if constexpr (L::kWidth == 4) {
    return first;
  } else {
    return L::join(first, step(first));
  }
}

// The bins 1 to N/2 - 1 and DC of cart2ampphasefreq_sse, L::kWidth bins at a time: N/2 must be
// a multiple of the lane count. Returns the smallest amplitude of bins 1 to N/2 - 1 (as the
// four-lane minimum over the groups in bin order, so that NaN amplitudes count the same at
// every width); the Nyquist bin is left to the caller.
template <class L>
float cartToAmpPhaseFreqLanes(int half, float dphi, float w, float toHzValue, float toRadValue,
                              float dcAmp, float dcPhase, const float* spectrum, float* ampPhase,
                              float* frequencies, float* prevPhase) {
  using V = typename L::V;
  const V toHz = L::set1(toHzValue);
  const V toRad = L::set1(toRadValue);
  const V pi = L::set1(kLanePi);
  const V twoPi = L::set1(kLaneTwoPi);
  constexpr int kGroups = L::kWidth / 4;

  const __m128 expectedStep4 = _mm_set1_ps(4.0f * dphi);
  const __m128 gStep4 = reduceOnceLanes<SseLanes>(reduceOnceLanes<SseLanes>(_mm_set1_ps(4.0f * w)));
  const V expectedStep = L::set1(4.0f * dphi);
  const V gStep = L::set1(_mm_cvtss_f32(gStep4));
  V expected = widenFirstGroup<L>(_mm_set_ps(3.0f * dphi, 2.0f * dphi, dphi, 0.0f),
                                  [&](__m128 v) { return _mm_add_ps(v, expectedStep4); });
  V g = widenFirstGroup<L>(
      reduceOnceLanes<SseLanes>(reduceOnceLanes<SseLanes>(_mm_set_ps(3.0f * w, 2.0f * w, w, 0.0f))),
      [&](__m128 v) { return reduceOnceLanes<SseLanes>(_mm_add_ps(v, gStep4)); });
  __m128 smallest = _mm_set1_ps(INFINITY);

  // One group of bins from their real and imaginary parts: amplitudes, phases and frequencies;
  // the phase memory is read at `k`.
  auto group = [&](int k, V re, V im, V& amp, V& p, V& freq) {
    amp = amplitudeLanes<L>(re, im);
    V phi = L::add(atan2Lanes<L>(im, re), g);
    phi = L::sub(phi, L::and_(L::ge(phi, pi), twoPi));
    const V memory = L::load(prevPhase + k);
    const V dev = princargLanes<L>(L::sub(L::sub(phi, memory), expected));
    freq = L::mul(L::add(dev, expected), toHz);
    p = princargLanes<L>(L::add(L::mul(freq, toRad), memory));
    for (int q = 0; q < kGroups; ++q) {
      expected = L::add(expected, expectedStep);
      g = reduceOnceLanes<L>(L::add(g, gStep));
    }
  };
  auto keepSmallest = [&](V amp) {
    if constexpr (L::kWidth == 4) {
      smallest = _mm_min_ps(smallest, amp);
    } else {
      smallest = _mm_min_ps(_mm_min_ps(smallest, L::low(amp)), L::high(amp));
    }
  };
  auto store = [&](int k, V amp, V p, V freq) {
    L::store(prevPhase + k, p);
    L::store(frequencies + k, freq);
    L::storePairs(ampPhase + 2 * k, amp, p);
  };
  {
    // Lane 0 of the first group is DC (imaginary part +0; the Nyquist value is not part of it):
    // its amplitude, end-bin phase and frequency 0; the other lanes take part in the
    // zero-amplitude test.
    V re, im, amp, p, freq;
    L::loadBins(spectrum, re, im);
    alignas(32) float lanes[L::kWidth];
    L::store(lanes, im);
    lanes[0] = 0.0f;
    im = L::load(lanes);
    group(0, re, im, amp, p, freq);
    L::store(lanes, amp);
    lanes[0] = INFINITY;
    keepSmallest(L::load(lanes));
    lanes[0] = dcAmp;
    const V ampOut = L::load(lanes);
    L::store(lanes, p);
    lanes[0] = dcPhase;
    p = L::load(lanes);
    L::store(lanes, freq);
    lanes[0] = 0.0f;
    freq = L::load(lanes);
    store(0, ampOut, p, freq);
  }
  for (int k = L::kWidth; k < half; k += L::kWidth) {
    V re, im, amp, p, freq;
    L::loadBins(spectrum + 2 * k, re, im);
    group(k, re, im, amp, p, freq);
    keepSmallest(amp);
    store(k, amp, p, freq);
  }
  float least[4];
  _mm_storeu_ps(least, smallest);
  return std::fmin(std::fmin(least[0], least[1]), std::fmin(least[2], least[3]));
}

}  // namespace
}  // namespace trv_2_99_115
