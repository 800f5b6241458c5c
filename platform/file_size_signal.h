// A write past the process's file-size limit (RLIMIT_FSIZE, as `ulimit -f` or `prlimit --fsize`
// set it) raises SIGXFSZ, whose default action ends the process at once, without a word and with
// its files as the signal found them. The programs ignore it instead: the write then fails with
// EFBIG ("File too large"), which they report as any failed write, naming the file, and the run
// ends as after a failure, its files safe.
#pragma once

#include <signal.h>

namespace platform {

// Ignores SIGXFSZ; `previous`, when given, receives the action it had.
void ignoreFileSizeSignal(struct sigaction* previous = nullptr);

}  // namespace platform
