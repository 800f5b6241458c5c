#include "epochscan/interrupt.h"

#include <signal.h>

#include <atomic>

namespace epochscan {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_signal{0};
struct sigaction g_previous[3];

extern "C" void note_signal(int signal) {
  g_signal.store(signal);
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
  g_signal.store(0);
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, so the run sees the signal at once. The handler
  // gives way to the default action, so that a second signal ends the process.
  action.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

InterruptHandlers::~InterruptHandlers() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

int pending_signal() {
  return g_signal.load();
}

void interrupt_point() {
  if (const int signal = g_signal.load()) throw Interrupted{signal};
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace epochscan
