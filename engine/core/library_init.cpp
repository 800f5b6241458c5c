#include "engine/core/library_init.h"

#include "engine/core/once_unless_failed.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/sdif_setup.h"
#include "platform/standard_streams.h"

namespace trv_2_99_115 {

namespace {

OnceUnlessFailed initialization;

}  // namespace

bool initLibrary(bool autonomousMode) {
  initialization.run([autonomousMode] {
    // A command-line process started without a standard stream (0<&-, 1>&-) gets /dev/null in
    // its place before it opens anything, so that no file takes the stream's number, and a run
    // that reads or writes that stream says it is closed.
    if (autonomousMode) platform::holdClosedStandardStreams();
    startSdifLayer();
    initOutputCallbacks(autonomousMode);
  });
  return true;
}

}  // namespace trv_2_99_115
