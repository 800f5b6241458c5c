// The length of an input sound as its file's header gives it, for the hosts' own checks and
// notices before and after an analysis.
#pragma once

#include <string>

namespace analysis_host {

struct SoundLength {
  long long frames = -1;  // sample frames per channel; -1 when unknown
  int rate = 0;           // samples per second

  bool known() const { return frames >= 0 && rate > 0; }
  double seconds() const { return known() ? static_cast<double>(frames) / rate : -1.0; }
};

// The length of the sound file `path`; unknown when it is not a regular file (a FIFO is read
// once, by the engine) or does not open (the engine then reports why).
SoundLength soundLength(const std::string& path);

// Seconds as a short text in the C form ("0.3", "86400"), whatever the process's locale.
std::string secondsText(double seconds);

}  // namespace analysis_host
