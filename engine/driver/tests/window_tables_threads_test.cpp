// Window tables requested by several threads at once: one caller builds each table, the others
// wait on its lock and then read the finished table; the two tables have independent locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/util/window_tables.h"
#include "engine/graph/tests/analysis_test_messages.h"
#include "engine/core/brkpoint.h"
#include "tests/support/watchdog.h"

namespace {

using namespace trv_2_99_115;

void setCurve(P_handle& h, BPTypeE type, double shortest, double longest) {
  BPF& curve = (*h.bpfSet.table)[type];
  curve.clear();
  curve.push_back({0.0, shortest});
  curve.push_back({1.0, longest});
}

TEST(WindowTableThreads, ConcurrentRequestsBuildEachTableOnce) {
  analysis_test::loadAnalysisTestMessages();
  trv_test::PrintCapture capture;
  trv_test::Watchdog watchdog(std::chrono::seconds(60));
  constexpr int kThreads = 8;
  for (int round = 0; round < 10; ++round) {
    P_handle h;
    setCurve(h, eWindowSize, 0.01, 0.1);
    setCurve(h, eWindowSize2, 0.005, 0.02);
    std::atomic<int> waiting{kThreads};
    // What each caller saw of its table when its call returned.
    std::vector<const SWindow*> seenTable(kThreads, nullptr);
    std::vector<int> seenLongest(kThreads, 0);
    std::vector<std::size_t> seenEntries(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const int index = t % 2;
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        Globals::initWindows(h, index, 44100.0);
        seenTable[t] = h.windows[index].data();
        seenLongest[t] = h.maxWindowSize[index];
        seenEntries[t] = h.windowSizes[index].size();
      });
    }
    for (std::thread& thread : threads) thread.join();

    ASSERT_TRUE(h.windowsReady[0]);
    ASSERT_TRUE(h.windowsReady[1]);
    for (int t = 0; t < kThreads; ++t) {
      const int index = t % 2;
      // Every caller found the one finished table: none was built twice or read half-built.
      EXPECT_EQ(seenTable[t], h.windows[index].data()) << t;
      EXPECT_EQ(seenLongest[t], index == 0 ? 4410 : 882) << t;
      EXPECT_EQ(seenEntries[t], 11u) << t;
    }
  }
}

}  // namespace
