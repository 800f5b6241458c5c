#pragma once

#include <cstdint>
#include <vector>

// Placeholders of the handle API's output buffer and output records, holding only what the
// engine handle builds and destroys. The handle API replaces this header with the full classes.

namespace trv_2_99_115 {

// Base of the records queued in the handle's output item queue; deleted through this destructor
// by the queue that owns them.
class IODataTag {
 public:
  IODataTag() = default;
  IODataTag(const IODataTag&) = delete;
  IODataTag& operator=(const IODataTag&) = delete;
  virtual ~IODataTag() = default;
};

// Multichannel block buffer of the memory sound output; owns its blocks.
class TRVIOBuffer {
 public:
  std::int32_t blockSize = 0;                // frames per block, set by trvinit
  std::int32_t numChannels = 0;              // set by trvinit
  std::vector<std::vector<float>> blocks;    // owned sample blocks
  std::vector<std::int32_t> writePositions;  // one per channel
  std::int32_t readPosition = 0;
};

}  // namespace trv_2_99_115
