#pragma once

#include <string>

namespace trv_2_99_115 {

// Directory, ending in "/", of the loaded object that holds the engine's code: the library
// libtrvk_float, or the program the engine is linked into. Its message files lie beside it.
// Empty when the system cannot tell.
std::string engineDirectory();

}  // namespace trv_2_99_115
