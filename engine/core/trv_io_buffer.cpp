/*
 * Queues interleaved float frames in equal-sized blocks, written channel by channel and read in
 * whole frames. Stores run through storeRun, which moves one channel's write position; reads run
 * through readInto, which stops at the lowest write position of the channels. Blocks pass from the
 * free list to the used list as writers reach them and return once the reader needs the next one,
 * while mStorage owns their memory. The free functions at the end offer this to a host and check
 * its pointer against a registry of live buffers first.
 */
#include "engine/core/trv_io_buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "platform/live_registry.h"

namespace trv_2_99_115 {

namespace {

// Samples of one block (frames x channels): 256 MB of floats.
constexpr std::int64_t kMaxBlockSamples = std::int64_t{1} << 26;

// The message begins with "TRVIOBuffer::" followed by the operation. guardedStore recognises
// "store: " refusals by exactly this beginning, so the two texts must change together.
[[noreturn]] void refuse(const std::string& text) {
  throw TRVError("TRVIOBuffer::", text.c_str(), eUnspecified, -1);
}

// Scales by 32767 and rounds: 0.5 gives 16383.5, which the default rounding mode takes to the even
// 16384. Both ends clamp symmetrically, so -32768 is not produced.
short toShort(float x) {
  if (x >= 1.0f) return 32767;
  if (x > -1.0f) return static_cast<short>(std::nearbyint(x * 32767.0f));
  return -32767;  // also NaN
}

// Scales by 2^31. The test at 1.0 is needed because 2147483648 does not fit an int; the largest
// float below 1 gives 2147483520.
int toInt(float x) {
  if (x >= 1.0f) return INT_MAX;
  if (x > -1.0f) return static_cast<int>(std::llrint(x * 2147483648.0f));
  return INT_MIN;  // also NaN
}

}  // namespace

void TRVIOBuffer::BlockList::pushBack(float* block) {
  if (mCount == mRing.size()) {
    std::vector<float*> grown(std::max<std::size_t>(8, mRing.size() * 2));
    // Copied in queue order, so that the head can restart at slot 0. The capacity grows 0, 8, 16,
    // 32.
    for (std::size_t i = 0; i < mCount; ++i) grown[i] = at(i);
    mRing.swap(grown);
    mHead = 0;
  }
  // In a ring of 8 with head 6 and count 3, the new block lands in slot 1 (9 mod 8).
  mRing[(mHead + mCount) % mRing.size()] = block;
  ++mCount;
}

// The caller makes sure the list holds a block; taking from an empty one would corrupt the count.
float* TRVIOBuffer::BlockList::popFront() {
  float* block = mRing[mHead];
  mHead = (mHead + 1) % mRing.size();
  --mCount;
  return block;
}

// Returns an empty text for a usable shape, so setup and createIOBuffer can each put their own
// name before a problem. The limit is 67108864 samples, for two channels 33554432 frames; the
// product is taken in 64 bits so that it cannot overflow an int.
std::string TRVIOBuffer::shapeProblem(int blockFrames, int channels) {
  if (blockFrames < 1) {
    return formatString("the block length must be at least 1 frame, not %d\n", blockFrames);
  }
  if (channels < 1) return formatString("the channel count must be at least 1, not %d\n", channels);
  // A block is allocated whole: its size is checked before any is made.
  if (static_cast<std::int64_t>(blockFrames) * channels > kMaxBlockSamples) {
    return formatString(
        "a block of %d frames of %d channels exceeds the %lld samples a block may hold\n",
        blockFrames, channels, static_cast<long long>(kMaxBlockSamples));
  }
  return std::string();
}

void TRVIOBuffer::setup(int blockFrames, int channels) {
  // While blocks are in use the call changes nothing and reports nothing: shape, data and
  // positions stay. A reset beforehand empties the used list.
  if (!mUsed.empty()) return;
  const std::string problem = shapeProblem(blockFrames, channels);
  if (!problem.empty()) refuse("setup: " + problem);
  if (blockFrames != mBufferFrames || channels != mNumChannels) {
    // Free blocks of another shape cannot serve the new one.
    mFree = BlockList();
    mStorage.clear();
  }
  mBufferFrames = blockFrames;
  mNumChannels = channels;
  mWritePos.assign(static_cast<std::size_t>(channels), 0);
  mChannelEnded.assign(static_cast<std::size_t>(channels), 0);
  mUsedBase = 0;
  mReadPos.store(0);
}

// Drops the stored frames but keeps the memory, then allocates until the free blocks hold
// minFrames: with 1024-frame blocks, 3000 frames take three blocks.
void TRVIOBuffer::reset(int minFrames) {
  checkCount(minFrames, "reset");
  while (!mUsed.empty()) mFree.pushBack(mUsed.popFront());
  std::fill(mWritePos.begin(), mWritePos.end(), 0);
  std::fill(mChannelEnded.begin(), mChannelEnded.end(), 0);
  mUsedBase = 0;
  mReadPos.store(0);
  // Without a shape the block length is 0, and the loop below would never reach a positive
  // minFrames.
  if (mBufferFrames < 1) return;
  const std::size_t frameFloats = static_cast<std::size_t>(mBufferFrames) * mNumChannels;
  while (static_cast<std::int64_t>(mBufferFrames) * static_cast<std::int64_t>(mFree.size()) <
         minFrames) {
    mStorage.push_back(std::make_unique<float[]>(frameFloats));
    mFree.pushBack(mStorage.back().get());
  }
}

void TRVIOBuffer::checkCount(int n, const char* what) const {
  if (n < 0) refuse(formatString("%s: the frame count must not be negative, not %d\n", what, n));
}

void TRVIOBuffer::checkChannel(int channel, int n) const {
  // Tested before anything else, since blockAt divides by the block length.
  if (mBufferFrames < 1 || mNumChannels < 1) {
    refuse("store: the buffer has no block length and channel count yet\n");
  }
  if (channel < 0 || channel >= mNumChannels) {
    refuse(formatString("store: channel %d is outside 0 to %d\n", channel, mNumChannels - 1));
  }
  checkCount(n, "store");
}

float* TRVIOBuffer::takeNextBlock() {
  float* block;
  if (!mFree.empty()) {
    // The old samples do not reach a reader: reading stops at the lowest write position, and below
    // it each channel has written its sample.
    block = mFree.popFront();  // keeps the samples it held
  } else {
    mStorage.push_back(
        std::make_unique<float[]>(static_cast<std::size_t>(mBufferFrames) * mNumChannels));
    block = mStorage.back().get();
  }
  mUsed.pushBack(block);
  return block;
}

float* TRVIOBuffer::blockAt(std::int64_t position) {
  // With 100-frame blocks and mUsedBase 2, position 350 lies in block 3, index 1 of the used list.
  // A position before the first used block must not be asked for; write positions meet this
  // because the reader never passes them.
  const std::int64_t number = position / mBufferFrames;
  while (mUsedBase + static_cast<std::int64_t>(mUsed.size()) <= number) takeNextBlock();
  return mUsed.at(static_cast<std::size_t>(number - mUsedBase));
}

// Stores op(0) to op(n - 1) as one channel's samples, split at block ends. With 4-frame blocks,
// position 6 and n 5, the first pass writes 2 samples, the second 3, and the position ends at 11.
template <class Op>
void TRVIOBuffer::storeRun(int channel, int n, Op op) {
  checkChannel(channel, n);
  std::int64_t pos = mWritePos[static_cast<std::size_t>(channel)];
  int done = 0;
  while (done < n) {
    float* block = blockAt(pos);
    const int offset = static_cast<int>(pos % mBufferFrames);
    const int k = std::min(mBufferFrames - offset, n - done);
    float* dst = block + static_cast<std::size_t>(offset) * mNumChannels + channel;
    for (int j = 0; j < k; ++j) dst[static_cast<std::size_t>(j) * mNumChannels] = op(done + j);
    done += k;
    pos += k;
  }
  // A filled block moves the channel on at once, so it always has room in its write block.
  if (n > 0 && pos % mBufferFrames == 0) blockAt(pos);
  // Set last: when a block cannot be allocated midway, the channel's position stays where it was
  // and the run counts as not stored.
  mWritePos[static_cast<std::size_t>(channel)] = pos;
}

// The peak comes back as it was given; the two variants below are the ones that measure it.
float TRVIOBuffer::storeChannelData(const float* in, int n, int channel, float peak) {
  storeRun(channel, n, [in](int i) { return in[i]; });
  return peak;
}

// The given peak is the running maximum and the result continues it from call to call. A NaN
// sample leaves it alone, since the comparison is false.
float TRVIOBuffer::storeChannelDataPeak(const float* in, int n, int channel, float peak) {
  storeRun(channel, n, [in, &peak](int i) {
    const float a = std::fabs(in[i]);
    if (a > peak) peak = a;
    return in[i];
  });
  return peak;
}

// The peak is measured before gain and clipping: a sample of 0.8 with gain 2 is stored as 1.0 but
// raises the peak only to 0.8.
float TRVIOBuffer::storeChannelDataScaled(const float* in, int n, int channel, float peak,
                                          float gain) {
  storeRun(channel, n, [in, &peak, gain](int i) {
    const float a = std::fabs(in[i]);
    if (a > peak) peak = a;
    float y = gain * in[i];
    if (y > 1.0f) y = 1.0f;
    if (y < -1.0f) y = -1.0f;
    return y;
  });
  return peak;
}

// Zeros have to be written out, because a reused block still holds earlier samples.
void TRVIOBuffer::storeChannelZeros(int n, int channel) {
  storeRun(channel, n, [](int) { return 0.0f; });
}

void TRVIOBuffer::checkEqualWritePositions() const {
  for (std::int64_t p : mWritePos) {
    // An interleaved frame must land at one position in all channels. This text lacks the
    // "TRVIOBuffer::" beginning, so guardedStore passes it on unchanged.
    if (p != mWritePos[0]) {
      throw TRVError("the sample buffer cannot take several channels whose write positions differ",
                     eUnspecified, -1);
    }
  }
}

void TRVIOBuffer::storeData(const float* in, int numFrames, int channel) {
  storeRun(channel, numFrames, [in](int i) { return in[i]; });
}

void TRVIOBuffer::storeData(const double* in, int numFrames, int channel) {
  storeRun(channel, numFrames, [in](int i) { return static_cast<float>(in[i]); });
}

void TRVIOBuffer::storeData(const float* in, int numFrames) {
  // Checked ahead of the loop: with no channels yet the loop would not run, and the call would
  // store nothing without an error.
  checkChannel(0, numFrames);
  checkEqualWritePositions();
  for (int c = 0; c < mNumChannels; ++c) {
    storeRun(c, numFrames,
             [in, c, this](int i) { return in[static_cast<std::size_t>(i) * mNumChannels + c]; });
  }
}

void TRVIOBuffer::storeData(const double* in, int numFrames) {
  checkChannel(0, numFrames);
  checkEqualWritePositions();
  for (int c = 0; c < mNumChannels; ++c) {
    storeRun(c, numFrames, [in, c, this](int i) {
      return static_cast<float>(in[static_cast<std::size_t>(i) * mNumChannels + c]);
    });
  }
}

std::int64_t TRVIOBuffer::writePos(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(mWritePos.size())) {
    refuse(formatString("writePos: channel %d is outside the buffer's channels\n", channel));
  }
  return mWritePos[static_cast<std::size_t>(channel)];
}

