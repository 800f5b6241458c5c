// The multichannel transient queue advance in its option-off form: no frame is held back, so
// every channel's positions follow its merge position.
#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

void moveSyncFrameTransDet(std::vector<Fft*>& channels) {
  for (Fft* f : channels) f->advanceTransDetQueue();
}

}  // namespace trv_2_99_115
