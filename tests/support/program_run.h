// Runs a program of the build the way a user's shell would, without a shell: an argument
// vector, standard input from /dev/null (or a pipe carrying given bytes), no signal blocked and
// Ctrl-C at its default. Used by the tests of the command-line programs.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int status = -1;        // exit status; -1 when the program did not start or did not exit normally
  std::string out;        // standard output (empty when it was not kept)
  std::string err;        // standard error
  long peakKb = 0;        // peak resident memory of the run
  bool timedOut = false;  // the run outlasted RunOptions::timeLimitMs and was killed
  bool overMemory = false;  // the run outgrew RunOptions::memoryLimitMb and was killed
};

struct RunOptions {
  bool keepOutput = true;  // capture standard output; otherwise it goes to /dev/null
  // Not empty: standard output goes to this file (made or emptied), as `program > file` sends it;
  // `out` then stays empty. A FIFO is opened as a shell opens it: the start waits for its reader.
  std::string outputFile;
  // Not empty: standard input is read from this file, as `program < file` reads it (a FIFO: the
  // start waits for its writer).
  std::string inputFile;
  // >= 0: one interruptSignal that many milliseconds after the start, and not before the program
  // has its own way with that signal (it catches or blocks it, as /proc tells): a run under a
  // sanitizer or on a busy machine may take longer than that to set up, and the signal would end
  // it before it is the program's.
  int interruptAfterMs = -1;
  std::string interruptOnErr;  // not empty: one interruptSignal once standard error holds this text
  // true: the first signal goes to the program and then to its process group (the program runs
  // in a group of its own), within microseconds, as GNU timeout sends it.
  bool interruptGroupToo = false;
  // The signal the two above send (SIGTERM, SIGHUP, SIGPIPE, ...); the program starts with it at
  // its default action.
  int interruptSignal = SIGINT;
  // >= 0 (with one of the two above): the signal again, that many milliseconds after the first.
  int secondInterruptAfterMs = -1;
  int secondInterruptSignal = 0;  // the second signal (0: interruptSignal again)
  // > 0: the program and every process it started are killed this many milliseconds after the
  // start (they run in a process group of their own), so that a hang ends the run.
  int timeLimitMs = -1;
  // > 0: the program is killed (with its process group, when it has one) once its resident
  // memory passes this many megabytes, so that runaway allocation ends the run. Resident memory
  // is watched rather than an address-space limit set, which would break sanitizer builds.
  long memoryLimitMb = -1;
  std::string workingDirectory;  // not empty: the folder the program starts in
  // Set (and `terminal` not): standard input is a pipe that carries these bytes and then ends,
  // as when a user pipes a file into the program (`cat file | program`); what the program
  // leaves unread is dropped when it closes its end.
  const std::string* pipedInput = nullptr;
  // true: standard input and standard error are a pseudo-terminal of their own, as when a user
  // runs the program in a terminal (nobody types on it). It is in raw mode, so what the program
  // writes there reaches `err` unchanged.
  bool terminal = false;
  // true: standard output is a pseudo-terminal of its own, in raw mode, as when a user runs the
  // program without redirecting it; what the program writes there reaches `out`.
  bool terminalOutput = false;
  // > 0: the program may write files of at most this many bytes (RLIMIT_FSIZE), with SIGXFSZ
  // ignored, so that a write past it fails with EFBIG as on a full disk, in the middle of a run.
  long fileSizeLimitBytes = -1;
  // With fileSizeLimitBytes: SIGXFSZ at its default action instead, as a shell's `ulimit -f`
  // leaves it, which ends a program that does not keep it from doing so.
  bool fileSizeSignal = false;
  // true: the program starts without a standard input, or a standard output (0<&-, 1>&- in a
  // shell); the output is then not kept.
  bool closedInput = false;
  bool closedOutput = false;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace test_support
