/*
 * Brings up the SDIF layer, then routes its warnings to the engine's sdifWarningHook.
 */
#include "engine/core/sdif_setup.h"

#include <string>

#include "engine/core/sdif_warning.h"
#include "sdif/init.h"

namespace trv_2_99_115 {

void startSdifLayer() {
  Dorsa::DorsaInit(std::string());
  SdifSetWarningFunc(sdifWarningHook);
}

}  // namespace trv_2_99_115
