/*
 * Passes reads through to another reader and learns from the frames going by whether the sound
 * varies and where its audible part lies. Each new frame feeds two records: exact comparison of
 * channel sums, and the power of short blocks of the channel mean. The begin and end queries
 * combine both. Frames must arrive in rising order, because one skipped by a forward jump is not
 * examined later.
 */
#include "common/constant_signal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace oscorcommon {

int ConstantSignalWatch::read(double* dst, int first, int count) {
  const int result = source_.read(dst, first, count);
  const int C = source_.channels();
  if (C <= 0 || count <= 0) return result;
  // Only the frames of the range that lie inside the sound, each once.
  const long long begin = std::max<long long>({first, 0, watched_ ? next_ : 0});
  const long long end = std::min<long long>(static_cast<long long>(first) + count, frames());
  for (long long f = begin; f < end; ++f) {
    const double* frame = dst + static_cast<std::size_t>(f - first) * static_cast<std::size_t>(C);
    double sum = 0.0;
    for (int c = 0; c < C; ++c) {
      sum += frame[c];
      // Tested per channel, because 0.5 and -0.5 add up to 0 without being silent.
      if (frame[c] != 0.0) nonZero_ = true;
    }
    listen(f, sum / C);
    if (!watched_) {
      watched_ = true;
      first_ = sum;
      last_ = sum;
      lastRunStart_ = f;
      continue;
    }
    // The negated equality also counts a NaN sum as a change. Sums 0, 0, 3, 3, 1, 1 give
    // soundBegin_ 2 and lastRunStart_ 4.
    if (!varied_ && !(sum == first_)) {
      varied_ = true;
      soundBegin_ = f;
    }
    if (!(sum == last_)) {
      last_ = sum;
      lastRunStart_ = f;
    }
  }
  next_ = std::max(next_, end);
  return result;
}

void ConstantSignalWatch::listen(long long f, double level) {
  if (blockLength_ == 0) {
    const int rate = source_.sampleRate();
    // Blocks last about 10 ms, 441 frames at 44100 Hz; rates below 100 use one frame, which avoids
    // a division by zero.
    blockLength_ = rate >= 100 ? rate / 100 : 1;
  }
  const long long block = f / blockLength_;
  if (block != block_) {
    Block closed{};
    if (pendingBlock(closed)) {
      blocks_.push_back(closed);
      loudest_ = std::max(loudest_, closed.power);
    }
    block_ = block;
    blockFirst_ = f;
    blockSum_ = 0.0;
    blockPower_ = 0.0;
    blockFrames_ = 0;
  }
  blockSum_ += level;
  blockPower_ += level * level;
  ++blockFrames_;
  blockLast_ = f;
}

bool ConstantSignalWatch::pendingBlock(Block& b) const {
  if (blockFrames_ == 0) return false;
  const double mean = blockSum_ / blockFrames_;
  b.first = blockFirst_;
  b.last = blockLast_;
  // This is the variance, so a constant offset adds no power: levels 1 and 3 give 5 - 4 = 1. The
  // clamp absorbs rounding below zero.
  b.power = std::max(0.0, blockPower_ / blockFrames_ - mean * mean);
  return true;
}

double ConstantSignalWatch::heardLevel() const {
  double loudest = loudest_;
  Block pending{};
  if (pendingBlock(pending)) loudest = std::max(loudest, pending.power);
  // The level can rise as louder blocks arrive, so heardRange judges all stored blocks anew on
  // each call.
  return std::max(least_, kBelowLoudest * std::sqrt(loudest));
}

void ConstantSignalWatch::heardRange(long long& firstHeard, long long& lastHeard) const {
  const double level = heardLevel();
  const double threshold = level * level;
  firstHeard = -1;
  lastHeard = -1;
  auto consider = [&](const Block& b) {
    if (!(b.power > threshold)) return;
    if (firstHeard < 0) firstHeard = b.first;
    lastHeard = b.last;
  };
  for (const Block& b : blocks_) consider(b);
  Block pending{};
  if (pendingBlock(pending)) consider(pending);
}

long long ConstantSignalWatch::firstHeard() const {
  long long first = -1;
  long long last = -1;
  heardRange(first, last);
  return first;
}

long long ConstantSignalWatch::soundBegin() const {
  const long long heard = firstHeard();
  if (heard < 0 || soundBegin_ < 0) return soundBegin_;
  // The later limit wins: a change at frame 2000 inside a heard block starting at 1764 gives 2000.
  return std::max(soundBegin_, heard);
}

long long ConstantSignalWatch::soundEnd() const {
  long long first = -1;
  long long last = -1;
  heardRange(first, last);
  if (last < 0) return lastRunStart_;
  // The end is exclusive, hence last + 1; a closing run of equal sums can bring it forward.
  return std::min(lastRunStart_, last + 1);
}

void watchConstantRange(AbstractReader& reader, int first, int last, bool& constant, bool& silent) {
  ConstantSignalWatch watch(reader);
  constexpr int kBlock = 16384;
  const int C = std::max(reader.channels(), 1);
  std::vector<double> buffer(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(C));
  for (long long f = first; f <= last; f += kBlock) {
    // The first block must be read before the watch can be asked; last is inclusive.
    if (f > first && !watch.constant()) break;  // it varies: nothing more to learn
    const int n = static_cast<int>(std::min<long long>(kBlock, last - f + 1));
    watch.read(buffer.data(), static_cast<int>(f), n);
  }
  constant = watch.constant();
  silent = watch.silent();
}

long long firstHeardFrame(AbstractReader& reader, int before, double level) {
  ConstantSignalWatch watch(reader, level);
  constexpr int kBlock = 16384;
  const int C = std::max(reader.channels(), 1);
  std::vector<double> buffer(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(C));
  // Reading stops at the first heard block, so louder sound further on cannot raise the level.
  for (long long f = 0; f < before && watch.firstHeard() < 0; f += kBlock) {
    const int n = static_cast<int>(std::min<long long>(kBlock, before - f));
    watch.read(buffer.data(), static_cast<int>(f), n);
  }
  return watch.firstHeard();
}

}  // namespace oscorcommon
