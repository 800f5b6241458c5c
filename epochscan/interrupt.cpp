#include "epochscan/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

#include "platform/ending_signals.h"
#include "platform/file_size_signal.h"
#include "platform/held_names.h"

namespace epochscan {

namespace {

// SIGPIPE comes when the reader of the standard output has gone (`epochscan --verbose | head`),
// SIGQUIT from Ctrl-\ in a terminal: the run ends as it does on the others, its files removed.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Signals that end a program as their default action and that a run does not wait out: they end
// it at once, as they would, but the helper program ends with them and the run's files go first.
// SIGXCPU comes from a CPU-time limit, SIGVTALRM and SIGPROF from timers, SIGSYS from a system
// call a sandbox forbids, SIGTRAP from a breakpoint left in code.
constexpr int kFatalSignals[] = {SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU,
                                 SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction g_previous_fatal[kFatalSignalCount];
bool g_fatal_installed[kFatalSignalCount] = {};
std::atomic<int> g_signal{0};
platform::FirstSignal g_first;
std::atomic<int> g_helper{0};
struct sigaction g_previous[kSignalCount];
struct sigaction g_previous_file_size;

// The first signal is noted for the run to see; a second one ends the process at once, as the
// signal's default action does, after removing what the run made and has not yet removed. A
// SIGPIPE after the first signal is what the run's next writes to a closed output bring, not a
// second request: those writes fail, and the run ends as the first signal asked.
// Removes what the run made and has not yet removed, then ends the process as `signal`'s default
// action does.
void end_as_signal_does(int signal) {
  platform::removeHeldNames();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

extern "C" void note_signal(int signal) {
  // The first signal again within 0.2 s of it (to the process and to its group, as GNU timeout
  // sends it) is the same request.
  const platform::SignalArrival arrival = g_first.arrive(signal);
  if (arrival == platform::SignalArrival::kRepeat) return;
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) return;
  if (signal == SIGPIPE) return;
  if (const int helper = g_helper.load()) kill(helper, helper_signal(signal));
  end_as_signal_does(signal);
}

// Ends the helper program with the same signal (hv7 removes its own temporaries on SIGALRM,
// SIGUSR1 and SIGUSR2), or with SIGTERM for the others, which it does not handle, and waits for
// it, then ends the process.
extern "C" void end_by_signal(int signal) {
  if (const int helper = g_helper.load()) {
    const bool own = signal == SIGALRM || signal == SIGUSR1 || signal == SIGUSR2;
    kill(helper, own ? signal : SIGTERM);
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  end_as_signal_does(signal);
}

// The signals held back while a file or the PSO directory is made and its name held: those that
// end the process at once too, so that they find the name held.
sigset_t ending_set() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int s : kSignals) sigaddset(&ending, s);
  for (const int s : kFatalSignals) sigaddset(&ending, s);
  return ending;
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
  g_signal.store(0);
  g_first.reset();
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, so the run sees the signal at once.
  action.sa_flags = 0;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  platform::ignoreFileSizeSignal(&g_previous_file_size);
  // A signal the process was started ignoring stays ignored.
  struct sigaction fatal {};
  fatal.sa_handler = end_by_signal;
  sigfillset(&fatal.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    g_fatal_installed[i] = sigaction(kFatalSignals[i], nullptr, &g_previous_fatal[i]) == 0 &&
                           g_previous_fatal[i].sa_handler == SIG_DFL &&
                           sigaction(kFatalSignals[i], &fatal, nullptr) == 0;
  }
}

InterruptHandlers::~InterruptHandlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (g_fatal_installed[i]) sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  }
  sigaction(SIGXFSZ, &g_previous_file_size, nullptr);
}

SignalsHeld::SignalsHeld() {
  const sigset_t ending = ending_set();
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

SignalsHeld::~SignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void hold_ending_signals() {
  const sigset_t ending = ending_set();
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void note_helper(int pid) {
  g_helper.store(pid);
}

int pending_signal() {
  return g_signal.load();
}

void interrupt_point() {
  if (const int signal = g_signal.load()) throw Interrupted{signal};
}

int helper_signal(int signal) {
  return signal == SIGPIPE || signal == SIGQUIT ? SIGTERM : signal;
}

const char* signal_name(int signal) {
  if (signal == SIGPIPE) return "SIGPIPE";
  if (signal == SIGQUIT) return "SIGQUIT";
  const char* name = platform::endingSignalName(signal);
  return name != nullptr ? name : "a signal";
}

}  // namespace epochscan
