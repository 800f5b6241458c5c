// What the command-line hosts of the analysis engines share: Ctrl-C handling, starting the
// engine's worker with the interrupt blocked, and polling the analysis to its end with a
// progress line on standard error.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <functional>

namespace analysis_host {

// Installs the interrupt handler: the first Ctrl-C is counted (the polling loop cancels the
// analysis), a second one ends the program at once with status 3.
void installInterruptHandler();
// Ctrl-C presses so far.
int interruptCount();

// Runs `start` (which starts the engine's worker thread) with the interrupt blocked in this
// thread, so that the worker inherits the block and Ctrl-C always reaches this thread, which
// polls for it. The block is lifted again whether `start` returns or throws.
template <class Start>
auto startWithInterruptBlocked(Start&& start) -> decltype(start()) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  struct Unblock {
    sigset_t* set;
    ~Unblock() { pthread_sigmask(SIG_UNBLOCK, set, nullptr); }
  } unblock{&interrupt};
  return start();
}

// The state calls of one running analysis.
struct AnalysisCalls {
  std::function<int()> state;         // 1 finished, 3 failed, 4 canceled; other values: running
  std::function<double()> position;   // progress from 0 to 1
  std::function<void()> cancel;       // asks the analysis to stop, without waiting
};

// Polls the analysis every 50 ms until it has finished, failed or was canceled, cancelling it
// once after the first Ctrl-C. With `showProgress` it keeps a "progress: NN%" line on standard
// error, completed to 100 % and ended by a line feed. Returns the final state.
int pollToEnd(const AnalysisCalls& calls, bool showProgress);

}  // namespace analysis_host
