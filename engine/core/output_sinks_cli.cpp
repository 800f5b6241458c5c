#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "engine/core/progress_clock.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/string_format.h"

namespace trv_2_99_115 {

namespace {

bool inPipeMode() {
  return pipeMode.load(std::memory_order_relaxed) != 0;
}

const char* titleOrDefault(const char* text) {
  return text != nullptr ? text : "Computing ...";
}

}  // namespace

void cliPrint(const char* format, va_list arguments) {
  if (isQuiet()) return;
  if (printsGoToStandardOutput()) {
    va_list copy;
    va_copy(copy, arguments);
    std::vfprintf(stdout, format, copy);
    va_end(copy);
    return;
  }
  vprintToErrorFile(false, format, arguments);
}

void cliErrorMessage(const char* format, va_list arguments) {
  // The controlling host reads errors from these blocks, so they are written even when quiet.
  // Without pipe mode the run's error handling has already written the report to the error
  // file; writing it here as well would show every error twice.
  if (inPipeMode()) writePipeBlock("XpSetErrorMsg", vformatToString(format, arguments));
}

void cliPanic(const char* text) {
  printToErrorFile(false, "**** PANIC: %s \n", text != nullptr ? text : "");
  kernelExit(-1);
}

void cliProgressStart(void*, const char* text) {
  const char* title = titleOrDefault(text);
  if (inPipeMode()) {
    writePipeBlock("XpProBarString", std::string("Tarvel ") + title);
    writePipeBlock("XpProBarInit", "1.000000");
    return;
  }
  printToErrorFile(true, "%s\n", title);
}

void cliProgressSet(void*, double start, double end, double current, const ProgressClock* clock) {
  if (inPipeMode()) {
    if (end > 0) {
      const float fraction = static_cast<float>((current - start) / end);
      writePipeBlock("XpProBarSet", formatString("%.6f", static_cast<double>(fraction)));
    }
    return;
  }
  // On a terminal the line is redrawn in place; into a file or a pipe each report is a line of
  // its own, without carriage returns or terminal escapes.
  const bool terminal = errorFileIsTerminal();
  if (terminal) printToErrorFile(false, "\r");
  if (clock == nullptr) return;
  const char* label = clock->progressLabel();
  printToErrorFile(false, "%s", label != nullptr ? label : "");
  const double t = current >= 0 ? current : 0.0;
  double p = 0.0;
  if (end > 0) {
    p = (current - start) * 100.0 / end;
    if (!(p > 0)) p = 0.0;
  }
  if (clock->plainProgressOutput() || !terminal) {
    if (end > 0)
      printToErrorFile(false, "Progress: %.4f sec. %.1f%%", t, p);
    else
      printToErrorFile(false, "Progress: %.4f sec.", t);
    if (!terminal) printToErrorFile(false, "\n");
  } else {
    if (end > 0)
      printToErrorFile(false, "\33[7mProgress: %.4f sec. (%.1f%%)\33[0m", t, p);
    else
      printToErrorFile(false, "\33[7mProgress: %.4f sec.\33[0m", t);
  }
}

void cliProgressEnd(void*) {
  if (inPipeMode()) {
    writePipeBlock("XpProBarString", "");
    return;
  }
  printToErrorFile(false, "\n\n");
}

void cliExit(int status) {
  if (inPipeMode()) writePipeBlock("XpExit", std::to_string(status));
  std::exit(status);
}

}  // namespace trv_2_99_115
