#include "hosts/trv/interrupt_handler.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "engine/core/abort_count.h"
#include "platform/ending_signals.h"
#include "platform/file_size_signal.h"
#include "platform/held_names.h"

namespace trv_host {

namespace {

// A second signal ends the process at once, with the status shells report for a program that
// signal ended (128 + its number). In pipe mode the exit block names that status first; the
// blocks are made beforehand, since a handler may not format.
struct EndingSignal {
  int signal;
  const char* exitBlock;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, "<XpExit>\n130\n</XpExit>\n"},
    {SIGTERM, "<XpExit>\n143\n</XpExit>\n"},
    {SIGHUP, "<XpExit>\n129\n</XpExit>\n"},
};
static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1, "the exit blocks name 128 + signal");

std::atomic<int> interrupts{0};
std::atomic<bool> pipeBlocks{false};
// The first ending signal, which tells a repeat of it from a second one.
platform::FirstSignal firstSignal;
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

// Appends `text` to `line` (of `size` bytes, `used` so far), cut where it is full.
void append(char* line, std::size_t size, std::size_t& used, const char* text) {
  for (; *text != '\0' && used + 1 < size; ++text) line[used++] = *text;
  line[used] = '\0';
}

// The line of a second signal, which ends the run at once: both signals named, and what became of
// the outputs. Built in a buffer of the handler's own (no formatting is safe there).
void sayEndedAtOnce(int first, int second) {
  char line[320];
  std::size_t used = 0;
  const bool pipe = pipeBlocks.load();
  append(line, sizeof line, used, pipe ? "<XpSetErrorMsg>\n" : "\n");
  append(line, sizeof line, used, "Ended at once by a second signal (");
  append(line, sizeof line, used, platform::endingSignalName(first));
  append(line, sizeof line, used, ", then ");
  append(line, sizeof line, used, platform::endingSignalName(second));
  append(line, sizeof line, used,
         "): the outputs not yet in place were dropped, and the files under their names are as "
         "they were.\n");
  if (pipe) append(line, sizeof line, used, "</XpSetErrorMsg>\n");
  writeAll(STDERR_FILENO, line, used);
}

}  // namespace

void interruptHandler(int signal) {
  const EndingSignal* ending = nullptr;
  for (const EndingSignal& e : kEndingSignals) {
    if (e.signal == signal) ending = &e;
  }
  if (ending == nullptr) return;
  // The first signal delivered twice (to the process and to its group) is one request.
  const platform::SignalArrival arrival = firstSignal.arrive(signal);
  if (arrival == platform::SignalArrival::kRepeat) return;
  // A second signal ends the run at once, unless its outputs are in place already (it then
  // changes nothing).
  if (arrival == platform::SignalArrival::kSecond && !platform::outcomeSettled()) {
    sayEndedAtOnce(firstSignal.signal(), signal);
  }
  // The engine's first signal only raises its abort count; a later one ends the process there,
  // once it has removed the outputs' temporaries (after an output being renamed into place).
  if (interrupts.fetch_add(1) == 1 && pipeBlocks.load()) {
    writeAll(STDERR_FILENO, ending->exitBlock, std::strlen(ending->exitBlock));
  }
  trv_internal::trv_abort(signal);
}

bool interruptReceived() {
  return interrupts.load() > 0;
}

namespace {

// Signals whose default action ends the process, caught only to remove the run's temporaries
// (and let the renaming of a pair of files complete) before it ends as the signal ends it.
constexpr int kFatalSignals[] = {SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

// The engine removes the temporaries it holds, then raises the signal at its default action.
void fatalSignalHandler(int signal) {
  trv_internal::trv_abort(signal);
}

}  // namespace

bool installInterruptHandler(bool pipeMode) {
  pipeBlocks.store(pipeMode);
  platform::ignoreFileSizeSignal();
  struct sigaction action {};
  action.sa_handler = &interruptHandler;
  sigemptyset(&action.sa_mask);
  for (const EndingSignal& e : kEndingSignals) sigaddset(&action.sa_mask, e.signal);
  action.sa_flags = SA_RESTART;
  bool installed = true;
  for (const EndingSignal& e : kEndingSignals) {
    installed = sigaction(e.signal, &action, nullptr) == 0 && installed;
  }
  // A signal the process was started ignoring stays ignored (a write to a pipe whose reader has
  // gone then fails as a write does).
  struct sigaction fatal {};
  fatal.sa_handler = &fatalSignalHandler;
  sigfillset(&fatal.sa_mask);
  for (const int signal : kFatalSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
      installed = sigaction(signal, &fatal, nullptr) == 0 && installed;
    }
  }
  return installed;
}

}  // namespace trv_host
