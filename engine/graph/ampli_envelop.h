#pragma once

#include "engine/graph/ampli.h"

namespace trv_2_99_115 {

// The envelope follower: scales the samples by a factor (`power`) interpolated linearly in time
// between the entries of its parameter file (a time in seconds and a value per entry), or by the
// settings gain when it has no file. The first entry's value also holds before that entry's time
// when the time is not 0.
class EnvFollow : public AmpliModel {
 public:
  EnvFollow(const char* paramSource, double settingsGain);

  int fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) override;
  void print_params(Module_Amplifier& module) override;
  // Reads the first entry (none: fatal "ampli-envelop:empty"); when its time is exactly 0 the
  // second entry becomes the segment end.
  int fct_init(Module_Amplifier& module) override;
  // Reads the next entry into t1 and endValue; -1 at the end of the file.
  int fct_read(Module_Amplifier& module) override;
  int fct_copy() override;
  int fct_interpol(Module_Amplifier& module) override;

  // Reads the file again from its start, leaving the segment that holds `time` (or the segment
  // before the first entry) and clearing atEnd.
  void envrewind(Module_Amplifier& module, double time);

  // The interface of runFollowerFrame.
  double& appliedValue() { return power; }
  double segmentEndValue() const { return endValue; }
  void rewind(Module_Amplifier& module, double time) { envrewind(module, time); }
  void restart(Module_Amplifier& module) override;

  double power = 1.0;       // the factor applied now
  double initialPower;      // the settings gain it starts from
  double startValue = 0.0;  // value at t0
  double endValue = 0.0;    // value at t1
};

}  // namespace trv_2_99_115
