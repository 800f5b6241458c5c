/*
 * Records how far each sinusoidal peak region of an analysis frame was shifted, stored negated at
 * the shifted bins. The apply form in the header adds a new shift to that entry to find how far
 * away the old state lies.
 */
#include "engine/graph/phase_remap.h"

#include <iostream>

namespace trv_2_99_115 {

namespace phase_remap_detail {

void checkFrame(const DataFrameAna& frame) {
  if (!frame.fhead.hasExt) {
    throw InternalError("an analysis frame lacks its extended header", -1);
  }
  if (frame.mvOriCplx_Sin.size() == 0) {
    throw InternalError("an analysis frame lacks its sinusoid spectrum", -1);
  }
}

bool isSinusoidalPeak(const DataFrameAna& frame, int k) {
  const int b = frame.mvMaxPos[k];
  // A true result therefore also guarantees b >= 0, which the table builder relies on when it
  // indexes offsets.
  if (b < 0 || b >= frame.mvOriCplx_Sin.size()) return false;
  const ComplexFloat& v = frame.mvOriCplx_Sin[b];
  return !(v.re == 0.0f && v.im == 0.0f);
}

}  // namespace phase_remap_detail

void prepPhaseReMap(const DataFrameAna& frame, kelvo::KelvoVectorDC<std::int32_t>& table) {
  phase_remap_detail::checkFrame(frame);
  const auto& offsets = frame.fhead.extInfo.mvBinOffset;
  const int n = offsets.size();
  table.resize(n);
  table.setcol(offsets.iscol());
  for (int i = 0; i < n; ++i) table[i] = 0;
  if (n == 0) return;
  for (int i = 0; i < n; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(offsets[i]) + i;
    if (t < 0 || t >= n) std::cerr << "pP binoffset " << t << " exceeds size " << n << "\n";
  }
  const int peaks = frame.mvMaxPos.size();
  // Region k ends just before bound k + 1, so a peak without that closing bound is skipped.
  for (int k = 0; k < peaks && k + 1 < frame.mvMinPosAdj.size(); ++k) {
    if (!phase_remap_detail::isSinusoidalPeak(frame, k)) continue;
    const int b = frame.mvMaxPos[k];
    if (b >= n) continue;
    const int o = offsets[b];
    const std::int64_t lo = static_cast<std::int64_t>(frame.mvMinPosAdj[k]) + o;
    // With bounds 18 and 24 and o = 3, lo is 21 and hi is 26, so table[21..26] becomes -3. A later
    // shift of 5 landing there gives d = 2.
    const std::int64_t hi = static_cast<std::int64_t>(frame.mvMinPosAdj[k + 1]) - 1 + o;
    if (hi < n && lo > 0 && lo <= hi) {
      for (std::int64_t j = lo; j <= hi; ++j) table[static_cast<int>(j)] = -o;
    }
  }
  for (int i = 0; i < n; ++i) {
    const std::int64_t t = static_cast<std::int64_t>(table[i]) + i;
    if (t < 0 || t >= n) std::cerr << "pPl binoffset " << t << " exceeds size " << n << "\n";
  }
}

}  // namespace trv_2_99_115
