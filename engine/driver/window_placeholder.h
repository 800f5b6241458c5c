#pragma once

#include <vector>

// Placeholders of the window of the engine utilities and of the per-window data that the
// synthesis attaches to the handle's window tables. Their owners replace this header with the
// full types; both are values the handle holds and destroys.

namespace trv_2_99_115 {

// One window of an input's window table. Copies are deep.
struct SWindow {
  const char* name = nullptr;  // window type name, constant text
  std::vector<float> values;
};

// Precomputed data of one window-table entry, created by the synthesis on first use and owned by
// the handle.
struct WindowData {
  std::vector<float> values;
};

}  // namespace trv_2_99_115
