#pragma once

#include <cstdio>
#include <string>

#include "engine/graph/module.h"

namespace trv_2_99_115 {

struct Horloge;

// Base of the output modules that write to a file, a pipe or the sound device. It holds the
// destination name, the progress clock of the last channel and the sample rate of the frames it
// receives; it is a sink. Work that can fail at the end of the run (final writes, closing a
// stream) belongs in finish(), which the graph release calls before destruction; the destructor
// only releases.
class Module_OCanal : public Module {
 public:
  Module_OCanal(P_handle* handle, int channel, int kind);
  ~Module_OCanal() override;

  int run(bool lastFrame) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;

  // True when this module serves the handle's last channel, which does the per-handle work.
  bool isLastChannel() const;

  std::string fileName;       // destination name
  std::FILE* file = nullptr;  // output stream; stdout for "stdout"; closed unless stdout
  int workSize = 0;           // left to the subclasses
  Horloge* clock = nullptr;   // progress clock (last channel, nonzero progress step); owned
  float sampleRate = 0.0f;    // sample rate of the input frames, set by connect
};

// The playback destination marker and whether a destination name holds it.
constexpr const char* kPlayMarker = "@PLAY@";
bool isPlaybackDestination(const std::string& name);

// What drove values beyond what the engine carries, for the refusal of values that are not finite
// numbers: the settings of the command line known to (a large envelope scaling -envscal, a large
// cross exponent -cross_exp), or the settings and the input when it has neither.
std::string nonFiniteCause(const P_handle& handle);

}  // namespace trv_2_99_115
