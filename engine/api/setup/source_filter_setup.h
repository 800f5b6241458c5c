#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

// The command line of a source-filter engine and its slots (-1: the control is absent).
struct SourceFilterPlan {
  ArgList args;
  int sourceF0Max = -1, sourceLpcOrder = -1, filterF0Max = -1, filterLpcOrder = -1;
  int filterScale1 = -1, filterScale2 = -1, sourceScale1 = -1, sourceScale2 = -1;
};
SourceFilterPlan sourceFilterPlan(int channels, int windowSize, int windowSize2, int fftSize,
                                  int sampleRate, double oversampling,
                                  FilterFeatureSelectorE selector,
                                  const SourceRescalingParams* source,
                                  const EnvelopeParams& envelope);

}  // namespace trv_2_99_115
