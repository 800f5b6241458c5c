#pragma once

#include "engine/graph/ampli.h"

namespace trv_2_99_115 {

// The gain follower: scales the samples by a gain interpolated linearly in time between the
// entries of its parameter file (lines of a time in seconds and a gain), or by the settings gain
// when it has no file. The first entry's gain also holds before that entry's time when the time
// is positive.
class GainFollow : public AmpliModel {
 public:
  GainFollow(const char* paramSource, double settingsGain);

  int fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) override;
  void print_params(Module_Amplifier& module) override;
  // Reads the first entry (none: ParameterFileError "ampli-gain:empty") and sets the gain to it;
  // when its time is 0 or less the second entry becomes the segment end.
  int fct_init(Module_Amplifier& module) override;
  // Reads the next entry into t1 and g1; -1 at the end of the file. An entry earlier than the
  // segment start raises ParameterFileError "general:badtimeorder" with the file name.
  int fct_read(Module_Amplifier& module) override;
  int fct_copy() override;
  int fct_interpol(Module_Amplifier& module) override;

  // Reads the file again from its start, leaving the segment that holds `time` (or the segment
  // before the first entry) and clearing atEnd, so that the entries apply again. Returns 1.
  int gainrewind(Module_Amplifier& module, double time);

  // The interface of runFollowerFrame.
  double& appliedValue() { return gain; }
  double segmentEndValue() const { return g1; }
  void rewind(Module_Amplifier& module, double time) { gainrewind(module, time); }
  void restart(Module_Amplifier& module) override;

  double g0 = 0.0;    // gain at t0
  double g1 = 0.0;    // gain at t1
  double gain = 1.0;  // gain applied now
  double initialGain;  // the settings gain it starts from
};

}  // namespace trv_2_99_115
