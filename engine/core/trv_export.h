#pragma once

// The export mark of libtrvk_float, shared with its installed headers.
#include "engine/public/trv_export.h"
