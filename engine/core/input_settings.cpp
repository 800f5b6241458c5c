#include "engine/core/input_settings.h"

namespace trv_2_99_115 {

InputSettings InputSettings::defaultsFor(int inputIndex) {
  InputSettings settings;
  if (inputIndex != 0) {
    // Every input but the first starts disabled, without a name and without a read buffer.
    settings.disabled = 1;
    settings.name.reset();
    settings.bufferSize = 0;
  }
  return settings;
}

}  // namespace trv_2_99_115
