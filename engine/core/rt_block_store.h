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

// Gives block `block` exactly `size` values, growing the table to hold the block: a block of
// that size stays where it is, a larger one shrinks in place; a smaller one is emptied, the other
// blocks are packed from value 0 in the order of their first values and the block is placed
// after them, the value vector growing (new values 0) when the packed end leaves too little room.
// Other blocks keep their values. The block's values are left for the caller to write.
// std::length_error for a negative block number or size, or a store that would exceed the int
// range.
void resizeRtBlock(RtBlockStore& store, int block, int size);

}  // namespace trv_2_99_115