std::int64_t TRVIOBuffer::minWritePos() const {
  if (mWritePos.empty()) return 0;
  return *std::min_element(mWritePos.begin(), mWritePos.end());
}

std::int64_t TRVIOBuffer::maxWritePos() const {
  if (mWritePos.empty()) return 0;
  return std::max<std::int64_t>(0, *std::max_element(mWritePos.begin(), mWritePos.end()));
}

// Gives the frames that lie contiguously in the front block, at most limit, or null and 0 when
// none are ready. With 4-frame blocks, read position 6 and lowest write position 11, a limit of 10
// yields 2 frames; after they are consumed, the next call recycles the block and yields 3.
const float* TRVIOBuffer::peekFrames(std::int64_t limit, int* frames) {
  *frames = 0;
  if (mBufferFrames < 1) return nullptr;
  const std::int64_t r = readPos();
  const std::int64_t available = std::min(minWritePos() - r, limit);
  if (available <= 0) return nullptr;
  // Runs from 0 up to and including the block length, as a used-up block stays at the front until
  // more frames are wanted.
  std::int64_t offset = r - mUsedBase * mBufferFrames;
  if (offset == mBufferFrames) {
    // The read block is used up and more frames are wanted: it goes to the free list.
    mFree.pushBack(mUsed.popFront());
    ++mUsedBase;
    offset = 0;
  }
  *frames = static_cast<int>(std::min<std::int64_t>(mBufferFrames - offset, available));
  return mUsed.at(0) + static_cast<std::size_t>(offset) * mNumChannels;
}

