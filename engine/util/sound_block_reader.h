#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pipe_relay.h"

namespace trv_2_99_115 {
namespace readsnd {

// Random access to one channel of a sound file opened through libsndfile. A request for any run
// of frames, before the start or past the end of the file included, is answered from a ring of
// three blocks of interleaved frames; the file is read only when a request leaves the ring, and
// frames the file does not have read as 0.0. Streams that cannot seek (standard input, pipes) are
// read strictly forward, skipping by reading and discarding. Samples are read as boundedSample
// gives them: one that is not a finite number (NaN, infinity) or lies beyond the magnitude the
// engine carries as 0.0, silence, so that it cannot spoil the rest of the stream; the first such
// sample is reported once, as a warning naming the file (mName) and the frame.
//
// One reader serves all channel modules of an input; they run one after another on one thread,
// so the reader takes no lock.
class FileObj {
 public:
  // A reader over an open file in its initial state (nothing buffered, end unknown). With
  // `ownsFile` the reader closes the file when it is destroyed.
  FileObj(SNDFILE* file, const SF_INFO& info, bool ownsFile = true)
      : mFile(file), mInfo(info), mOwnsFile(ownsFile) {}
  FileObj(const FileObj&) = delete;
  FileObj& operator=(const FileObj&) = delete;
  ~FileObj() { close(); }

  // Closes the file (and the lock that holds it) when the reader owns it; the handle is null
  // afterwards.
  void close() {
    if (mOwnsFile && mFile != nullptr) sf_close(mFile);
    if (mOwnsFile && mLockDescriptor >= 0) ::close(mLockDescriptor);
    mFile = nullptr;
    mLockDescriptor = -1;
    mRelay.reset();
  }

  // Writes n samples of `channel` for the frames pos .. pos + n - 1 into `out` (0.0 where the
  // file has none) and returns how many of them lie before the known end of the file: n while
  // the end is unknown, else max(0, min(n, mFileEnd - pos)). n <= 0 returns 0 and touches
  // nothing. A channel outside the file's channels throws std::runtime_error; a failed skip on a
  // stream and a failed read end the run with "lib-sf:readerror" (the file, the frame and the
  // sound-file library's reason).
  int readchannel(float* out, std::int64_t pos, int n, int channel);

  // Forgets the buffered blocks; the next request reloads them (at mBlockSize, when set).
  void dropBuffer() { mBuffer.clear(); }

  SNDFILE* mFile;
  SF_INFO mInfo;
  std::int64_t mFileEnd = -1;  // frames known to be in the file; -1 while unknown
  int mBlockSize = 0;          // frames per block; 0 until the first request
  int mBlockFactor = 10;       // block size over request size the blocks were sized for
  std::int64_t mBlockStart[3] = {0, 0, 0};
  std::int64_t mFilePos = 0;   // where the next sf_readf_float reads
  std::vector<float> mBuffer;  // 3 blocks of interleaved frames
  bool mOwnsFile;
  // In place: the descriptor whose advisory lock holds the file for the run; -1 for none.
  int mLockDescriptor = -1;
  std::string mName;  // the file's name, for the messages
  bool mNonFiniteReported = false;
  // Of a file of two channels, over every frame read (each once, in the file's order): the sums of
  // the squares of each channel and of their products, which tell how alike the channels are.
  struct ChannelLikeness {
    double left = 0.0, right = 0.0, product = 0.0;
    std::int64_t upTo = 0;  // the frames before it are summed
    bool told = false;      // what they tell was said
    bool apart = false;     // a frame whose channels differ was read
  } mLikeness;
  // A named pipe is read through a relay that a signal ends (platform/pipe_relay.h); the file
  // reads its descriptor.
  std::unique_ptr<platform::PipeRelay> mRelay;

 private:
  // Fills `length` frames from frame `start` into `dest`; frames the file does not give are 0.
  void fill(std::int64_t start, std::int64_t length, float* dest);
  [[noreturn]] void failRead(std::int64_t frame) const;
  void lowerEnd(std::int64_t end) {
    if (mFileEnd < 0 || end < mFileEnd) mFileEnd = end;
  }
};

}  // namespace readsnd
}  // namespace trv_2_99_115
