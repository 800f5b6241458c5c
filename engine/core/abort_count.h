#pragma once

#include <atomic>

#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

// Interrupts received by the process: raised by trv_internal::trv_abort and by the interrupt
// handler, never lowered. The run loop of every thread part polls it at pass boundaries and stops
// the part when it is nonzero. Lock-free, so a signal handler may raise it.
extern std::atomic<int> abortCount;

// True once an interrupt has been received.
inline bool abortRequested() {
  return abortCount.load() != 0;
}

}  // namespace trv_2_99_115

namespace trv_internal {

// For a host's handler of interrupt signals. Signal 2: when an interrupt was received before,
// calls the exit callback of the output callback table with status 0 first (the command-line
// callback ends the process there; the library one returns); then raises the abort count, which
// asks every thread part to stop at its next pass boundary. Other signals do nothing.
TRV_EXPORT void trv_abort(int signal);

}  // namespace trv_internal
