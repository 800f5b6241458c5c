#pragma once

#include <vector>

#include "engine/core/p_handle.h"
#include "engine/graph/frame_header.h"

namespace trv_2_99_115 {

// Copies `from` into `to`, resizing only when the count changed, so a frame whose controls keep
// their size costs no allocation.
template <class T>
inline void copyHostVector(const std::vector<T>& from, kelvo::KelvoVectorDC<T>& to) {
  const int n = static_cast<int>(from.size());
  if (to.size() != n) to.resize(n);
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// The handle's real-time parameter values, as they stand now, into the frame header.
inline void copyRtParamValues(const P_handle& handle, FrameHeader& head) {
  copyHostVector(handle.rtParams, head.mvAuxValues);
}

// The handle's variable-length real-time controls (values and block table) into the header.
inline void copyRtBlocks(const P_handle& handle, FrameHeader& head) {
  copyHostVector(handle.rtBlocks.values, head.mvRtBlockValues);
  copyHostVector(handle.rtBlocks.blocks, head.mvRtBlocks);
}

}  // namespace trv_2_99_115
