// What the command-line hosts of the analysis engines share: Ctrl-C handling, polling the
// analysis to its end with a progress line on standard error, and the reasons of file errors.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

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

// Whether to show the progress line: unless `quiet`, and only when standard error is a terminal
// (redrawn in place with carriage returns, it has no place in a file or a pipe).
bool progressWanted(bool quiet);

// An engine's error text with the reason added when it reports a file that would not open:
// after "error opening file '<path>'" the system's refusal of the path or, when the system
// would open it, the sound-file library's; after "Error opening file '<path>' for writing" the
// system's refusal, when it has one. Other texts are returned unchanged.
std::string explainFileError(const std::string& error);

}  // namespace analysis_host
