#pragma once

#include <cstdint>
#include <vector>

#include "engine/graph/ampli.h"

namespace trv_2_99_115 {

// Tremolo shapes.
enum TremoloShapeE : std::int32_t {
  eTremoloSine = 0,
  eTremoloSquare = 1,
  eTremoloSaw = 2,
  eTremoloTriangle = 3,
};

// Modulates the amplitude with a periodic waveform: y = x (w depth + 1), where w runs through a
// table holding one period of the waveform at the configured frequency, from frame to frame.
// The depth is constant, or follows a parameter file of lines "time frequency depth" (the
// frequency may not change along the file; the waveform keeps the configured frequency).
class Tremolo : public AmpliModel {
 public:
  Tremolo(const char* paramSource, std::int32_t shape, double frequency, double depth);

  int fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) override;
  void print_params(Module_Amplifier& module) override;
  // Reads the first line (none: fatal "ampli-tremolo:empty"); when its time is 0 or less the
  // second line becomes the segment end. The depth becomes the segment end's depth.
  int fct_init(Module_Amplifier& module) override;
  // Reads the next line into t1, endFreq and endDepth; -1 at the end of the file. A time before
  // the segment start or a frequency of 0 or less ends the run.
  int fct_read(Module_Amplifier& module) override;
  int fct_copy() override;
  // The depth at module.curTime; two entries with different frequencies end the run.
  int fct_interpol(Module_Amplifier& module) override;
  // Builds the table of one period at the module's sample rate. A period shorter than one
  // sample or longer than 2^31 - 1 samples, and an unknown shape end the run.
  void fct_connect(Module_Amplifier& module) override;
  // The waveform from its first entry and the depth as configured, the file read again.
  void restart(Module_Amplifier& module) override;

  double frequency;         // Hz
  double depth;             // depth applied now
  double configuredDepth;   // the depth it starts from
  double startFreq = 0.0;   // file frequency at t0
  double endFreq = 0.0;     // file frequency at t1
  double startDepth = 0.0;  // file depth at t0
  double endDepth = 0.0;    // file depth at t1
  std::int32_t shape;       // TremoloShapeE
  std::vector<float> table;
  std::int32_t tableSize = 0;
  std::int32_t phase = 0;  // index of the next table entry
  std::string line;        // the file's line read last
  int lineNumber = 0;      // its number
};

}  // namespace trv_2_99_115
