#pragma once

#include <cstdint>

#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

namespace phase_remap_detail {

// Both forms refuse a frame without the extended header or without the sinusoidal spectrum;
// nothing has been changed when they throw.
void checkFrame(const DataFrameAna& frame);

// Whether peak k's bin holds a sinusoid (a non-zero value in mvOriCplx_Sin); false for a peak
// whose bin lies outside that vector.
bool isSinusoidalPeak(const DataFrameAna& frame, int k);

}  // namespace phase_remap_detail

// Build form: records in `table` (one entry per bin of mvBinOffset, its orientation) minus the
// bin shift of every moved sinusoidal peak region, 0 elsewhere. Offsets that point outside the
// table are reported on the standard error stream ("pP binoffset ..."), as are table entries
// that do ("pPl binoffset ..."); regions whose shifted bounds fall outside the table or start at
// bin 0 or below are skipped. Later peaks overwrite earlier ones where their regions overlap.
void prepPhaseReMap(const DataFrameAna& frame, kelvo::KelvoVectorDC<std::int32_t>& table);

// Apply form: moves the per-bin state `state` of each sinusoidal peak region by the difference
// d between the peak's new shift and the shift recorded in `table` at its destination: the
// region's bins take the values found d bins away. Sources are always read from the state as it
// was, through the work vector `work`. Peaks whose destination lies outside the table, or whose
// moved region would read outside the state or start at bin 0 or below, are skipped.
template <class StateVector>
void prepPhaseReMap(const DataFrameAna& frame, const kelvo::KelvoVectorDC<std::int32_t>& table,
                    StateVector& state, StateVector& work) {
  phase_remap_detail::checkFrame(frame);
  work = state;
  const int m = state.size();
  const int n = table.size();
  const int offsets = frame.fhead.extInfo.mvBinOffset.size();
  const int peaks = frame.mvMaxPos.size();
  for (int k = 0; k < peaks && k + 1 < frame.mvMinPosAdj.size(); ++k) {
    if (!phase_remap_detail::isSinusoidalPeak(frame, k)) continue;
    const int b = frame.mvMaxPos[k];
    if (b >= offsets) continue;
    const int o = frame.fhead.extInfo.mvBinOffset[b];
    const std::int64_t dest = static_cast<std::int64_t>(b) + o;
    if (dest < 0 || dest >= n) continue;
    const int d = o + table[static_cast<int>(dest)];
    if (d == 0) continue;
    const int lo = frame.mvMinPosAdj[k];
    const int hi = frame.mvMinPosAdj[k + 1] - 1;
    if (lo > hi) continue;
    const std::int64_t from = static_cast<std::int64_t>(lo) + d;
    const std::int64_t to = static_cast<std::int64_t>(hi) + d;
    // The destination bins lo .. hi must lie inside the state too.
    if (from > 0 && to < m && lo >= 0 && hi < m) {
      for (int j = lo; j <= hi; ++j) work[j] = state[j + d];
    }
  }
  state = work;
}

}  // namespace trv_2_99_115
