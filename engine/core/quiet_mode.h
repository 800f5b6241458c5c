#pragma once

#include <atomic>

namespace trv_2_99_115 {

// Process-wide quiet switch, 0 at start. Nonzero silences the message printers and the print and
// error-message sinks; fatal errors are still raised. Set by the option -quiet and by the handle
// API's quiet setter; read from any thread.
extern std::atomic<int> quietMode;

void quietOn();
void quietOff();

inline bool isQuiet() {
  return quietMode.load(std::memory_order_relaxed) != 0;
}

}  // namespace trv_2_99_115
