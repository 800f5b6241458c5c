#pragma once

#include <cstdint>
#include <deque>

#include "engine/driver/module_placeholder.h"

// Placeholder of the module graph's channel chain, holding only what the engine handle's
// teardown touches. The module graph replaces this header with the full class.

namespace trv_2_99_115 {

// One channel's chain: a reference to each module, input module first, output module last.
// The engine handle releases it (P_handle::releasePatches); it has no destructor of its own
// that drops the references.
struct Patch {
  std::deque<Module*> modules;   // chain order
  std::int32_t moduleCount = 0;  // entries of `modules`
  bool autoConnect = true;       // a pushed module is connected to the previous one
  bool trace = false;            // the scheduler prints each module it runs
};

}  // namespace trv_2_99_115
