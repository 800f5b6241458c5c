#pragma once

#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

// The first of the positions `a` and `b` met walking forward from `from` (the queue's end when
// neither lies ahead).
inline Fft::QueuePos nearerAhead(Fft& fft, Fft::QueuePos from, Fft::QueuePos a, Fft::QueuePos b) {
  const Fft::QueuePos end = fft.mFrameQueue.end();
  Fft::QueuePos p = from;
  while (p != end && p != a && p != b) ++p;
  return p;
}

}  // namespace trv_2_99_115
