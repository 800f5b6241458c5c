#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_export.h"
// The buffer calls a host makes are part of the engine's installed interface.
#include "engine/public/trv_iobuffer.h"

namespace trv_2_99_115 {

// The engine's multi-channel sample buffer. Frames of float samples (one per channel) lie in
// blocks of a fixed number of frames, interleaved. Writers append to each channel at the
// channel's own write position; one reader takes whole frames from the front, converted to
// short, int, float or double. Blocks the reader has finished go to a free list and are taken
// again by later stores (oldest first), so a buffer in steady use allocates nothing.
//
// Threads: the buffer takes no lock; callers that share it between threads lock around each
// call. The read position is an atomic value, so a thread that only compares positions may read
// it while the reading thread advances it.
class TRVIOBuffer {
 public:
  TRVIOBuffer() = default;
  TRVIOBuffer(const TRVIOBuffer&) = delete;
  TRVIOBuffer& operator=(const TRVIOBuffer&) = delete;
  ~TRVIOBuffer() = default;

  // Fixes the block length and channel count while no block is in use (otherwise nothing
  // happens). A shape shapeProblem refuses is refused with a TRVError giving its text.
  void setup(int blockFrames, int channels);
  // What keeps blocks of blockFrames frames of `channels` channels from being set up (a count
  // below 1, a block larger than a block may be), naming the value; empty when they can be.
  static std::string shapeProblem(int blockFrames, int channels);
  // Moves every block in use to the free list, clears the positions and end marks, then adds
  // blocks until the buffer holds at least minFrames frames. A negative count is refused.
  void reset(int minFrames);
  // reset without growing: the memory outputs' clearing step.
  void clear() { reset(0); }

  // Channel stores; each returns the running peak as its operation says.
  float storeChannelData(const float* in, int n, int channel, float peak);
  float storeChannelDataPeak(const float* in, int n, int channel, float peak);
  // Stores gain * in[i] clipped to [-1, 1]; returns the largest |in[i]| (before the gain).
  float storeChannelDataScaled(const float* in, int n, int channel, float peak, float gain);
  void storeChannelZeros(int n, int channel);
  void storeData(const float* in, int numFrames, int channel);
  void storeData(const double* in, int numFrames, int channel);
  // Interleaved frames to all channels; with two or more channels every write position must be
  // equal, else a TRVError and nothing changes.
  void storeData(const float* in, int numFrames);
  void storeData(const double* in, int numFrames);

  // Takes up to numFrames interleaved frames from the front, converted; returns the count.
  int readFrames(short* out, int numFrames);
  int readFrames(int* out, int numFrames);
  int readFrames(float* out, int numFrames);
  int readFrames(double* out, int numFrames);
  int skipFrames(int numFrames);

  // Contiguous read access for a consumer that writes straight from the blocks: the frames from
  // the read position to the end of the current read block that every channel has stored
  // (at most `limit`); *frames receives their count (0: nothing available).
  const float* peekFrames(std::int64_t limit, int* frames);
  // Consumes n frames that peekFrames offered.
  void consumeFrames(int n);

  int bufferFrames() const { return mBufferFrames; }
  int numChannels() const { return mNumChannels; }
  std::int64_t writePos(int channel) const;
  std::int64_t readPos() const { return mReadPos.load(std::memory_order_acquire); }
  std::int64_t minWritePos() const;
  std::int64_t maxWritePos() const;
  std::int64_t availableFrames() const { return minWritePos() - readPos(); }
  // End-of-stream marks, one per channel (set and read by the output modules).
  std::vector<int>& channelEnded() { return mChannelEnded; }
  const std::vector<int>& channelEnded() const { return mChannelEnded; }
  // Blocks in use and blocks on the free list.
  int usedBlocks() const { return static_cast<int>(mUsed.size()); }
  int freeBlocks() const { return static_cast<int>(mFree.size()); }
  // Blocks allocated since creation: grows only when a store finds the free list empty.
  int allocatedBlocks() const { return static_cast<int>(mStorage.size()); }

 private:
  // A first-in first-out list of block pointers over a ring that grows only when full.
  class BlockList {
   public:
    std::size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    float* at(std::size_t i) const { return mRing[(mHead + i) % mRing.size()]; }
    void pushBack(float* block);
    float* popFront();

   private:
    std::vector<float*> mRing;
    std::size_t mHead = 0;
    std::size_t mCount = 0;
  };

  void checkChannel(int channel, int n) const;
  // Interleaved input writes all channels at once: their write positions must agree.
  void checkEqualWritePositions() const;
  void checkCount(int n, const char* what) const;
  float* takeNextBlock();
  // The block holding frame `position` of any channel, taking blocks as needed.
  float* blockAt(std::int64_t position);
  template <class Op>
  void storeRun(int channel, int n, Op op);
  template <class T, class Conv>
  int readInto(T* out, int numFrames, Conv conv);

  int mBufferFrames = 0;
  int mNumChannels = 0;
  std::vector<std::unique_ptr<float[]>> mStorage;  // every block ever made; owned
  BlockList mUsed;  // blocks taken since the last reset and not yet released, oldest first
  BlockList mFree;  // released blocks, reused first in, first out
  // Block number (counted since the last reset) of mUsed's front, which is always the block
  // being read: frame p of a channel lies in block p / mBufferFrames at index p % mBufferFrames.
  std::int64_t mUsedBase = 0;
  std::vector<std::int64_t> mWritePos;  // frames stored per channel since the last reset
  std::vector<int> mChannelEnded;
  std::atomic<std::int64_t> mReadPos{0};
};

}  // namespace trv_2_99_115
