#pragma once

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// The memory sound output: stores each channel's samples into the handle's output buffer for the
// host to read. The last channel's module sizes the buffer, records the input position the
// output has reached and marks the end of data for all channels.
class Ocanal_Mem : public Module {
 public:
  static constexpr int kKind = 1794;

  Ocanal_Mem(P_handle* handle, int channel);

  int run(bool lastFrame) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;

 private:
  bool isLastChannel() const;
  // Empties the output, clears the clipping flag and position, re-arms the start-up phase.
  void clearOutput();
};

Module* new_ocanal_mem(P_handle* handle, int channel);

}  // namespace trv_2_99_115
