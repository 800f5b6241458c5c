/*
 * Buffers the host's interleaved samples for one input until windows can be cut from them, working
 * in place on fields of the engine handle. Samples go into a circular buffer whose write position
 * counts floats, not frames, next to a count of wraps. Direct and queued feeding spend the same
 * request, and the queue goes first, so frames stay in order. Reading derives the total written
 * from position and wraps and turns a sample's age into a slot.
 */
#include "engine/io/input_ring.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/core/engine_limits.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

InputRing::InputRing(P_handle& handle, int track) : handle_(handle), track_(track == 0 ? 0 : 1) {}

int InputRing::channels() const {
  return std::max(1, handle_.numChannels);
}

int InputRing::sizeFrames() const {
  return static_cast<int>(handle_.inBuffer[track_].size() / static_cast<std::size_t>(channels()));
}

std::int32_t& InputRing::requested() {
  return handle_.requiredFrames[track_];
}

// The channel count is taken from the handle, so numChannels must be set before this call; the
// pending request stays as it was.
void InputRing::reset(int frames, int channels) {
  (void)channels;
  handle_.inBuffer[track_].assign(static_cast<std::size_t>(std::max(frames, 1)) * this->channels(),
                                  0.0f);
  handle_.inWritePos[track_] = 0;
  handle_.inWraps[track_] = 0;
  handle_.inQueue[track_].clear();
  handle_.inQueueHead[track_] = 0;
}

// A ring of 8 floats for 2 channels with 1 wrap and position 4 has taken (1 * 8 + 4) / 2 = 6
// frames.
std::int64_t InputRing::framesWritten() const {
  const std::int64_t size = static_cast<std::int64_t>(handle_.inBuffer[track_].size());
  return (handle_.inWraps[track_] * size + handle_.inWritePos[track_]) / channels();
}

void InputRing::append(const float* interleaved, int frames) {
  std::vector<float>& ring = handle_.inBuffer[track_];
  const std::size_t size = ring.size();
  if (size == 0) return;
  const int c = channels();
  std::int32_t& pos = handle_.inWritePos[track_];
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(frames) * c; ++i) {
    // The wrap waits for the next sample, so right after the ring fills the position equals the
    // size; copyChannel's modulo allows for that.
    if (static_cast<std::size_t>(pos) >= size) {
      pos -= static_cast<std::int32_t>(size);
      ++handle_.inWraps[track_];
    }
    ring[static_cast<std::size_t>(pos)] =
        interleaved != nullptr ? boundedSample(interleaved[i]) : 0.0f;
    ++pos;
  }
}

// With 5 frames queued, 8 requested and 10 offered, the queue gives 5 and the caller 3; the return
// value 3 tells the caller that 7 were not taken.
int InputRing::feed(const float* interleaved, int frames) {
  feedQueued();
  if (queuedFrames() > 0) return 0;
  const int take = std::max(0, std::min(frames, static_cast<int>(requested())));
  append(interleaved, take);
  requested() -= take;
  return take;
}

int InputRing::queuedFrames() const {
  const std::size_t held = handle_.inQueue[track_].size() - handle_.inQueueHead[track_];
  return static_cast<int>(held / static_cast<std::size_t>(channels()));
}

int InputRing::maxQueuedFrames() const {
  return std::max(65536, 64 * sizeFrames());
}

int InputRing::feedQueued() {
  const int take = std::max(0, std::min(queuedFrames(), static_cast<int>(requested())));
  if (take == 0) return 0;
  std::vector<float>& q = handle_.inQueue[track_];
  std::size_t& head = handle_.inQueueHead[track_];
  append(q.data() + head, take);
  head += static_cast<std::size_t>(take) * channels();
  if (head == q.size()) {
    q.clear();
    head = 0;
  }
  requested() -= take;
  return take;
}

bool InputRing::queue(const float* interleaved, int frames) {
  if (frames <= 0) return true;
  // Added in 64 bits, so a huge frame count cannot overflow past the limit.
  if (static_cast<std::int64_t>(queuedFrames()) + frames > maxQueuedFrames()) return false;
  std::vector<float>& q = handle_.inQueue[track_];
  std::size_t& head = handle_.inQueueHead[track_];
  if (head > 0) {
    // Drop what the ring has taken, so that the queue keeps to its unread frames.
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
  const std::size_t n = static_cast<std::size_t>(frames) * channels();
  if (interleaved != nullptr) {
    q.insert(q.end(), interleaved, interleaved + n);
  } else {
    q.insert(q.end(), n, 0.0f);
  }
  return true;
}

void InputRing::padZeros(int frames) {
  append(nullptr, std::max(0, frames));
}

void InputRing::copyChannel(int channel, std::int64_t start, int n, float* out) const {
  const std::vector<float>& ring = handle_.inBuffer[track_];
  const int c = channels();
  const std::int64_t size = sizeFrames();
  const std::int64_t written = framesWritten();
  // The ring slot of the oldest frame held: the frame at the write position.
  const std::int64_t oldestSlot = handle_.inWritePos[track_] / c;
  for (int i = 0; i < n; ++i) {
    const std::int64_t p = start + i;
    const std::int64_t age = written - 1 - p;  // 0 for the newest frame
    if (p < 0 || age < 0 || age >= size) {
      out[i] = 0.0f;
      continue;
    }
    // With 4 slots and 6 frames written the oldest slot is 2: frame 5 has age 0 and slot (2 + 3) %
    // 4 = 1, frame 2 has age 3 and slot 2.
    const std::int64_t slot = (oldestSlot + (size - 1 - age)) % size;
    out[i] = ring[static_cast<std::size_t>(slot * c + channel)];
  }
}

}  // namespace trv_2_99_115
