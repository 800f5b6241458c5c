// How epochscan ends a run: every place that ends the process throws ProcessEnd, which the entry
// catches after the standard streams are flushed; the status becomes the process's exit status.
// Ending through an exception lets the tests run the steps inside their own process.
#ifndef EPOCHSCAN_PROCESS_END_H
#define EPOCHSCAN_PROCESS_END_H

#include <stdexcept>
#include <string>

#include "epochscan/report.h"

namespace epochscan {

struct ProcessEnd {
  int status;
};

[[noreturn]] inline void end_process(int status) {
  throw ProcessEnd{status};
}

// A fatal condition found inside an analysis: its message is already on the standard error; the
// entry writes the history record and ends with status 1.
struct AnalysisFailed {};

// Reports `message` and ends the run through AnalysisFailed.
[[noreturn]] inline void fail_analysis(const std::string& message) {
  report(message);
  throw AnalysisFailed{};
}

}  // namespace epochscan

#endif  // EPOCHSCAN_PROCESS_END_H
