// Distinct streaming handles driven from four threads at once: each gets the output it gets
// alone, and the process-wide error text stays readable meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/api/stream/stream_api.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/watchdog.h"

namespace {

using namespace trv_2_99_115;

// Runs one mono stream from start to teardown on the calling thread, with no handle shared. Even
// variants pass samples through and odd ones resample; an engine that fails to start yields an
// empty vector.
std::vector<float> streamAlone(int variant, const std::vector<float>& input) {
  const api_test::Words words =
      variant % 2 == 0 ? api_test::passThroughWords(1) : api_test::resamplerWords(1);
  P_handle* engine = api_test::startEngine(words);
  if (engine == nullptr) return {};
  TRV_handleS* h = new TRV_handleS(engine, eKindTransform);
  std::vector<float> out;
  float chunk[4096];
  // Variants 0 to 3 use blocks of 100, 400, 700 and 1000 frames; at 700, the last of 20000 frames
  // arrive as a block of 400.
  const int block = 100 + 300 * variant;
  for (int done = 0; done < static_cast<int>(input.size()); done += block) {
    const int n = std::min(block, static_cast<int>(input.size()) - done);
    if (process(h, input.data() + done, n) < 0) break;
    for (int got; (got = getOutput(h, chunk, 4096)) > 0;) out.insert(out.end(), chunk, chunk + got);
    // A failing call on no handle sets the shared error text from every thread.
    EXPECT_EQ(trv_getOBufSize(nullptr), -1);
  }
  // Each positive result leaves output to drain before the next call; zero or an error ends the
  // loop.
  while (finish(h, 0) > 0) {
    for (int got; (got = getOutput(h, chunk, 4096)) > 0;) out.insert(out.end(), chunk, chunk + got);
  }
  deinit(h);
  return out;
}

TEST(StreamThreads, FourHandlesOnFourThreadsGetWhatTheyGetAlone) {
  api_test::loadMessages();
  const std::vector<float> input = api_test::sineFrames(20000, 1);
  std::vector<std::vector<float>> alone(4);
  for (int v = 0; v < 4; ++v) alone[v] = streamAlone(v, input);
  // Sized before the threads start, so each one writes only its own element and nothing
  // reallocates.
  std::vector<std::vector<float>> together(4);
  trv_test::runWithWatchdog(std::chrono::seconds(120), [&] {
    std::vector<std::thread> threads;
    for (int v = 0; v < 4; ++v) {
      // The index is captured by value because the loop changes it while threads run.
      threads.emplace_back([&, v] { together[v] = streamAlone(v, input); });
    }
    for (std::thread& t : threads) t.join();
  });
  for (int v = 0; v < 4; ++v) {
    // Two failed runs would both be empty and compare equal.
    EXPECT_FALSE(alone[v].empty()) << v;
    EXPECT_TRUE(together[v] == alone[v]) << v;
  }
  char text[128];
  EXPECT_EQ(trv_getErrorMessage(text, sizeof text), 1);
  EXPECT_STREQ(text, "trv_getOBufSize: the handle is null\n");
}

}  // namespace
