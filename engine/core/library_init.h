#pragma once

#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

// Prepares the process once for the engine: starts the SDIF layer, installs the engine's SDIF
// warning function and installs the output callback table for the mode of this first call
// (autonomousMode true: the command-line sinks; false: the library sinks). Later calls change
// nothing. Returns true. A failure of the SDIF layer's start propagates as that layer's
// exception and leaves the process unprepared, so a later call tries again.
TRV_EXPORT bool initLibrary(bool autonomousMode);

}  // namespace trv_2_99_115