// n must not exceed the count peekFrames gave: the front block is recycled only when the position
// stands exactly at its end.
void TRVIOBuffer::consumeFrames(int n) {
  mReadPos.store(readPos() + n, std::memory_order_release);
}

template <class T, class Conv>
int TRVIOBuffer::readInto(T* out, int numFrames, Conv conv) {
  checkCount(numFrames, "read");
  int copied = 0;
  while (copied < numFrames) {
    int k = 0;
    const float* src = peekFrames(numFrames - copied, &k);
    // Fewer frames than asked for are no error; the result tells how many there were.
    if (k == 0) break;
    // A null array still moves the read position, which is how skipFrames discards frames.
    if (out != nullptr) {
      const std::size_t values = static_cast<std::size_t>(k) * mNumChannels;
      for (std::size_t i = 0; i < values; ++i) out[i] = conv(src[i]);
      out += values;
    }
    consumeFrames(k);
    copied += k;
  }
  return copied;
}

int TRVIOBuffer::readFrames(short* out, int numFrames) {
  return readInto(out, numFrames, toShort);
}
int TRVIOBuffer::readFrames(int* out, int numFrames) {
  return readInto(out, numFrames, toInt);
}
int TRVIOBuffer::readFrames(float* out, int numFrames) {
  return readInto(out, numFrames, [](float x) { return x; });
}
int TRVIOBuffer::readFrames(double* out, int numFrames) {
  return readInto(out, numFrames, [](float x) { return static_cast<double>(x); });
}
int TRVIOBuffer::skipFrames(int numFrames) {
  return readInto(static_cast<float*>(nullptr), numFrames, [](float x) { return x; });
}

