// A temporary regular file holding, whole, what an input that is no regular file (a FIFO, a
// device) gave when it was read once, for readers that open their file more than once.
#ifndef EPOCHSCAN_INPUT_COPY_H
#define EPOCHSCAN_INPUT_COPY_H

#include <cstdint>
#include <string>

#include "epochscan/held_temporary.h"

namespace epochscan {

// Reads `source` to its end into a file of a fresh name that starts with `prefix`, made
// exclusively (never an existing file or link). A FIFO is waited for in a way a signal ends. An
// input beyond `limit` bytes is refused, so that a device that never ends cannot fill the disk.
// The file is removed with the object, or by a signal that ends the process at once. Every
// message names the input as `shown`, never the temporary, and so do the reports that name the
// copy.
class InputCopy {
 public:
  InputCopy(const std::string& prefix, const std::string& source, const std::string& shown,
            std::uint64_t limit);

  // The copy's path.
  const std::string& path() const { return file_.path(); }
  // Why the input could not be copied; empty when it was. A signal that came during the copy
  // leaves its reason here too: the caller looks for the signal first.
  const std::string& error() const { return error_; }

 private:
  HeldTemporary file_;
  std::string error_;
};

}  // namespace epochscan

#endif  // EPOCHSCAN_INPUT_COPY_H
