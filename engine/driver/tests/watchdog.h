#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <thread>

namespace trv_test {

// Runs `body` on a thread of its own and waits for it at most `limit`; a body still running then
// ends the test program, so a deadlock fails the test instead of hanging it. An exception of
// the body is rethrown here.
inline void runWithWatchdog(std::chrono::seconds limit, const std::function<void()>& body) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread worker([&] {
    try {
      body();
      finished.set_value();
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: the test did not finish within %lld s\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  worker.join();
  done.get();
}

}  // namespace trv_test
