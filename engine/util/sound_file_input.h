#pragma once

// What opening a sound file fills in a sound-file input and reads of the engine handle: a plain
// record of the file's description plus the block reader over the open file, which the input
// module takes over.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/util/sound_block_reader.h"

namespace trv_2_99_115 {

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
  // The name of a coding decoded to 16-bit integers (8-bit, mu-law, A-law, compressed codings);
  // empty for the integer and floating-point codings that are read as they are.
  std::string mDecodedCoding;
  std::unique_ptr<readsnd::FileObj> mFileObj;
};

}  // namespace trv_2_99_115
