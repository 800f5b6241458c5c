/*
 * Locates the directory of the engine's binary from this function's own address.
 */
#include "engine/core/engine_directory.h"

#include "platform/executable_directory.h"

namespace trv_2_99_115 {

std::string engineDirectory() {
  return platform::directoryOfObjectContaining(reinterpret_cast<const void*>(&engineDirectory));
}

}  // namespace trv_2_99_115
