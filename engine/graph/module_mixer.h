#pragma once

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// Base of the two-input mixer modules (kind codes 768 to 1023). add_patch wires a mixer by hand
// (its inputs, readers, output frame, role, spectrum size and bin width), so its connect does
// nothing. The mixing itself belongs to the concrete mixer.
class Module_Mixer : public Module {
 public:
  Module_Mixer(P_handle* handle, int kind, int channel) : Module(handle, kind, channel, 0) {}

  // The identity of the class for castTo.
  static ClassTag classTag() { return &kTag; }

  Module* castTo(ClassTag tag) override { return tag == classTag() ? this : nullptr; }
  // The inputs are set by add_patch; a connection changes nothing.
  DataFrame* connect(DataFrame*) override { return nullptr; }

  int fftSize = 0;        // connection limit of input 1 minus 2; set by add_patch
  double binWidth = 0.0;  // sample rate divided by fftSize; set by add_patch

 private:
  static inline const char kTag = 0;
};

}  // namespace trv_2_99_115
