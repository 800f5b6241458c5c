#include "hosts/common/sound_length.h"

#include <sndfile.h>

#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>

#include "common/frame_count.h"

namespace analysis_host {

namespace {

SoundLength lengthOf(const std::string& path, bool counted) {
  SoundLength length;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return length;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return length;
  soundframes::FrameCount count;
  count.frames = info.frames;
  count.known = info.frames >= 0;
  if (counted) count = soundframes::countFrames(file, info);
  sf_close(file);
  if (info.samplerate > 0 && count.known && count.frames >= 0) {
    length.frames = static_cast<long long>(count.frames);
    length.rate = info.samplerate;
  }
  return length;
}

}  // namespace

SoundLength soundLength(const std::string& path) {
  return lengthOf(path, false);
}

SoundLength countedSoundLength(const std::string& path) {
  return lengthOf(path, true);
}

std::string secondsText(double seconds) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << seconds;
  return text.str();
}

}  // namespace analysis_host
