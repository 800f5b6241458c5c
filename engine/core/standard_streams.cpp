#include "engine/core/standard_streams.h"

#include <unistd.h>

#include "engine/core/abort_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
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
  // A stream the run was started without (0<&-, 1>&-) holds no sound to read or write: said as
  // such, not as the sound-file library's words for a descriptor it cannot use.
  if (platform::standardStreamClosed(stream)) {
    fatalMessage("%s", getMessage(stream == STDIN_FILENO ? "trv:stdinclosed" : "trv:stdoutclosed"));
  }
  if (outputCallbacks.exit == &cliExit) platform::useStandardStream(stream, &stopAsked);
}

}  // namespace trv_2_99_115
