#include "hosts/common/analysis_host.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

namespace analysis_host {

namespace {

std::atomic<int> interrupts{0};

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

// Waits up to `milliseconds` for a pending Ctrl-C and counts it; the second one ends the
// program at once.
void waitForInterrupt(long milliseconds) {
  const sigset_t set = interruptSet();
  timespec timeout{0, milliseconds * 1000000L};
  if (sigtimedwait(&set, nullptr, &timeout) == SIGINT) {
    if (interrupts.fetch_add(1) >= 1) _exit(3);
  }
}

bool ended(int state) {
  return state == 1 || state == 3 || state == 4;
}

}  // namespace

void installInterruptHandler() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int pollToEnd(const AnalysisCalls& calls, bool showProgress) {
  int shown = -1;
  bool canceled = false;
  for (;;) {
    if (interrupts.load() > 0 && !canceled) {
      calls.cancel();
      canceled = true;
    }
    if (ended(calls.state())) break;
    const int percent = static_cast<int>(std::floor(calls.position() * 100.0));
    if (showProgress && percent != shown && percent >= 0) {
      std::fprintf(stderr, "\rprogress: %3d%%", percent);
      std::fflush(stderr);
      shown = percent;
    }
    waitForInterrupt(50);
  }
  const int state = calls.state();
  if (showProgress) {
    if (state == 1) std::fprintf(stderr, "\rprogress: 100%%");
    std::fprintf(stderr, "\n");
  }
  return state;
}

}  // namespace analysis_host
