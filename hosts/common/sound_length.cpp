/*
 * Opens a sound file with libsndfile to learn its rate and frame count, taking the count from the
 * header or from a count of the frames, as the caller chooses.
 */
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
  // The library gives a count at or above kUnknownLength for a stream whose length it cannot
  // tell (a damaged Ogg file): that is no length.
  soundframes::FrameCount count;
  count.frames = info.frames;
  count.known = info.frames >= 0 && info.frames < soundframes::kUnknownLength;
  // Replaces the header's count, known or not, and needs the file still open.
  if (counted) count = soundframes::countFrames(file, info);
  sf_close(file);
  // Set even when the frame count stays unknown, so that a rate of 0 marks a file that gave
  // nothing to count.
  if (info.samplerate > 0) length.rate = info.samplerate;
  if (count.known && count.frames >= 0) {
    length.frames = static_cast<long long>(count.frames);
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

SoundLength claimedOrCountedSoundLength(const std::string& path) {
  const SoundLength claimed = soundLength(path);
  // With frames -1 and rate 44100 the file is opened again and counted; with rate 0 a second
  // attempt is spared.
  return claimed.known() || claimed.rate == 0 ? claimed : countedSoundLength(path);
}

std::string secondsText(double seconds) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // The stream's default precision keeps six significant digits: 1234567 becomes "1.23457e+06".
  text << seconds;
  return text.str();
}

}  // namespace analysis_host
