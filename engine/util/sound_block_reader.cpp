/*
 * Answers requests for one channel from a ring of three adjoining blocks, so a run of nearby
 * requests rarely touches the file. readchannel finds the block that holds the first frame, has
 * fill load whichever neighbour is out of place, and copies the channel out of the interleaved
 * frames. fill does the reading and keeps the shared state: the file position, the known end, the
 * one-time warning and the channel sums. It compares mFilePos with the wanted frame to decide
 * whether to seek or skip, so that field must follow each read.
 */
#include "engine/util/sound_block_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/frame_count.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace trv_2_99_115 {
namespace readsnd {

namespace {

constexpr int kFirstBlockSize = 512;
constexpr int kBlockFactor = 10;
constexpr int kSkipChunk = 100;

// out[i] = src[i * channels] for i < n: one channel out of interleaved frames; a pair of
// channels four frames at a time where the processor has SSE.
void copyChannel(const float* src, int channels, std::int64_t n, float* out) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  if (channels == 2) {
    // With src on the second channel, the second load ends at src[2 * i + 7], which already
    // belongs to frame i + 4. Stopping a frame early keeps that load inside the run: n = 5 takes
    // one vector step and leaves one frame to the scalar loop, n = 4 takes none.
    for (; i + 4 <= n - 1; i += 4) {  // the last frame may end the buffer
      _mm_storeu_ps(out + i,
                    _mm_shuffle_ps(_mm_loadu_ps(src + 2 * i), _mm_loadu_ps(src + 2 * i + 4),
                                   _MM_SHUFFLE(2, 0, 2, 0)));
    }
  }
#endif
  for (; i < n; ++i) out[i] = src[i * channels];
}

}  // namespace

void FileObj::failRead(std::int64_t frame) const {
  fatalMessage(getMessage("lib-sf:readerror"), mName.c_str(), static_cast<long long>(frame),
               mInfo.samplerate > 0 ? static_cast<double>(frame) / mInfo.samplerate : 0.0,
               soundframes::readReason(mFile).c_str());
}

void FileObj::fill(std::int64_t start, std::int64_t length, float* dest) {
  const int channels = mInfo.channels;
  // Zeroing comes first because the early returns below, and a short read, leave the rest of dest
  // as it is.
  std::fill(dest, dest + length * channels, 0.0f);
  // Frames before 0 stay silent. With start = -512 and length = 1536, skip is 512 and the read
  // begins at frame 0, placed 512 frames into dest.
  const std::int64_t skip = std::min(length, std::max<std::int64_t>(0, -start));
  const std::int64_t readPos = std::max<std::int64_t>(start, 0);
  if (mFileEnd >= 0 && start >= mFileEnd) return;
  if (skip >= length) return;
  if (mFilePos != readPos) {
    if (mInfo.seekable != 0) {
      if (sf_seek(mFile, readPos, SEEK_SET | SFM_READ) == -1) {
        lowerEnd(readPos);
        return;
      }
      mFilePos = readPos;
    } else if (readPos < mFilePos) {
      // The stream has passed these frames: they read as zeros, and they say nothing about
      // where the stream ends.
      return;
    } else {
      std::vector<float> scratch(static_cast<std::size_t>(kSkipChunk) * channels);
      std::int64_t toSkip = readPos - mFilePos;
      while (toSkip > 0) {
        const sf_count_t want = std::min<std::int64_t>(kSkipChunk, toSkip);
        const sf_count_t got = sf_readf_float(mFile, scratch.data(), want);
        mFilePos += got;
        toSkip -= got;
        // A short read means either an error, which ends the run, or the end of the stream, which
        // becomes the known end.
        if (got < want) {
          if (sf_error(mFile) != SF_ERR_NO_ERROR) failRead(mFilePos);
          lowerEnd(mFilePos);
          return;
        }
      }
    }
  }
  const sf_count_t want = length - skip;
  float* read = dest + skip * channels;
  const sf_count_t got = sf_readf_float(mFile, read, want);
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(got) * channels; ++i) {
    const float given = read[i];
    read[i] = boundedSample(given);
    // A NaN compares unequal to its replacement, so this one test catches non-finite and oversized
    // samples alike.
    if (read[i] != given && !mNonFiniteReported) {
      mNonFiniteReported = true;
      const char* key = std::isfinite(given) ? "lib-sf:hugesamples" : "lib-sf:nonfinitesamples";
      printMessage("\n*** WARNING: %s\n",
                   formatString(getMessage(key), mName.c_str(),
                                static_cast<long long>(readPos + i / channels))
                       .c_str());
    }
  }
  if (channels == 2) {
    ChannelLikeness& l = mLikeness;
    // Starting at upTo keeps frames that are read again after a backward seek from being summed
    // twice: with upTo = 1024 and readPos = 512, the sums resume at i = 512.
    for (std::int64_t i = std::max<std::int64_t>(0, l.upTo - readPos); i < got; ++i) {
      const double a = read[2 * i], b = read[2 * i + 1];
      l.left += a * a;
      l.right += b * b;
      l.product += a * b;
      l.apart = l.apart || a != b;
    }
    l.upTo = std::max(l.upTo, readPos + static_cast<std::int64_t>(got));
  }
  mFilePos = readPos + got;
  if (got < want) {
    lowerEnd(readPos + got);
    if (sf_error(mFile) != SF_ERR_NO_ERROR) failRead(readPos + got);
  }
}

