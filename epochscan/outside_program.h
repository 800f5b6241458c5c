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

// How a program run by run_program shares epochscan's files and streams.
struct ProgramIo {
  // Descriptors the program gets open under the same numbers (the run's files without a name,
  // which it reads or writes as /dev/fd/N); every other descriptor of epochscan stays its own.
  std::vector<int> descriptors;
  // The program's progress lines (hv7's, as the engine's command line writes them among its
  // warnings and errors: "Initializing...", "Processing...", the CPU time, "Finished." or the
  // signal that stopped it) are epochscan's progress: true (a verbose run) puts them on the
  // standard output, false drops them.
  bool progress = false;
};

// run_program's result for a program that a signal (not one to epochscan) ended: this plus the
// signal's number.
constexpr int kEndedBySignal = 1000;

// Starts `path` with `args` (args[0] is the program's own name), waits for it and returns its
// exit status; kEndedBySignal + the signal's number when a signal (not one to epochscan) ended
// it; -1 when it cannot be started or does not end normally otherwise. The program ends with
// epochscan, however epochscan ends (a SIGKILL included: the system ends it then). What it
// writes on its standard error passes on to epochscan's, with the run's temporary files named as
// the user knows them, its progress lines as `io` says. A signal to epochscan meanwhile is passed
// on to the program (SIGTERM for SIGPIPE), which is waited for, and ends the run (Interrupted);
// from the signal on, nothing more the program writes is passed on: the run's own report says
// what is left of its files, which the program's account would not.
int run_program(const std::string& path, const std::vector<std::string>& args,
                const ProgramIo& io = {});

// The system's error (an errno value) of the last run_program that could not start its program,
// 0 when the last one started it.
int last_start_error();

// When the processes of the user are limited (RLIMIT_NPROC) and the last run_program could not
// start `program`, or it ran with fewer than `needed` more processes to spare: what ran out, in
// words that name the limit, the processes running and the system's reason. Empty otherwise.
std::string process_limit_text(const std::string& program, int needed);

}  // namespace epochscan

#endif  // EPOCHSCAN_OUTSIDE_PROGRAM_H
