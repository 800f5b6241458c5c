#pragma once

// The break-point functions of the engine utilities, which the engine handle builds and destroys.
#include "engine/util/brkpoint.h"
