#include "engine/graph/ampli.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

// Kept apart from the module's own file: the parameter-file helpers' header and the frame header
// both name the unknown module kind.
void openAmpliParamFile(Module_Amplifier& module, const char* params) {
  if (params == nullptr) return;
  module.model->paramFile = openParamFile(params, false);
  module.model->fct_init(module);
}

}  // namespace trv_2_99_115
