#pragma once

// What opening a sound file fills in a sound-file input and reads of the engine handle. The
// sound-file input module and the engine handle are built elsewhere; until they carry these
// fields themselves, they hold these records and openSoundFile works on them.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace trv_2_99_115 {

namespace readsnd {

// A block-buffered reader over one open sound file. Created by openSoundFile with nothing
// buffered; the input module reads through it. Closing it closes the sound file.
struct FileObj {
  FileObj(SNDFILE* file, const SF_INFO& info) : mFile(file), mInfo(info) {}
  ~FileObj() {
    if (mFile != nullptr) sf_close(mFile);
  }
  FileObj(const FileObj&) = delete;
  FileObj& operator=(const FileObj&) = delete;

  SNDFILE* mFile;
  SF_INFO mInfo;
  int64_t mBlockStart = -1;  // first frame of the buffered block; -1: nothing buffered
  int mBlockSize = 0;        // frames per block; 0 until the first read
  int mBlockFactor = 10;
  int64_t mReadPosition = 0;
};

}  // namespace readsnd

// The fields of the engine handle that opening a sound file uses.
struct SoundFileEngineState {
  // The absolute path of the first sound file an input opened; empty until then.
  std::string mInputSoundPath;
  // The channel count given on the command line: the channel count of headerless raw input.
  int mChannelCount = 1;
};

// The fields of a sound-file input that openSoundFile fills.
struct SoundFileInput {
  SoundFileEngineState* mEngine = nullptr;  // the engine handle the input belongs to
  std::string mPath;
  // On entry the sample rate of headerless raw input, or -1 to read the file's header; on
  // return the file's sample rate.
  double mSampleRate = -1.0;
  SF_INFO mInfo{};
  int mFormat = 0;
  int mChannels = 0;
  int mIntegerSamples = 0;  // 1 for integer samples, 0 for floating point
  int mBytesPerSample = 0;
  int64_t mFrameCount = 0;
  std::unique_ptr<readsnd::FileObj> mFileObj;
};

}  // namespace trv_2_99_115
