#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace trv_2_99_115 {

// The ring that the sound output fills and the playback callback drains. Positions are
// ever-increasing frame counts; a position's ring index is the position modulo the capacity, a
// power of two. Each position has one writer: the callback advances readPos and lowers
// lowWater, the engine side writes the frames and then advances writePos and sets ended.
struct PlaybackRing {
  std::atomic<std::int64_t> readPos{0};
  std::atomic<std::int64_t> writePos{0};
  int capacity = 0;      // 2^(k+1) frames
  int halfCapacity = 0;  // 2^k: the device buffer length rounded up to a power of two
  int log2Capacity = 0;
  int log2Half = 0;
  int channels = 0;        // channels per ring frame: the output's
  int streamChannels = 1;  // channels of the device stream
  double outputLatency = 0.0;
  std::atomic<bool> ended{false};
  std::atomic<std::int64_t> lowWater{0};  // least fill the callback saw before the end
  std::atomic<bool> firstCallback{true};  // the first callback only plays silence
  std::vector<float> samples;             // capacity frames of `channels` floats, interleaved

  // Sizes the ring for a device buffer of `deviceFrames` frames and clears its positions.
  void setup(long deviceFrames, int ringChannels, int deviceChannels);
  // Index of a position in the ring.
  std::int64_t index(std::int64_t position) const {
    return position - ((position >> log2Capacity) << log2Capacity);
  }
  // Copies up to n frames into the free part of the ring; returns the frames copied.
  int put(const float* frames, int n);
};

// The stream callback: plays what the ring holds and pads with silence.
int playbackCallback(float* output, unsigned long frames, unsigned long statusFlags, void* ring);

}  // namespace trv_2_99_115
