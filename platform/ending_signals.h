// The signals that end a run as an interrupt does (SIGINT, SIGTERM, SIGHUP), named as the
// programs' messages name them, and how a program tells a second signal from the first one
// delivered twice.
#pragma once

#include <atomic>

namespace platform {

// "SIGINT", "SIGTERM" or "SIGHUP"; nullptr for any other signal.
const char* endingSignalName(int signal);

// What an ending signal that arrives is to the run.
enum class SignalArrival {
  kFirst,   // the first: the run stops with what it has
  kRepeat,  // the first signal again within kRepeatMicroseconds of it: the same request
  kSecond,  // any other: the run ends at once
};

// The same signal again within this time of the first is that signal delivered twice, not a
// second request: GNU timeout sends its signal to the process and then to its process group, so
// that one request arrives twice within microseconds.
constexpr long long kRepeatMicroseconds = 200000;

// The first ending signal of a process and when it came, in one word so that a signal taken on
// another thread at the same moment sees both or neither; zero before any.
class FirstSignal {
 public:
  // Notes `signal`, arriving now, and says what it is to the run. Lock-free and safe in a signal
  // handler (an atomic and the monotonic clock).
  SignalArrival arrive(int signal) noexcept;
  // The first signal noted; 0 before any.
  int signal() const noexcept;
  // Forgets the first signal, for a run that starts afresh in the same process.
  void reset() noexcept { arrival_.store(0); }

 private:
  // The microseconds of the monotonic clock above the low kSignalBits, the signal's number in
  // them.
  static constexpr int kSignalBits = 6;
  std::atomic<long long> arrival_{0};
  static_assert(std::atomic<long long>::is_always_lock_free, "used in signal handlers");
};

// Whether SIGINT, SIGTERM or SIGHUP has come and waits, blocked on the calling thread, to be
// taken: in a program that blocks them on every thread and takes them on a thread of its own
// (sigwait), a signal that came while that thread waits for its turn on a busy machine. A step
// that must not outlast a signal (putting a result in place) asks it on its own thread. Always
// false where the signals are not blocked (they are then handled as they come).
bool endingSignalPending() noexcept;

}  // namespace platform
