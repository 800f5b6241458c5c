#pragma once

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// A module that passes its input through unchanged: its output frame is a copy of its input
// frame, refreshed on every run.
class VoidModule : public Module {
 public:
  VoidModule(P_handle* handle, int kind, int channel, int track)
      : Module(handle, kind, channel, track) {}

  // Copies the input frame into the output frame whatever the argument; -1 when that frame is at
  // end of data, else 0. The output frame keeps its own writer and readers.
  int run(bool newInput) override;
  // Prints the name line of a shortcut.
  void printInfo() override;
  // Makes the output frame a copy of the input frame (of the input's frame class) written by
  // this module, then attaches the module as Module::connect does.
  DataFrame* connect(DataFrame* in) override;
};

}  // namespace trv_2_99_115