int FileObj::readchannel(float* out, std::int64_t pos, int n, int channel) {
  if (n <= 0) return 0;
  const int channels = mInfo.channels;
  if (channel < 0 || channel >= channels) {
    throw std::runtime_error(
        "readsnd::FileObj::readchannel requested channel outside the range of existing "
        "channels\n");
  }
  const std::size_t blockFloats = static_cast<std::size_t>(mBlockSize) * channels;
  bool reload = false;
  if (n > mBlockSize) {
    // Blocks double from 512 until they hold at least ten requests, so n = 1000 gives 16384
    // frames. The size must be at least n for a request to fit in two blocks.
    std::int64_t size = kFirstBlockSize;
    while (size < static_cast<std::int64_t>(kBlockFactor) * n) size *= 2;
    if (size > (std::int64_t{1} << 30)) {
      throw std::runtime_error("readsnd::FileObj::readchannel: a request of " + std::to_string(n) +
                               " frames from <" + mName + "> is too large\n");
    }
    mBlockSize = static_cast<int>(size);
    mBlockFactor = kBlockFactor;
    mBuffer.clear();
    reload = true;
  } else if (mBuffer.size() != 3 * blockFloats) {
    reload = true;
  }
  const std::int64_t bs = mBlockSize;
  int k = -1;
  if (!reload) {
    for (int i = 0; i < 3; ++i) {
      if (mBlockStart[i] <= pos && pos < mBlockStart[i] + bs) {
        k = i;
        break;
      }
    }
    if (k < 0) reload = true;
  }
  const std::size_t floatsPerBlock = static_cast<std::size_t>(bs) * channels;
  if (reload) {
    mBuffer.assign(3 * floatsPerBlock, 0.0f);
    // The requested frame opens the middle block, leaving one block behind it and one ahead, all
    // loaded by a single fill.
    mBlockStart[0] = pos - bs;
    mBlockStart[1] = pos;
    mBlockStart[2] = pos + bs;
    fill(mBlockStart[0], 3 * bs, mBuffer.data());
    k = 1;
  } else {
    // The blocks adjoin in ring order, so at most one neighbour needs refilling. With blocks of
    // 512 starting at -512, 0 and 512, a request at 600 gives k = 2, and slot 0 is reloaded to
    // start at 1024.
    const int prev = (k + 2) % 3;
    const int next = (k + 1) % 3;
    if (mBlockStart[prev] != mBlockStart[k] - bs) {
      mBlockStart[prev] = mBlockStart[k] - bs;
      fill(mBlockStart[prev], bs, mBuffer.data() + prev * floatsPerBlock);
    }
    if (mBlockStart[next] != mBlockStart[k] + bs) {
      mBlockStart[next] = mBlockStart[k] + bs;
      fill(mBlockStart[next], bs, mBuffer.data() + next * floatsPerBlock);
    }
  }
  // A request spans at most two blocks: block k and the one after it in the ring.
  const std::int64_t inFirst = std::min<std::int64_t>(n, mBlockStart[k] + bs - pos);
  const float* src =
      mBuffer.data() + k * floatsPerBlock + (pos - mBlockStart[k]) * channels + channel;
  copyChannel(src, channels, inFirst, out);
  // For a block of 512 starting at 512, pos = 1000 and n = 50 take 24 frames from it and 26 from
  // the next slot. When the first block suffices, this copy has length 0.
  const float* src2 = mBuffer.data() + ((k + 1) % 3) * floatsPerBlock + channel;
  copyChannel(src2, channels, n - inFirst, out + inFirst);

  if (mFileEnd < 0) return n;
  // All n samples have been written by now; only the count is cut. With the end at 1000, pos = 990
  // and n = 50 return 10.
  return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, mFileEnd - pos)));
}

}  // namespace readsnd
}  // namespace trv_2_99_115
