#pragma once

#include <memory>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/synthesis_settings.h"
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

// Called once the first entry of the file is read (as the segment end): with `firstEntryStarts`
// that entry starts the first segment and the next entry ends it; otherwise the first segment
// runs from before all times to the first entry, whose value therefore also holds before it.
template <class Follower>
void openFirstSegment(Follower& follower, Module_Amplifier& module, bool firstEntryStarts) {
  follower.fct_copy();
  if (firstEntryStarts) {
    follower.fct_read(module);
  } else {
    follower.t0 = kAmpliTimeBeforeAll;
  }
}

// An amplifier of `kind` hosting a new follower `Model` that starts from the settings gain, with
// its parameter file opened and read. Running out of memory is fatal.
template <class Model>
Module* newFollowerAmplifier(int kind, const char* displayName, const char* params,
                             P_handle* handle, SynthesisSettings* synthesis, int channel) {
  const double gain = synthesis != nullptr ? synthesis->ampGain : SynthesisSettings().ampGain;
  std::unique_ptr<Module_Amplifier> module;
  try {
    module = std::make_unique<Module_Amplifier>(handle, kind, channel, displayName,
                                                std::make_unique<Model>(params, gain));
  } catch (const std::bad_alloc&) {
    fatalMessage(getMessage("general:bad_alloc"), "the amplifier");
  }
  openAmpliParamFile(*module, params);
  return module.release();
}

}  // namespace trv_2_99_115
