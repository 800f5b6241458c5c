#include "engine/core/standard_streams.h"

#include "engine/core/abort_count.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "platform/standard_streams.h"

namespace trv_2_99_115 {

namespace {

bool stopAsked() {
  return abortRequested();
}

}  // namespace

void useStandardStream(int stream) {
  if (outputCallbacks.exit == &cliExit) platform::useStandardStream(stream, &stopAsked);
}

}  // namespace trv_2_99_115