// The handle API's operations.

namespace {
// The buffers createIOBuffer made and deleteIOBuffer has not freed: a buffer deleted already is
// refused instead of read.
platform::LiveRegistry& hostBuffers() {
  return platform::liveRegistryOf<TRVIOBuffer>();
}

// The exported call a signature text names: its words before the parenthesis.
std::string callOf(const char* signature) {
  const std::string text = signature;
  return text.substr(0, text.find('('));
}

[[noreturn]] void refuseDeadBuffer(const char* signature) {
  throw TRVError(callOf(signature) +
                     ": the buffer was not made by createIOBuffer, or was deleted already",
                 eUnspecified, -1);
}

TRVIOBuffer& checked(TRVIOBuffer* iob, const char* signature) {
  if (iob == nullptr) {
    throw TRVError(std::string(signature) + "called with uninitialized iob pointer", eUnspecified,
                   -1);
  }
  // Looked up before the pointer is dereferenced, so a deleted buffer's memory is not touched.
  if (!hostBuffers().contains(iob)) refuseDeadBuffer(signature);
  return *iob;
}
// A negative frame count is refused in the caller's terms.
void requireCount(const char* signature, int numFrames) {
  if (numFrames < 0) {
    throw TRVError(callOf(signature) + formatString(": the frame count %d is negative", numFrames),
                   eUnspecified, -1);
  }
}
int clampInt(std::int64_t v) {
  // Positions are 64-bit inside but int for the host: 3000000000 is reported as 2147483647.
  return static_cast<int>(std::min<std::int64_t>(v, INT_MAX));
}
}  // namespace

TRVIOBuffer* createIOBuffer(int blockFrames, int channels, void*) {
  // Checked here ahead of setup, so that the message names createIOBuffer.
  const std::string problem = TRVIOBuffer::shapeProblem(blockFrames, channels);
  if (!problem.empty()) throw TRVError("createIOBuffer: " + problem, eUnspecified, -1);
  auto iob = std::make_unique<TRVIOBuffer>();
  iob->setup(blockFrames, channels);
  // Registered while the unique_ptr still owns the buffer; if this throws, the buffer is freed.
  hostBuffers().add(iob.get());
  return iob.release();
}

void deleteIOBuffer(TRVIOBuffer* iob) {
  if (iob == nullptr) return;
  // Of two deletions of one buffer, only the first finds it live.
  if (!hostBuffers().remove(iob)) refuseDeadBuffer("deleteIOBuffer(TRVIOBuffer* iob)");
  // Reached only after the registry entry is gone, so no registered address refers to freed
  // memory.
  delete iob;
}

void resetIOBuffer(TRVIOBuffer* iob, int minFrames) {
  const char* signature = "resetIOBuffer(TRVIOBuffer* iob)";
  TRVIOBuffer& b = checked(iob, signature);
  requireCount(signature, minFrames);
  b.reset(minFrames);
}

int getBufferFrames(TRVIOBuffer* iob) {
  return checked(iob, "getBufferFrames(TRVIOBuffer* iob)").bufferFrames();
}

