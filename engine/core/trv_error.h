#pragma once

// The engine's exception classes are part of its installed interface.
#include "engine/public/trv_errors.h"

namespace trv_2_99_115 {

// The message of an error built without text (42 characters, ending in a newline).
extern const char kEmptyErrorMessage[];
// The message of an error whose own text could not be allocated: memory ran out.
extern const char kOutOfMemoryMessage[];
// What an internal error's message begins with: a broken invariant of the engine, not a fault of
// the user's input.
extern const char kInternalErrorPrefix[];

}  // namespace trv_2_99_115
