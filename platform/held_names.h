// Names of files and folders that a process makes for a run in progress and removes itself when
// the run ends (temporaries, a folder of its own). A signal that ends the process at once, with
// no time for that, removes them first through removeHeldNames(), which a signal handler may
// call: it only reads fixed slots and calls unlink and rmdir.
#pragma once

#include <string>

namespace platform {

class HeldName {
 public:
  // A name longer than a slot holds, or one beyond the slots there are, is not held: it is then
  // only removed by its owner, as before.
  explicit HeldName(const std::string& path, bool folder = false);
  // Stops holding the name (the owner has removed it or given it to the user); removes nothing.
  ~HeldName();
  HeldName(const HeldName&) = delete;
  HeldName& operator=(const HeldName&) = delete;

 private:
  int slot_ = -1;
};

// Removes every file held, then every folder held that is empty by then. Safe in a signal
// handler.
void removeHeldNames() noexcept;

// The steps that put complete files in place of the user's names (the renames of an output, or
// of a pair of files that belong together) run inside a HeldCommit. An end at once that comes
// meanwhile waits until the last of them is over, so that it never stops a pair half-renamed.
// Commits may nest and run on several threads.
class HeldCommit {
 public:
  HeldCommit();
  // Leaves the commit; when an end at once came meanwhile and no commit is left, it happens now.
  ~HeldCommit();
  HeldCommit(const HeldCommit&) = delete;
  HeldCommit& operator=(const HeldCommit&) = delete;
};

// Ends the process at once with `status` (_exit), as a repeated ending signal asks, after
// removing every held name; while a HeldCommit is alive on any thread, the end is left to the
// last commit to finish and the call returns. Safe in a signal handler.
void endAtOnce(int status) noexcept;

// The run's outputs are complete and in place: its outcome is settled. An end at once asked for
// from now on (endAtOnce) changes nothing and returns: nothing is left to drop, and the process
// ends by itself within moments with the status it has. Safe in a signal handler.
void settleOutcome() noexcept;

// Whether settleOutcome() was called. Safe in a signal handler.
bool outcomeSettled() noexcept;

// The same for a signal whose default action ends the process (SIGPIPE, SIGQUIT, ...): the end
// raises `signal` again at its default action, so that the process ends as that signal ends it.
// Safe in a signal handler.
void endBySignal(int signal) noexcept;

}  // namespace platform
