#include "platform/ending_signals.h"

#include <signal.h>
#include <time.h>

#include <csignal>

namespace platform {

const char* endingSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return nullptr;
  }
}

SignalArrival FirstSignal::arrive(int signal) noexcept {
  timespec clock{};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  const long long now = static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_nsec / 1000;
  const long long mask = (1LL << kSignalBits) - 1;
  long long first = 0;
  if (arrival_.compare_exchange_strong(first, (now << kSignalBits) | (signal & mask))) {
    return SignalArrival::kFirst;
  }
  const bool same = (first & mask) == (signal & mask);
  return same && now - (first >> kSignalBits) < kRepeatMicroseconds ? SignalArrival::kRepeat
                                                                    : SignalArrival::kSecond;
}

int FirstSignal::signal() const noexcept {
  return static_cast<int>(arrival_.load() & ((1LL << kSignalBits) - 1));
}

bool endingSignalPending() noexcept {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

}  // namespace platform
