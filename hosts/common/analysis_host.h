// What the command-line hosts of the analysis engines share: Ctrl-C handling and polling the
// analysis to its end with a progress line on standard error.
#pragma once

#include <cstdio>
#include <functional>

namespace analysis_host {

// Takes Ctrl-C as a synchronous event: blocks SIGINT in the calling thread before any other
// thread exists, so every thread started later inherits the block and the interrupt stays
// pending until the polling loop takes it. The first Ctrl-C is counted (the polling loop then
// cancels the analysis); a second one ends the program at once with status 3.
void installInterruptHandler();

// The state calls of one running analysis.
struct AnalysisCalls {
  std::function<int()> state;        // 1 finished, 3 canceled, 4 failed; other values: running
  std::function<double()> position;  // progress from 0 to 1
  std::function<void()> cancel;      // asks the analysis to stop, without waiting
};

// Polls the analysis every 50 ms, waiting for Ctrl-C in between, until it has finished, failed
// or was canceled, cancelling it once after the first Ctrl-C. With `showProgress` it keeps a
// "progress: NN%" line on standard error, completed to 100 % and ended by a line feed. Returns the
// final state.
int pollToEnd(const AnalysisCalls& calls, bool showProgress);

}  // namespace analysis_host
