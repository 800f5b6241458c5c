#pragma once

#include <vector>

#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

// Hands the transient state of `cur` on to `next`, the frame after it: the marks and times are
// copied, the per-bin flags copied (merge false) or merged with the bins next itself detected
// (merge true) and widened to whole peaks, and next's peak level raised with its own flagged
// amplitudes inside `band`. Throws InternalError when `band` is empty (after the copies).
void extendState(AnaFrame& next, const AnaFrame& cur, const BinRange& band, bool merge);

// Finalises the decided frames of all channels of a track in lock step (the first analysis is
// the master): one decision per frame step, applied to every channel's frame at the same place
// of its queue, then the release positions move on.
void moveSyncFrameTransDet(const std::vector<Fft*>& channels);

}  // namespace trv_2_99_115
