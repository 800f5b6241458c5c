// The envelope processors of one engine handle set up on several threads at once: the handle's
// equal-loudness weights and level-scaling mode are built exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "tests/support/watchdog.h"

namespace {

using namespace trv_2_99_115;

// Each round needs a fresh handle, because the shared weights are built once per handle and a used
// one would leave nothing to race for. Construction stays on this thread; only setFftParams runs
// concurrently.
TEST(EnvelopeSetUpThreads, SharedWeightsAreBuiltOnce) {
  fft_test::loadFftTestMessages();
  trv_test::PrintCapture capture;
  for (int round = 0; round < 20; ++round) {
    auto handle = fft_test::makeHandle(1024, 44100.0);
    std::vector<std::unique_ptr<EnvelopeProcessor>> processors;
    for (int i = 0; i < 4; ++i) {
      processors.push_back(
          std::make_unique<EnvelopeProcessor>(handle.get(), handle->analysis[0], false, i, 0));
    }
    {
      // The scope covers starting and joining the threads, so a deadlock in the shared set-up
      // falls under the 60 second limit.
      trv_test::Watchdog watchdog(std::chrono::seconds(60));
      std::vector<std::thread> threads;
      for (auto& p : processors) {
        EnvelopeProcessor* ep = p.get();
        threads.emplace_back([ep] { ep->setFftParams(1024, 44100.0); });
      }
      for (std::thread& t : threads) t.join();
    }
    // The joins above order these plain reads after all the writes.
    EXPECT_EQ(handle->analysisShared.envScalingInitFlags.load(), 3);
    const std::vector<float>& w = handle->equalLoudness.binWeights;
    ASSERT_EQ(w.size(), 513u);
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-5);
    // Beyond the shared tables, every processor must also have built its own radiation component,
    // including those that found the weights ready.
    for (auto& p : processors) EXPECT_EQ(p->mRadiationAmp.mCont, 4);
  }
}

}  // namespace
