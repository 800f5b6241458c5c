#pragma once

// The engine's exception classes are part of its installed interface.
#include "engine/public/trv_errors.h"

namespace trv_2_99_115 {

// The message of an error built without text (42 characters, ending in a newline).
extern const char kEmptyErrorMessage[];

}  // namespace trv_2_99_115
