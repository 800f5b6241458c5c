// Finding and starting the outside programs of epochscan (hv7 and psola_create_dir.sh). They are
// started with an argument vector, never through a shell, so no path is ever parsed as
// shell text.
#ifndef EPOCHSCAN_OUTSIDE_PROGRAM_H
#define EPOCHSCAN_OUTSIDE_PROGRAM_H

#include <string>
#include <vector>

namespace epochscan {

// The program `name` in the directory of the running epochscan when it is executable there, else
// in the installation's helper folder (libexec/trv beside the program folder), else the first
// executable `name` in a directory of PATH; empty when none is found.
std::string find_program(const std::string& name);

// Starts `path` with `args` (args[0] is the program's own name), waits for it and returns its
// exit status; -1 when it cannot be started or does not end normally. What the program writes
// on its standard error passes on to epochscan's, with the run's temporary files named as the
// user knows them. A signal to epochscan meanwhile is passed on to the program, which is waited
// for, and ends the run (Interrupted).
int run_program(const std::string& path, const std::vector<std::string>& args);

}  // namespace epochscan

#endif  // EPOCHSCAN_OUTSIDE_PROGRAM_H
