#pragma once

namespace trv_2_99_115 {

// Handler of the interrupt signal (2) for the command-line host. It only raises the abort count,
// so every thread part stops at its next pass boundary and the run ends with the output written
// so far. A second interrupt ends the process at once with status 0: in pipe mode it first
// writes the exit block "<XpExit>\n0\n</XpExit>\n" to standard error. Only async-signal-safe
// calls are made (an atomic increment, write, _exit). Other signals are ignored.
void interruptHandler(int signal);

// Installs interruptHandler for the interrupt signal. True on success.
bool installInterruptHandler();

}  // namespace trv_2_99_115
