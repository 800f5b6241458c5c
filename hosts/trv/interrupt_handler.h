#pragma once

namespace trv_host {

// Handler of the interrupt signal (2) for the command-line host. The first interrupt only hands
// the signal to the engine (trv_internal::trv_abort), which raises its abort count: every thread
// part stops at its next pass boundary and the run ends with the output written so far, as
// complete files, and with status 130. A second interrupt ends the process at once, its outputs
// incomplete, with status 130 as well (never 0, which would report success); in pipe mode it
// first writes the exit block "<XpExit>\n130\n</XpExit>\n" to standard error. Only
// async-signal-safe work is done (atomics, write, _exit). Other signals are ignored.
void interruptHandler(int signal);

// Installs interruptHandler for the interrupt signal; `pipeMode` says whether the run writes the
// pipe-mode blocks. True on success.
bool installInterruptHandler(bool pipeMode);

}  // namespace trv_host
