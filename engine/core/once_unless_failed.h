#pragma once

#include <atomic>
#include <mutex>

namespace trv_2_99_115 {

// A process-wide set-up that runs once and may fail: a set-up that throws is not counted, so the
// next call tries again. Concurrent callers wait for the set-up in progress. (std::call_once is
// not used for such set-ups: with a set-up that throws it can hang, as it does in the
// thread-sanitizer build.)
class OnceUnlessFailed {
 public:
  template <class SetUp>
  void run(SetUp&& setUp) {
    if (done_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_.load(std::memory_order_relaxed)) return;
    setUp();
    done_.store(true, std::memory_order_release);
  }

  bool done() const { return done_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> done_{false};
};

}  // namespace trv_2_99_115
