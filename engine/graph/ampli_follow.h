#pragma once

#include "engine/graph/ampli.h"

namespace trv_2_99_115 {

// The per-frame work shared by the envelope and the gain follower. `Follower` offers
// fct_copy(), fct_read(module), fct_interpol(module), rewind(module, time), the value at the
// segment end segmentEndValue() and the value applied now, appliedValue() (a reference).
//
// The n samples of a frame lie evenly between the time reached by the previous frame and the
// frame's time: sample k (1 to n) at prevTime + k * (curTime - prevTime) / (n + 1). Each sample is
// scaled by the follower's value at its time, read from the parameter file as the samples pass
// its entries; after the last entry the value stays as it was last computed. When the frame lies
// before the previous one the file is read again from its start. Without a parameter file every
// sample is scaled by the constant value.
template <class Follower>
int runFollowerFrame(Follower& follower, Module_Amplifier& module, AmpliSamples& in,
                     AmpliSamples& out) {
  const int n = module.frameSize;
  if (n <= 0) return 0;
  const float* x = in.data();
  float* y = out.data();
  if (follower.paramFile == nullptr) {
    const double value = follower.appliedValue();
    for (int i = 0; i < n; ++i) y[i] = static_cast<float>(x[i] * value);
    return 0;
  }
  const double previous = module.prevTime;
  const double step = (module.curTime - previous) / (n + 1);
  module.prevTime = module.curTime;
  module.curTime = previous + step;
  if (step < 0.0) follower.rewind(module, module.curTime);
  for (int i = 0; i < n; ++i) {
    const double tau = module.curTime;
    while (tau >= follower.t1 && !follower.atEnd) {
      follower.fct_copy();
      if (follower.fct_read(module) == -1) {
        follower.atEnd = true;
        break;
      }
      follower.appliedValue() = follower.segmentEndValue();
    }
    if (!follower.atEnd) follower.fct_interpol(module);
    y[i] = static_cast<float>(x[i] * follower.appliedValue());
    module.curTime = tau + step;
  }
  return 0;
}

}  // namespace trv_2_99_115
