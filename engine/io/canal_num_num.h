#pragma once

#include "engine/io/canal_sndio.h"

namespace trv_2_99_115 {

// The ordinary sound input: analysis frames at a fixed increment (-I) or at an automatic one
// derived at every frame from the window size, the oversampling and the stretch and
// transposition curves. A second input of a two-input mixer follows the first input's frames.
class Canal_Num_Num : public Module_Canal_sndio {
 public:
  Canal_Num_Num(P_handle* handle, InputSettings* params, int channel, int track);

  int get_depl(double* hop) override;
  void printInfo() override;

  bool mAtParamChange = false;
  double mParamChangeTime = 0.0;
  double mIncrement = 32.0;

 private:
  int commonEnding(double* hop);
  // The end of the input as a whole: the latest end of its channels as read through its mix
  // list (its channels end together, as a file's do), or the channel's own end where the
  // input's length is not known.
  std::int64_t wholeEnd() const;
};

// Kind 1: one module per sound channel of an input read at a numeric increment.
Module* new_canal_num_num(P_handle* handle, InputSettings* params, int channel, int track);

}  // namespace trv_2_99_115
