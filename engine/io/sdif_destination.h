#pragma once

#include <memory>
#include <string>

#include "platform/output_file.h"

namespace Dorsa {
class SDIFEntity;
}

namespace trv_2_99_115 {

// Opens `entity` for writing on an analysis-data output's destination: the file `name`, or the
// process's standard output when the name is "stdout", as the sound and text outputs read it. A
// file is written to `output` (a temporary beside it, or a device or pipe written through),
// which the caller commits once the entity is closed, so that a failed run leaves the name as it
// was. False when the destination cannot be opened, with the system's reason in `reason`.
bool openSdifDestination(Dorsa::SDIFEntity& entity, const std::string& name,
                         std::unique_ptr<platform::OutputFile>& output, std::string& reason);

}  // namespace trv_2_99_115
