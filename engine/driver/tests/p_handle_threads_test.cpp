// Teardown of an engine handle whose worker thread still runs: the stop is requested and the
// worker joined before any module or record is freed. Run under ThreadSanitizer too; each test
// has a watchdog so that a missed stop fails instead of hanging.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/tests/handle_teardown_fakes.h"
#include "engine/driver/tests/watchdog.h"

namespace {

using namespace trv_2_99_115;
using namespace std::chrono_literals;
using trv_test::LoggingModule;
using trv_test::makePatch;
using trv_test::runWithWatchdog;
using trv_test::TeardownLog;

// A worker that, like a thread part, keeps working until the handle's stop flag is set.
struct Worker {
  P_handle* handle;
  std::atomic<bool> finished{false};
  std::atomic<bool> running{false};
};

void* workUntilStopped(void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  worker->running = true;
  while (!worker->handle->stopRequest.load()) std::this_thread::sleep_for(1ms);
  // Give a teardown that does not wait a chance to free what the worker still uses.
  std::this_thread::sleep_for(20ms);
  worker->finished = true;
  return nullptr;
}

void* finishAtOnce(void* argument) {
  static_cast<Worker*>(argument)->finished = true;
  return nullptr;
}

// Starts `entry` as the worker thread of part 1 of the handle.
void startPart1(P_handle& handle, Worker& worker, void* (*entry)(void*)) {
  handle.graphRelease = &releaseHandleGraph;  // as the driver leaves it with the parts it cuts
  handle.parts.resize(2);
  handle.parts[0].index = 0;
  handle.parts[0].started = true;
  handle.parts[1].index = 1;
  ASSERT_EQ(pthread_create(&handle.parts[1].thread, nullptr, entry, &worker), 0);
  handle.parts[1].started = true;
}

// A module that records whether the worker had finished when the module was deleted.
class WatchingModule : public LoggingModule {
 public:
  WatchingModule(TeardownLog& log, P_handle* owner, const Worker& worker)
      : LoggingModule(log, "module", owner), log_(log), worker_(worker) {}
  ~WatchingModule() override { log_.add(worker_.finished ? "worker finished" : "worker running"); }

 private:
  TeardownLog& log_;
  const Worker& worker_;
};

TEST(HandleTeardownThreads, RunningWorkerIsStoppedAndJoinedBeforeAnythingIsFreed) {
  runWithWatchdog(30s, [] {
    for (bool releaseFirst : {true, false}) {
      TeardownLog log;
      auto handle = std::make_unique<P_handle>();
      Worker worker{handle.get()};
      startPart1(*handle, worker, workUntilStopped);
      while (!worker.running) std::this_thread::sleep_for(1ms);
      handle->patches.push_back(makePatch({new WatchingModule(log, handle.get(), worker)}));

      if (releaseFirst) handle->releasePatches();
      handle.reset();
      EXPECT_EQ(log.count("worker finished"), 1u) << releaseFirst;
      EXPECT_EQ(log.count("worker running"), 0u) << releaseFirst;
      // The stop was needed to end the worker, and the modules saw it.
      EXPECT_EQ(log.count("module saw stop"), 1u) << releaseFirst;
    }
  });
}

TEST(HandleTeardownThreads, AJoinedWorkerIsNeitherJoinedAgainNorStopped) {
  runWithWatchdog(30s, [] {
    TeardownLog log;
    auto handle = std::make_unique<P_handle>();
    Worker worker{handle.get()};
    startPart1(*handle, worker, finishAtOnce);
    EXPECT_TRUE(handle->parts[1].threadRunning());
    // The end sequence of part 0 joins part 1 ...
    EXPECT_TRUE(handle->parts[1].joinThread());
    EXPECT_FALSE(handle->parts[1].threadRunning());
    // ... so neither a later join nor the teardown joins it again, and no stop is raised.
    EXPECT_FALSE(handle->parts[1].joinThread());
    EXPECT_FALSE(handle->parts[0].joinThread());
    handle->patches.push_back(makePatch({new WatchingModule(log, handle.get(), worker)}));
    handle->releasePatches();
    EXPECT_FALSE(handle->stopRequest.load());
    handle.reset();
    EXPECT_EQ(log.count("worker finished"), 1u);
    EXPECT_EQ(log.count("module saw stop"), 0u);
  });
}

}  // namespace
