/*
 * Copies a file or FIFO into a held temporary, block by block, up to a byte limit. The constructor
 * does all the work and leaves the first failure as text in error_, which also ends the copy loop.
 */
#include "epochscan/input_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "epochscan/interrupt.h"
#include "epochscan/report.h"
#include "platform/fifo_open.h"

namespace epochscan {

namespace {

bool signal_came() {
  return pending_signal() != 0;
}

// Writes all of `size` bytes; false with errno set when that fails.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // An interrupted write is retried unless a signal is pending for the run, which then ends the
    // copy.
    if (n < 0 && errno == EINTR && !signal_came()) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

InputCopy::InputCopy(const std::string& prefix, const std::string& source, const std::string& shown,
                     std::uint64_t limit)
    : file_(prefix) {
  if (file_.descriptor() < 0) {
    error_ = "cannot copy " + shown + ": " + std::strerror(errno);
    return;
  }
  show_as(file_.path(), shown);
  const int in = platform::isFifo(source) ? platform::openFifoWaiting(source, false, signal_came)
                                          : open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) {
    error_ = "cannot open " + shown + ": " + std::strerror(errno);
    return;
  }
  // From here the descriptor is closed below, not by file_, so that a failing close can be
  // reported.
  const int out = file_.release();
  std::vector<char> block(1 << 16);
  std::uint64_t total = 0;
  while (error_.empty()) {
    // A FIFO whose writer is slow to write is waited for in a way a signal ends.
    if (!platform::waitReadable(in, signal_came)) {
      error_ = "cannot read " + shown + ": " + std::strerror(errno);
      break;
    }
    const ssize_t n = read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR && !signal_came()) continue;
    if (n < 0) {
      error_ = "cannot read " + shown + ": " + std::strerror(errno);
    } else if (n == 0) {
      break;
    } else if ((total += static_cast<std::uint64_t>(n)) > limit) {
      // The total is checked before writing, so the block that passes the limit is not written:
      // with a limit of 100000, a second full block of 65536 bytes stops the copy.
      error_ = "cannot copy " + shown + ": it holds more than " + std::to_string(limit) + " bytes";
    } else if (!write_all(out, block.data(), static_cast<std::size_t>(n))) {
      error_ = "cannot copy " + shown + ": " + std::strerror(errno);
    }
  }
  close(in);
  // Close can report a late write error; an earlier error is kept, as it is the first cause.
  if (close(out) != 0 && error_.empty()) {
    error_ = "cannot copy " + shown + ": " + std::strerror(errno);
  }
}

}  // namespace epochscan
