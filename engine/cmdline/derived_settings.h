#pragma once

#include "engine/cmdline/reading_state.h"

namespace trv_2_99_115 {

class P_handle;

// Settles, after the last word, the parameters that depend on several options or on their
// order: envelope-scaling defaults, spectrum codes, window curves and maxima, second-track
// copies, the -av filter settings, synthesis oversampling defaults, and two final checks.
void applyDerivedSettings(P_handle& handle, const ReadingState& state);

}  // namespace trv_2_99_115
