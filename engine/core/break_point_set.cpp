/*
 * Allocates the table of built-in curves and resets each to its single default point.
 */
#include "engine/core/break_point_set.h"

namespace trv_2_99_115 {

namespace {

constexpr double kDefaultValues[eNumBPTypes] = {0.0, 0.0, 0.0, 1.0, -1.0, -1.0, 4.0};

}  // namespace

BreakPointSet::BreakPointSet() : table(std::make_unique<std::array<BPF, eNumBPTypes>>()) {
  for (BPF& function : *table) function.reserve(kReservedNodes);
  initDefaultBPFs(*this);
}

void initDefaultBPFs(BreakPointSet& set) {
  for (int type = 0; type < eNumBPTypes; ++type) {
    BPF& function = (*set.table)[type];
    // Without this, a curve ending at 2.5 would make the push at time 0 throw InternalError.
    function.clear();
    function.push_back(BreakPoint{0.0, kDefaultValues[type]});
  }
}

}  // namespace trv_2_99_115
