#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/trv_handle_s.h"

namespace trv_2_99_115 {

// The fixed transposition command line (the transposition given once on the command line).
ArgList transposeArgs(int channels, int windowSize, int fftSize, int sampleRate,
                      double transposition, double oversampling, unsigned char peakMode,
                      unsigned char interChannelSync);

// The compact real-time transformation and its slots.
struct VtrvCfPlan {
  ArgList args;
  int envF0MaxSlot = -1;
  int vuRemixSlot1 = -1;
  int vuRemixSlot2 = -1;
  int vuErrLevSlot = -1;
  bool preroll = false;
};
VtrvCfPlan vtrvCfTransformPlan(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                               double resamplerValue, double oversampling, unsigned flags,
                               int transpositionMode);

}  // namespace trv_2_99_115