int writePos(TRVIOBuffer* iob, int chan) {
  return clampInt(checked(iob, "writePos(TRVIOBuffer* iob, int chan)").writePos(chan));
}

int readPos(TRVIOBuffer* iob) {
  return clampInt(checked(iob, "readPos(TRVIOBuffer* iob)").readPos());
}

int getNumChannels(TRVIOBuffer* iob) {
  return checked(iob, "getNumChannels(TRVIOBuffer* iob)").numChannels();
}

int getNumAvailableFrames(TRVIOBuffer* iob) {
  return clampInt(checked(iob, "getNumAvailableFrames(TRVIOBuffer* iob)").availableFrames());
}

int skipData(TRVIOBuffer* iob, int numFrames) {
  const char* signature = "skipData(TRVIOBuffer* iob, int numFrames)";
  TRVIOBuffer& b = checked(iob, signature);
  requireCount(signature, numFrames);
  return b.skipFrames(numFrames);
}

template <class T>
int getData(TRVIOBuffer* iob, T* out, int numFrames) {
  // One fixed text serves each sample type; callOf cuts it to "getData" for most messages.
  const char* signature = "getData(TRVIOBuffer* iob,OTYPE *out, int numFrames)";
  TRVIOBuffer& b = checked(iob, signature);
  requireCount(signature, numFrames);
  // Frames read into no array would be lost: nothing is read.
  if (out == nullptr && numFrames > 0) {
    throw TRVError(callOf(signature) + ": the output array is null", eUnspecified, -1);
  }
  return b.readFrames(out, numFrames);
}

// A store of numFrames frames from `in`: a null array with frames to store is refused, and a
// block that cannot be allocated is reported as the engine's error, not the library's.
template <class Store>
void guardedStore(const char* signature, const void* in, int numFrames, Store store) {
  if (in == nullptr && numFrames > 0) {
    throw TRVError(callOf(signature) + ": the sample array is null", eUnspecified, -1);
  }
  try {
    store();
  } catch (const std::bad_alloc&) {
    throw TRVError(callOf(signature) + ": no memory for the buffer's blocks", eUnspecified, -1);
  } catch (const TRVError& e) {
    // The buffer's own refusal of a channel or a count, restated as the host's call.
    const std::string text = e.what();
    // For a two-channel buffer, "TRVIOBuffer::store: channel 5 is outside 0 to 1" becomes
    // "storeData: channel 5 is outside 0 to 1". Errors with another beginning are rethrown as they
    // are.
    const std::string own = "TRVIOBuffer::store: ";
    if (text.compare(0, own.size(), own) != 0) throw;
    throw TRVError(callOf(signature) + ": " + text.substr(own.size()), eUnspecified, -1);
  }
}

// Takes interleaved input: numFrames counts frames, so the array must hold numFrames times the
// channel count values.
template <class T>
void storeData(TRVIOBuffer* iob, const T* in, int numFrames) {
  const char* signature = "storeData(TRVIOBuffer* iob,const REAL *out, int numSamples, VALUE_MOD&)";
  TRVIOBuffer& b = checked(iob, signature);
  guardedStore(signature, in, numFrames, [&] { b.storeData(in, numFrames); });
}

// Takes one channel's consecutive samples and moves that channel alone; the frames become readable
// once the other channels have caught up.
template <class T>
void storeData(TRVIOBuffer* iob, const T* in, int numFrames, int channel) {
  const char* signature =
      "storeData(TRVIOBuffer* iob,const REAL *out, int numSamples, int channel, VALUE_MOD&)";
  TRVIOBuffer& b = checked(iob, signature);
  guardedStore(signature, in, numFrames, [&] { b.storeData(in, numFrames, channel); });
}

// The templates are defined in this source file, so other sources can link only to the types
// instantiated here: four for reading, float and double for storing.
template int getData<short>(TRVIOBuffer*, short*, int);
template int getData<int>(TRVIOBuffer*, int*, int);
template int getData<float>(TRVIOBuffer*, float*, int);
template int getData<double>(TRVIOBuffer*, double*, int);
template void storeData<float>(TRVIOBuffer*, const float*, int);
template void storeData<double>(TRVIOBuffer*, const double*, int);
template void storeData<float>(TRVIOBuffer*, const float*, int, int);
template void storeData<double>(TRVIOBuffer*, const double*, int, int);

}  // namespace trv_2_99_115
