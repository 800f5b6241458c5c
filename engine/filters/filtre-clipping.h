#pragma once

#include <vector>

#include "engine/filters/filtre.h"

namespace trv_2_99_115 {

// The clipping filter (kind 521, "clip"): inside the time regions of its parameter file every
// bin's amplitude below the low level becomes 0, above the high level the high level, and in
// between is stretched linearly from [low, high] onto [0, high]; phases stay. With "-norm" the
// clipped frame keeps the input frame's energy. Frames outside every region pass unchanged.
class ClippingFilter : public Module_Filtre {
 public:
  ClippingFilter(const char* paramFileName, bool normalise, P_handle* handle, int channel,
                 int inputIndex);
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  // Reads every region of the parameter file; returns 0.
  int fct_init() override;

  std::vector<float> startTimes;
  std::vector<float> endTimes;
  std::vector<float> lowLevels;   // linear amplitudes
  std::vector<float> highLevels;  // linear amplitudes
  bool normalise;
};

}  // namespace trv_2_99_115
