#pragma once

#include <vector>

namespace trv_2_99_115 {

// One variable-length real-time control in the block store: values first .. last (empty when
// last < first).
struct RtBlock {
  int first = 0;
  int last = -1;
  bool flag = false;
  int size() const { return last < first ? 0 : last - first + 1; }
};

// The engine's store of variable-length real-time controls (the envelope-warp break points): one
// float vector shared by every block, and the table of blocks. A real-time slot of such a control
// holds the block's number. Written by the handle API between processing calls.
struct RtBlockStore {
  std::vector<float> values;
  std::vector<RtBlock> blocks;
};

}  // namespace trv_2_99_115
