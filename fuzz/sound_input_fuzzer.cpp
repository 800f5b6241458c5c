// The sound readers: the input is a sound file. The engine's opening (format and frame count
// checks) reads it by name; libsndfile's virtual I/O reads the same bytes from memory into the
// block reader, which is asked for runs of frames of every channel, inside the file, across its
// ends and before its start. Refusals end the opening with an engine error. epochscan's reader
// reads the same file by name as its mono mix; its refusals end the run through ProcessEnd.
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/util/sound_block_reader.h"
#include "engine/util/lib-sf.h"
#include "engine/util/sound_file_input.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sound_bytes.h"
#ifdef TRV_FUZZ_EPOCHSCAN_READER
#include "epochscan/process_end.h"
#include "epochscan/readsf.h"
#endif

namespace {
using namespace trv_2_99_115;

// Frames read from one file at most, so that a header claiming a long sound stays cheap.
constexpr std::int64_t kMaxFrames = 1 << 16;

void readFrames(readsnd::FileObj& reader) {
  const int channels = reader.mInfo.channels;
  if (channels <= 0) return;
  std::vector<float> out(4096);
  // Headers may claim any count: the engine reports at most kMaxSoundFrames.
  const std::int64_t frames = std::clamp<std::int64_t>(reader.mInfo.frames, 0, kMaxSoundFrames);
  // Forward in request sizes that grow the blocks, then a few jumps (back, past the end, before
  // the start) that reload them.
  std::int64_t pos = -100;
  for (int n : {1, 64, 700, 4096}) {
    for (int c = 0; c < channels && c < 4; ++c) reader.readchannel(out.data(), pos, n, c);
    pos += n;
  }
  for (std::int64_t p = pos; p < frames && p < kMaxFrames; p += 4096) {
    reader.readchannel(out.data(), p, 4096, channels - 1);
  }
  for (std::int64_t p :
       {std::int64_t{0}, frames - 10, frames + 5000, std::int64_t{-5000}, frames / 2}) {
    reader.readchannel(out.data(), p, 300, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::startEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  try {
    SoundFileInput sound;
    openSoundFile(sound, path.c_str(), false);
  } catch (const std::exception&) {
  }
#ifdef TRV_FUZZ_EPOCHSCAN_READER
  try {
    double rate = 0.0;
    readsf(path, rate);
  } catch (const epochscan::ProcessEnd&) {
  }
#endif
  trv_fuzz::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  SF_INFO info{};
  SNDFILE* file = stream.open(SFM_READ, &info);
  if (file == nullptr) return 0;
  readsnd::FileObj reader(file, info);
  try {
    readFrames(reader);
  } catch (const std::exception&) {
  }
  return 0;
}
