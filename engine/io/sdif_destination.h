#pragma once

#include <string>

namespace Dorsa {
class SDIFEntity;
}

namespace trv_2_99_115 {

// Opens `entity` for writing on an analysis-data output's destination: the file `name`, or the
// process's standard output when the name is "stdout", as the sound and text outputs read it.
// False when the destination cannot be opened.
bool openSdifDestination(Dorsa::SDIFEntity& entity, const std::string& name);

}  // namespace trv_2_99_115
