#include "hosts/trv/interrupt_handler.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>

#include "engine/core/abort_count.h"

namespace trv_host {

namespace {

// The status of a run ended by a second interrupt, as shells report a program the interrupt
// ended (128 + the signal number); its outputs are incomplete.
constexpr int kInterruptedStatus = 128 + SIGINT;
constexpr char kExitBlock[] = "<XpExit>\n130\n</XpExit>\n";

std::atomic<int> interrupts{0};
std::atomic<bool> pipeBlocks{false};
static_assert(SIGINT == 2, "the exit block names status 130");
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler's state is used in a signal handler");

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void interruptHandler(int signal) {
  if (signal != SIGINT) return;
  if (interrupts.fetch_add(1) == 0) {
    // The engine's first interrupt only raises its abort count.
    trv_internal::trv_abort(SIGINT);
    return;
  }
  if (pipeBlocks.load()) writeAll(STDERR_FILENO, kExitBlock, sizeof kExitBlock - 1);
  ::_exit(kInterruptedStatus);
}

bool installInterruptHandler(bool pipeMode) {
  pipeBlocks.store(pipeMode);
  struct sigaction action {};
  action.sa_handler = &interruptHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace trv_host
