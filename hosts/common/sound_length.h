// The length of an input sound, for the hosts' own checks and notices before and after an
// analysis: as its file's header gives it (cheap), or as the file bears it out.
#pragma once

#include <string>

namespace analysis_host {

struct SoundLength {
  long long frames = -1;  // sample frames per channel; -1 when unknown
  int rate = 0;           // samples per second; 0 when the file does not open

  bool known() const { return frames >= 0 && rate > 0; }
  double seconds() const { return known() ? static_cast<double>(frames) / rate : -1.0; }
};

// The length of the sound file `path` as its header claims it; unknown when the header cannot
// tell it (a damaged Ogg file), when it is not a regular file (a FIFO is read once, by the
// engine) or does not open (the engine then reports why).
SoundLength soundLength(const std::string& path);

// The same, with the frames the file holds, as the engines count them (a compressed file is
// decoded through): for a notice that must not rest on a header's claim.
SoundLength countedSoundLength(const std::string& path);

// The header's length when it tells one, otherwise the frames the file holds (a damaged Ogg
// file, say, is decoded through to count them).
SoundLength claimedOrCountedSoundLength(const std::string& path);

// Seconds as a short text in the C form ("0.3", "86400"), whatever the process's locale.
std::string secondsText(double seconds);

}  // namespace analysis_host
