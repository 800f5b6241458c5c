/*
 * Keeps the engine's output inside a host process: errors and panics unwind to the caller as
 * exceptions, and quiet mode silences their printed copy but not the throw.
 */
#include <string>

#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "engine/core/progress_context.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

void libPrint(const char* format, va_list arguments) {
  if (isQuiet()) return;
  vprintToErrorFile(true, format, arguments);
}

void libErrorMessage(const char* format, va_list arguments) {
  // A host reads the error through the API's error text; the error file gets a copy only when
  // it is a log file.
  if (!isQuiet() && !errorFileIsStderr()) vprintToErrorFile(false, format, arguments);
  // The arguments are still unread here, because vprintToErrorFile formats from its own va_copy.
  throw KernelExit(-1, vformatToString(format, arguments));
}

void libPanic(const char* text) {
  const char* shown = text != nullptr ? text : "";
  if (!isQuiet() && !errorFileIsStderr()) printToErrorFile(false, "**** PANIC: %s \n", shown);
  throw KernelExit(-1, shown);
}

void libProgressStart(void* context, const char* text) {
  if (context == nullptr) return;
  static_cast<ProgressContext*>(context)->setStatusMessage(
      std::string("Tarvel ") + (text != nullptr ? text : "Computing ..."));
}

void libProgressSet(void* context, double start, double end, double current, const ProgressClock*) {
  if (context == nullptr) return;
  // `end` counts as a length from `start`: start 1, end 4, current 3 stores 0.5. A zero or
  // negative length stores 0 instead of dividing.
  static_cast<ProgressContext*>(context)->setPosition(end > 0 ? (current - start) / end : 0.0);
}

void libProgressEnd(void*) {}

// Returns, so code after a call through the exit slot still runs.
void libExit(int) {}

}  // namespace trv_2_99_115
