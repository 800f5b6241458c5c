#include "engine/core/library_init.h"

#include "engine/core/once_unless_failed.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/sdif_setup.h"

namespace trv_2_99_115 {

namespace {

OnceUnlessFailed initialization;

}  // namespace

bool initLibrary(bool autonomousMode) {
  initialization.run([autonomousMode] {
    startSdifLayer();
    initOutputCallbacks(autonomousMode);
  });
  return true;
}

}  // namespace trv_2_99_115
