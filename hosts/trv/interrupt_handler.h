#pragma once

namespace trv_host {

// Handler of the signals that end a command-line run: interrupt (2), terminate (15) and hang-up
// (1). Each is handed to the engine (trv_internal::trv_abort). The first raises its abort count:
// every thread part stops at its next pass boundary and the run ends with the output written so
// far, as complete files, and with status 128 + that signal's number (130, 143, 129); a run still
// setting up (an input or output FIFO waiting for its peer among others) ends with the same
// status and no output, the files under the outputs' names as they were. The first signal again
// within 0.2 s of it is the same request delivered twice (to the process and to its group, as GNU
// timeout sends it) and counts for nothing. A second one ends the process at once with status
// 128 + its number as well (never 0, which would report success): the outputs not yet complete
// are dropped with their temporaries, so the files under their names stay as they were, and a
// line on standard error names both signals and says so (unless every output was in place: the
// signal then changes nothing). In pipe mode that line is an error block, and the exit block
// "<XpExit>\n<status>\n</XpExit>\n" follows. Only async-signal-safe work is done (atomics,
// clock_gettime, write, unlink, _exit). Other signals are ignored here (installInterruptHandler
// gives the ones that end a program a handler of their own). The process runs the engine in
// command-line mode (initLibrary(true)).
void interruptHandler(int signal);

// Installs interruptHandler for the three signals; `pipeMode` says whether the run writes the
// pipe-mode blocks. A file-size limit is met as a failed write (platform/file_size_signal.h).
// SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1 and SIGUSR2, where the process did not start ignoring them,
// still end the process as they do, but first remove the temporaries of its outputs and let the
// renaming of a pair of files in progress complete (platform/held_names.h), so that no such
// signal leaves a named temporary or a pair of files that do not belong together. True on
// success.
bool installInterruptHandler(bool pipeMode);

// True once one of the three signals has come.
bool interruptReceived();

}  // namespace trv_host
