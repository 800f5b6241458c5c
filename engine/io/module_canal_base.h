#pragma once

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// Interface of the input modules: the sound-file, memory, position-file, analysis-data and
// caller-frame inputs that head a channel's chain. Graph construction finds it with castTo to
// ask what kind of input heads the chain and at which rate it delivers.
class Module_Canal_Base : public Module {
 public:
  Module_Canal_Base(P_handle* handle, int kind, int channel, int track)
      : Module(handle, kind, channel, track) {
    mSex = eMale;
  }

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override { return tag == classTag() ? this : Module::castTo(tag); }

  // True for inputs that read a stream of data (sound files, analysis data, streams); false for
  // position-file inputs and the inputs fed with frames by the caller.
  virtual bool readsStream() const = 0;
  // The input's sample rate in Hz.
  virtual double inputSampleRate() const = 0;

 private:
  static inline const char kTag = 0;
};

}  // namespace trv_2_99_115
