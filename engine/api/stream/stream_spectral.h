#pragma once

#include "engine/api/stream/trv_handle_s.h"
// The frame input calls (processSpectralInput, processSpectralFrame) are part of the engine's
// installed interface.
#include "engine/public/trv_frame.h"
