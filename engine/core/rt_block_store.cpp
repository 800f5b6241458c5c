/*
 * Keeps blocks of floats in one shared array, each an inclusive range of it. Shrinking happens in
 * place; growing drops the block's contents, closes the gaps between the others and puts the block
 * after them, so first values can change for every block.
 */
#include "engine/core/rt_block_store.h"

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace trv_2_99_115 {

namespace {

// Moves every non-empty block down so that the blocks lie end to end from value 0, in the order
// of their first values; returns the first value after them.
int compactBlocks(RtBlockStore& store) {
  const int used = static_cast<int>(store.values.size());
  int q = 0;
  for (;;) {
    bool advanced = false;
    for (const RtBlock& b : store.blocks) {
      if (b.size() > 0 && b.first == q) {
        q = b.last + 1;
        advanced = true;
        break;
      }
    }
    if (advanced) continue;
    RtBlock* next = nullptr;
    for (RtBlock& b : store.blocks) {
      if (b.size() > 0 && b.first > q && b.first < used &&
          (next == nullptr || b.first < next->first)) {
        next = &b;
      }
    }
    if (next == nullptr) return q;
    const int n = next->size();
    // The target lies below the source, so copying upwards is right even when they overlap: with q
    // 4, block 6-9 becomes 4-7 and q 8.
    for (int i = 0; i < n; ++i) {
      store.values[static_cast<std::size_t>(q + i)] =
          store.values[static_cast<std::size_t>(next->first + i)];
    }
    *next = RtBlock{q, q + n - 1, false};
    q += n;
  }
}

}  // namespace

void resizeRtBlock(RtBlockStore& store, int block, int size) {
  if (block < 0 || size < 0) {
    throw std::length_error("resizeRtBlock:: negative block number or size\n");
  }
  if (size > std::numeric_limits<int>::max() - static_cast<int>(store.values.size())) {
    throw std::length_error("resizeRtBlock:: the block store would exceed its largest size\n");
  }
  if (static_cast<std::size_t>(block) >= store.blocks.size()) {
    store.blocks.resize(static_cast<std::size_t>(block) + 1);
  }
  RtBlock& b = store.blocks[static_cast<std::size_t>(block)];
  // Size 0 gives last = first - 1; an equal size changes nothing, flag included.
  if (b.size() > size) {
    b.last = b.first + size - 1;
    b.flag = false;
  } else if (b.size() < size) {
    b = RtBlock{};
    const int q = compactBlocks(store);
    // The array only grows, and reused values are not cleared: q 8 and size 5 need 13 values.
    if (static_cast<std::size_t>(q) + size > store.values.size()) {
      store.values.resize(static_cast<std::size_t>(q) + size, 0.0f);
    }
    store.blocks[static_cast<std::size_t>(block)] = RtBlock{q, q + size - 1, false};
  }
}

}  // namespace trv_2_99_115
