// How epochscan ends a run: every place that ends the process throws ProcessEnd, which the entry
// catches after the standard streams are flushed; the status becomes the process's exit status.
// Ending through an exception lets the tests run the steps inside their own process.
#ifndef EPOCHSCAN_PROCESS_END_H
#define EPOCHSCAN_PROCESS_END_H

#include <stdexcept>
#include <string>

namespace epochscan {

struct ProcessEnd {
  int status;
};

[[noreturn]] inline void end_process(int status) {
  throw ProcessEnd{status};
}

// Raised by the analyses whose code is not in this build yet; the entry reports it like any
// other fatal error (message, history record, status 1).
class NotBuilt : public std::runtime_error {
 public:
  explicit NotBuilt(const std::string& function)
      : std::runtime_error(function + " is not built yet") {}
};

}  // namespace epochscan

#endif  // EPOCHSCAN_PROCESS_END_H
