#pragma once

#include "engine/api/stream/trv_handle_s.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/env_component.h"
// The frame calls a host makes are part of the engine's installed interface.
#include "engine/public/trv_frame.h"

namespace trv_2_99_115 {

// Mean of the inverse transposition over the frame's sub-segments (0 without original times).
double meanInverseTransposition(const DataFrame& frame);

}  // namespace trv_2_99_115
