#pragma once

#include <atomic>

#include "engine/public/trv_library.h"

namespace trv_2_99_115 {

// Interrupts received by the process: raised by trv_internal::trv_abort and by the interrupt
// handler, never lowered. The run loop of every thread part polls it at pass boundaries and stops
// the part when it is nonzero. Lock-free, so a signal handler may raise it.
extern std::atomic<int> abortCount;

// The signal that raised the abort count first (SIGINT, SIGTERM or SIGHUP); 0 before any.
extern std::atomic<int> abortSignal;

// True once an interrupt has been received.
inline bool abortRequested() {
  return abortCount.load() != 0;
}

}  // namespace trv_2_99_115
