#pragma once

#include <string>

namespace trv_2_99_115 {

// What one real-time slot of a handle takes from a host (setRtParams): the values its option
// takes on the command line, a finite number from `lower` to `upper`. Made by trvinit from the
// words that name the slot.
struct RtSlotRule {
  int slot = -1;
  std::string option;              // the word whose value names the slot ("-envf0max")
  const char* quantity = "value";  // what the value stands for ("f0 limit")
  double lower = 0.0;
  double upper = 0.0;
  const char* unit = "";
};

}  // namespace trv_2_99_115
