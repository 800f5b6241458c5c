#pragma once

namespace trv_2_99_115 {

// Base of the tagged items the memory data output queues in the handle's output item queue
// (0 complex spectrum, 1 amplitude/phase/frequency spectrum, 2 f0, 3 formant, 6 transient,
// 7 voiced/unvoiced frequency, 8 analysis frame, 9 FFT frame). The queue owns its items and
// deletes them through this destructor.
class IODataTag {
 public:
  explicit IODataTag(int tag = -1) : tag(tag) {}
  IODataTag(const IODataTag&) = delete;
  IODataTag& operator=(const IODataTag&) = delete;
  virtual ~IODataTag() = default;

  const int tag;  // set when the item is made, never changed
};

}  // namespace trv_2_99_115
