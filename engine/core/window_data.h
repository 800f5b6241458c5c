#pragma once

#include <vector>

#include "engine/core/trv_window.h"

// The per-entry data that the synthesis attaches to the handle's window tables; the handle holds
// and destroys it.

namespace trv_2_99_115 {

// What the synthesis derives once per window-table entry and shares between its channels: the
// entry's window values squared in single precision, the weight that a grain of this window adds
// to the overlap-add's window sum. The first synthesis module that connects to the table makes
// the records, under the table's window mutex; afterwards they are only read.
struct WindowData {
  std::vector<float> squaredWindow;
};

}  // namespace trv_2_99_115
