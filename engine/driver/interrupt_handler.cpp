/*
 * Counts SIGINTs in the shared atomic abortCount: the first lets the run wind down, a later one
 * leaves through _exit, which skips destructors and stdio flushing.
 */
#include "engine/driver/interrupt_handler.h"

#include <unistd.h>

#include <csignal>

#include "engine/driver/abort_count.h"
#include "engine/driver/output_callbacks.h"

namespace trv_2_99_115 {

namespace {

constexpr char kExitBlock[] = "<XpExit>\n0\n</XpExit>\n";

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free, "pipe mode is read in a signal handler");

void interruptHandler(int signal) {
  if (signal != SIGINT) return;
  // fetch_add returns the old count, so a count already raised elsewhere makes even the first
  // SIGINT exit.
  if (abortCount.fetch_add(1) == 0) return;
  if (pipeMode.load() != 0) writeAll(STDERR_FILENO, kExitBlock, sizeof kExitBlock - 1);
  ::_exit(0);
}

bool installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = &interruptHandler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes restartable system calls resume after the first interrupt instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace trv_2_99_115
