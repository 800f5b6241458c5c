// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE once the reader of
// the standard output has gone): the handler only notes the signal, and the run stops at its next
// interrupt point, ending its helper program, removing what it wrote and leaving with status
// 128 + the signal's number. A second signal ends the process at once, after ending the helper
// program (helper_signal) and removing the run's held names. SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGSYS and SIGTRAP (unless the process was started ignoring or handling
// them) end the process at once as they do, after ending the helper program (with the same
// signal for the first three, which it handles, else with SIGTERM) and removing the run's held
// names. A file-size limit is met as a failed write, which the run reports
// (platform/file_size_signal.h).
#ifndef EPOCHSCAN_INTERRUPT_H
#define EPOCHSCAN_INTERRUPT_H

#include <signal.h>

namespace epochscan {

// Thrown at an interrupt point once a signal has come.
struct Interrupted {
  int signal;
};

// Installs the handlers for the run and ignores SIGXFSZ; the destructor puts back what was
// there.
class InterruptHandlers {
 public:
  InterruptHandlers();
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// Holds the ending signals back while it lives (in the calling thread), those that end the
// process at once too: a signal that comes meanwhile is handled when it goes. For the short
// stretches in which a file is made and its name held, or the outputs take their names, so that no
// signal comes between the two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask the thread had before, which it gets back.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// Holds the ending signals back for the rest of the process (in the calling thread): once a run's
// outcome is settled, a signal that comes is never handled.
void hold_ending_signals();

// The signal that came, 0 when none.
int pending_signal();

// The helper program that runs now (0: none), which a second signal ends too.
void note_helper(int pid);

// Throws Interrupted when a signal has come.
void interrupt_point();

// The signal the helper program gets when `signal` ends the run: SIGTERM for SIGPIPE (the helper
// writes to no pipe of the reader's) and for SIGQUIT (whose default would leave a core dump of
// it), else the signal itself.
int helper_signal(int signal);

// "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "SIGQUIT" or "a signal".
const char* signal_name(int signal);

}  // namespace epochscan

#endif  // EPOCHSCAN_INTERRUPT_H
