#pragma once

// initLibrary is part of the engine's installed interface.
#include "engine/public/trv_library.h"
