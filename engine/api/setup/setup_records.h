#pragma once

// The set-up records are part of the engine's installed interface.
#include "engine/public/trv_setup_records.h"
