#pragma once

#include <vector>

#include "engine/util/trv_window.h"

// The window of the engine utilities (SWindow) and a placeholder of the per-window data that the
// synthesis attaches to the handle's window tables; both are values the handle holds and destroys.

namespace trv_2_99_115 {

// Precomputed data of one window-table entry, created by the synthesis on first use and owned by
// the handle.
struct WindowData {
  std::vector<float> values;
};

}  // namespace trv_2_99_115
