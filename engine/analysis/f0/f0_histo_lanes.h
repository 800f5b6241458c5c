#pragma once

// The vector forms of the subharmonic histogram's sums and point mapping as templates over the
// lane operations of engine/util/float_lanes.h: the four-lane (SSE2) and the eight-lane (AVX2)
// instances perform the scalar form's operations in its order, lane by lane, so every point gets
// the same bits from each. The points are whole numbers below 2^24, exact in float lanes.
// Internal linkage, as the lane operations.

#include "engine/analysis/f0/f0_state.h"
#include "engine/util/float_lanes.h"

namespace trv_2_99_115 {

// What the sums read of the histogram's settings.
struct F0HistoSums {
  int points;
  float freqHisto;
  float freqMaximum;
  float delta;
  bool uniform;
};

// The eight-lane instance of histoSumsLanes below from point 0, compiled for AVX2
// (f0_histo_avx2.cpp); called only where eightLaneKernels() holds.
int histoSumsAvx2(const F0HistoSums& h, int lignes, int nb_pics, const F0Peak* pics,
                  const int* const* histo, float* somme_histo);

namespace {

#if defined(__SSE2__)
// The votes of peak i at the points of rows[0 ..] (as many as the lanes), as floats.
inline SseLanes::V histoColumn(SseLanes, const int* const* rows, int i) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(rows[0][i], rows[1][i], rows[2][i], rows[3][i]));
}
// Whether a lane of the mask is set.
inline bool anyLane(SseLanes, SseLanes::V mask) {
  return _mm_movemask_ps(mask) != 0;
}
#endif
#if defined(__AVX2__)
inline AvxLanes::V histoColumn(AvxLanes, const int* const* rows, int i) {
  return _mm256_cvtepi32_ps(_mm256_setr_epi32(rows[0][i], rows[1][i], rows[2][i], rows[3][i],
                                              rows[4][i], rows[5][i], rows[6][i], rows[7][i]));
}
inline bool anyLane(AvxLanes, AvxLanes::V mask) {
  return _mm256_movemask_ps(mask) != 0;
}
#endif

// histo_index_of_freq in lanes, the point as a float, for a histogram that has a point.
template <class L>
struct HistoPointLanes {
  using V = typename L::V;
  V freqHisto, limit, freqMaximum, points, last;
  HistoPointLanes(int nbPoints, float freqHistoValue, float freqMaximumValue)
      : freqHisto(L::set1(freqHistoValue)),
        limit(L::set1(static_cast<float>(nbPoints) + 1.f)),
        freqMaximum(L::set1(freqMaximumValue)),
        points(L::set1(static_cast<float>(nbPoints))),
        last(L::set1(static_cast<float>(nbPoints - 1))) {}

  V operator()(V f) const {
    const V q = L::add(L::div(freqHisto, f), L::set1(0.5f));
    const V n = L::truncInt(q);
    V k = selectLanes<L>(L::lt(n, L::set1(1.f)), last, L::sub(points, n));
    k = L::and_(L::and_(L::lt(q, limit), L::lt(L::zero(), f)), k);
    return selectLanes<L>(L::lt(freqMaximum, f), last, k);
  }
};

// The sums of the points from `from` on, as many at a time as the lanes while they all lie below
// `lignes`, each lane the scalar sum of its point (the votes of the peaks in turn); returns the
// first point not summed.
template <class L>
int histoSumsLanes(const F0HistoSums& h, int from, int lignes, int nb_pics, const F0Peak* pics,
                   const int* const* histo, float* somme_histo) {
  using V = typename L::V;
  constexpr int kWidth = L::kWidth;
  float steps[kWidth];
  for (int j = 0; j < kWidth; ++j) steps[j] = static_cast<float>(j);
  const V step = L::load(steps);
  const V fh = L::set1(h.freqHisto);
  const V delta = L::set1(h.delta);
  const V half = L::set1(0.5f);
  const V one = L::set1(1.f);
  const V magnitude = L::bits(0x7fffffffu);
  const V points = L::set1(static_cast<float>(h.points));
  const HistoPointLanes<L> pointOf(h.points, h.freqHisto, h.freqMaximum);
  int k = from;
  for (; k + kWidth <= lignes; k += kWidth) {
    const V kv = L::add(L::set1(static_cast<float>(k)), step);
    // As histo_freq_of_index and the scalar sums compute them, per lane.
    const V d = L::sub(points, kv);
    const V inverse = L::div(one, L::mul(L::div(fh, d), delta));
    const V below = L::div(fh, L::add(d, half));
    const V above = L::div(fh, L::sub(d, half));
    const int* const* rows = histo + k;
    V sum = L::zero();
    for (int i = 1; i <= nb_pics; ++i) {
      const V nf = histoColumn(L{}, rows, i);
      const V votes = L::andnot(L::eq(nf, L::zero()), L::bits(0xffffffffu));
      if (!anyLane(L{}, votes)) continue;
      const V level = L::set1(pics[i].ampl_db);
      V term = level;
      if (!h.uniform) {
        const V f = L::set1(pics[i].freq);
        const V pc = pointOf(L::div(f, nf));
        const V e = selectLanes<L>(L::lt(pc, kv), below, above);
        const V r = L::and_(L::mul(L::sub(L::mul(e, nf), f), inverse), magnitude);
        V weight = L::and_(L::lt(r, one), L::sub(one, r));
        weight = selectLanes<L>(L::eq(pc, kv), one, weight);
        term = L::mul(weight, level);
      }
      sum = selectLanes<L>(votes, L::add(sum, term), sum);
    }
    L::store(somme_histo + k, sum);
  }
  return k;
}

}  // namespace
}  // namespace trv_2_99_115
