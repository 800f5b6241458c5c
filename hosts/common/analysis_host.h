// What the command-line hosts of the analysis engines share: Ctrl-C handling, polling the
// analysis to its end with a progress line on standard error, and the reasons of file errors.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace analysis_host {

// Takes Ctrl-C, the terminate and the hang-up signals as synchronous events: blocks SIGINT,
// SIGTERM and SIGHUP in the calling thread before any other thread exists, so every thread
// started later inherits the block, and starts a thread that waits for them. The first one is
// counted (the polling loop then cancels the analysis, and interrupted() says so); the same
// signal again within 0.2 s of it is the same request delivered twice (to the process and to its
// group, as GNU timeout sends it) and is not counted; a second one ends the program at once, with
// status 3 for Ctrl-C and 128 + its number for the others, after a line on standard error that
// names `program` and both signals and says so. A file-size limit is met as a
// failed write (platform/file_size_signal.h). Returns what stands in the way (the thread cannot
// be started: the system gives no memory or no thread for one), empty on success; the signals
// are then as they were.
std::string installInterruptHandler(const std::string& program);

// Whether an ending signal has come: counted, or pending while the thread that takes them waits
// for its turn (a busy machine), which it is then waited for. A result the program has not yet
// given out is not given once this says so.
bool interrupted();

// The state calls of one running analysis.
struct AnalysisCalls {
  std::function<int()> state;        // 1 finished, 3 canceled, 4 failed; other values: running
  std::function<double()> position;  // progress from 0 to 1
  std::function<void()> cancel;      // asks the analysis to stop, without waiting
};

// How long a cancelled analysis is waited for before the program ends without it.
constexpr int kCancelGraceMs = 300;

// Polls the analysis every 50 ms until it has finished, failed or was canceled, cancelling it
// once after the first Ctrl-C, as soon as it comes. With `showProgress` it keeps a "progress: NN%"
// line on standard error, completed to 100 % and ended by a line feed. Returns the final state.
// `abandon`, when set, is called if the analysis has not ended kCancelGraceMs after it was
// cancelled (a step of a large FFT runs on before the worker sees the cancel): it ends the
// program, which must have written nothing yet, and does not return.
int pollToEnd(const AnalysisCalls& calls, bool showProgress,
              const std::function<void()>& abandon = nullptr);

// The exit status of a canceled run: `interruptStatus` after Ctrl-C (or without a signal), 128 +
// the signal's number after a terminate or hang-up signal.
int canceledStatus(int interruptStatus);

// The engine's error text of a canceled run, preceded by the terminate or hang-up signal that
// ended it ("ended by SIGTERM: ..."); unchanged after Ctrl-C.
std::string canceledText(const std::string& error);

// The report of a write of `what` to standard output that failed with `error` (an errno value):
// "cannot write <what> to standard output: <the system's reason>" (a full disk, a file-size
// limit, a closed pipe).
std::string standardOutputFailure(const std::string& what, int error);

// Whether to show the progress line: unless `quiet`, and only when standard error is a terminal
// (redrawn in place with carriage returns, it has no place in a file or a pipe).
bool progressWanted(bool quiet);

// An engine's error text in the user's words: the engines' texts of a resource that ran out
// (memory, a thread that could not be started) say what ran out, and the reason is added when it
// reports a sound file that would not open: after "error opening file '<path>'" the system's
// refusal of the path or, when the system would open it, the sound-file library's. Other texts
// are returned unchanged (the structure engine gives the reason of an output that would not be
// made itself).
std::string explainError(const std::string& error);

}  // namespace analysis_host
