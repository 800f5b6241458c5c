#pragma once

#include <atomic>
#include <functional>

#include "engine/public/trv_library.h"

namespace trv_2_99_115 {

// Interrupts received by the process: raised by trv_internal::trv_abort and by the interrupt
// handler, never lowered. An engine notes the count it was made after (abortCountBehindNewEngine)
// and stops once the count has risen beyond it: the run loop of every thread part polls it at
// pass boundaries. Lock-free, so a signal handler may raise it.
extern std::atomic<int> abortCount;

// The signal that raised the abort count first (SIGINT, SIGTERM or SIGHUP); 0 before any.
extern std::atomic<int> abortSignal;

// The count an engine made now leaves behind it. In a command-line process 0: its one run stops
// for a signal that came while it was set up as well. In a library process the count so far:
// an interrupt stops the engines that exist when it comes, and an engine a host makes after it
// runs (a plug-in renders again after a Ctrl-C).
int abortCountBehindNewEngine();

// True once an interrupt came beyond the count `behind` an engine was made after.
inline bool abortRequestedSince(int behind) {
  return abortCount.load() > behind;
}

// The same as a check that another thread may ask later (a relay, a wait), `behind` kept by
// value.
std::function<bool()> abortCheckSince(int behind);

// While an engine is set up on a thread, the waits and long computations of the set-up that
// hold no handle (a sound file or a parameter file opened, the resampler's kernels computed) ask
// abortRequested() on that thread: the scope names the count behind that engine for the time
// it lives. Outside any scope the count behind is 0.
class AbortScope {
 public:
  explicit AbortScope(int behind);
  ~AbortScope();
  AbortScope(const AbortScope&) = delete;
  AbortScope& operator=(const AbortScope&) = delete;

 private:
  int previous_;
};

// True once an interrupt came that the engine being set up on this thread (see AbortScope) stops
// for; outside a set-up, once any interrupt came.
bool abortRequested();

// abortRequested() as a check that another thread may ask, for the engine being set up now.
std::function<bool()> abortCheck();

}  // namespace trv_2_99_115
