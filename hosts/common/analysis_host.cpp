#include "hosts/common/analysis_host.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace analysis_host {

namespace {

std::atomic<int> interrupts{0};

void onInterrupt(int) {
  if (interrupts.fetch_add(1) >= 1) _exit(3);
}

bool ended(int state) {
  return state == 1 || state == 3 || state == 4;
}

}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

int interruptCount() {
  return interrupts.load();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int state = calls.state();
  if (showProgress) {
    if (state == 1) std::fprintf(stderr, "\rprogress: 100%%");
    std::fprintf(stderr, "\n");
  }
  return state;
}

}  // namespace analysis_host
