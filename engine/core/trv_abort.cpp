#include <csignal>

#include "engine/core/abort_count.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "platform/held_names.h"

namespace trv_2_99_115 {

std::atomic<int> abortCount{0};
std::atomic<int> abortSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the abort count is raised in signal handlers");

namespace {

thread_local int behindOnThisThread = 0;

}  // namespace

int abortCountBehindNewEngine() {
  return outputCallbacks.exit == &cliExit ? 0 : abortCount.load();
}

std::function<bool()> abortCheckSince(int behind) {
  return [behind] { return abortRequestedSince(behind); };
}

AbortScope::AbortScope(int behind) : previous_(behindOnThisThread) {
  behindOnThisThread = behind;
}

AbortScope::~AbortScope() {
  behindOnThisThread = previous_;
}

bool abortRequested() {
  return abortRequestedSince(behindOnThisThread);
}

std::function<bool()> abortCheck() {
  return abortCheckSince(behindOnThisThread);
}

}  // namespace trv_2_99_115

namespace trv_internal {

void trv_abort(int signal) {
  using trv_2_99_115::abortCount;
  using trv_2_99_115::abortSignal;
  using trv_2_99_115::outputCallbacks;
  if (signal == SIGPIPE || signal == SIGQUIT || signal == SIGALRM || signal == SIGUSR1 ||
      signal == SIGUSR2) {
    // A signal that ends a command-line process as its default action does: the temporaries of
    // the outputs go first, and a renaming into place in progress completes.
    if (outputCallbacks.exit == &trv_2_99_115::cliExit) platform::endBySignal(signal);
    return;
  }
  if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) return;
  // The first signal is the one the count was 0 for, also when two arrive at once on two
  // threads: its name is noted before the count says a signal came.
  int none = 0;
  abortSignal.compare_exchange_strong(none, signal);
  if (abortCount.fetch_add(1) != 0) {
    // A command-line process ends at once, as a program the signal ended (128 + its number),
    // with nothing but async-signal-safe calls: the temporaries of its outputs are removed, so
    // that the names keep what they held. An output being renamed into place completes first
    // (the call then returns, and the process ends when the renaming is over).
    if (outputCallbacks.exit == &trv_2_99_115::cliExit) {
      platform::endAtOnce(128 + signal);
    } else if (outputCallbacks.exit != nullptr) {
      outputCallbacks.exit(0);
    }
  }
}

}  // namespace trv_internal
