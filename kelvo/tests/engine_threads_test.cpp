// The one shared state of the engine's vector algorithms, the logarithm's constant 1/ln 10, is
// set up on first use; first uses racing from several threads must all see it. Each test runs in
// a process of its own, so the calls below are the first ones. A watchdog fails the test
// instead of letting a deadlock hang it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_engine_node_builders.h"
#include "kelvo/kelvo_four_lane.h"
#include "kelvo/tests/engine_test_support.h"
#include "tests/support/watchdog.h"

namespace {

using trv_test::Watchdog;

TEST(EngineThreads, FirstLogarithmsFromEightThreads) {
  Watchdog watchdog(std::chrono::seconds(60));
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::uint32_t>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread owns its vectors; only the constant is shared.
      kelvo::KelvoVectorDC<float> x;
      x.resize(6);
      const float inputs[6] = {10.0f, 100.0f, 0.1f, 1.0f, 3.0f, 1e-30f};
      for (int i = 0; i < 6; ++i) x[i] = inputs[i];
      kelvo::KelvoVectorDC<float> y;
      y = kelvo::vec_fun::log10(x);
      for (int i = 0; i < y.size(); ++i) results[t].push_back(engine_test::fbits(y[i]));
      const kelvo::four_lane::float4 four =
          kelvo::four_lane::log10(kelvo::four_lane::float4{{10.0f, 3.0f, 1e-30f, 0.1f}});
      for (float v : four.lane) results[t].push_back(engine_test::fbits(v));
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(results[0].size(), 10u);
  EXPECT_EQ(results[0][0], engine_test::fbits(1.0f));
  EXPECT_EQ(results[0][1], engine_test::fbits(2.0f));
  EXPECT_EQ(results[0][2], engine_test::fbits(-1.0f));
  EXPECT_EQ(results[0][6], results[0][0]);
  EXPECT_EQ(results[0][7], results[0][4]);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]) << "thread " << t;
}

}  // namespace
