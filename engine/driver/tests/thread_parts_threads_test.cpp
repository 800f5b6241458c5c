// A module graph cut into thread parts and run on real threads: every frame crosses the
// junctions in order on every channel, a stop and an error travel along the chain of parts, and
// a failed thread start leaves no thread behind. Each test has a watchdog; the ThreadSanitizer
// build runs them too.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/part_patch.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/scheduler_fakes.h"
#include "engine/driver/tests/watchdog.h"
#include "engine/driver/thread_parts.h"

namespace {

using namespace trv_2_99_115;
using namespace std::chrono_literals;
using trv_test::CollectingSink;
using trv_test::connectedChain;
using trv_test::CountingSource;
using trv_test::PassModule;
using trv_test::runWithWatchdog;

// Per channel: source -> connector -> pass -> connector -> sink, i.e. three parts.
struct ThreePartGraph {
  ThreePartGraph(int channels, int frames, int failAt = -1) : handle(new P_handle) {
    handle->numChannels = channels;
    for (int j = 0; j < channels; ++j) {
      sinks.push_back(new CollectingSink(j, j == channels - 1 ? failAt : -1));
      handle->patches.push_back(connectedChain(
          {new CountingSource(j, frames), new_thread_connect(handle.get(), j, 0), new PassModule(j),
           new_thread_connect(handle.get(), j, 0), sinks.back()}));
    }
    handle->prepareThreads();
  }
  bool anyWorkerRunning() const {
    for (const PartPatch& part : handle->parts) {
      if (part.threadRunning()) return true;
    }
    return false;
  }
  std::unique_ptr<P_handle> handle;
  std::vector<CollectingSink*> sinks;  // owned by the patches
};

std::vector<float> expectedFrames(int channel, int frames) {
  std::vector<float> values;
  for (int i = 0; i < frames; ++i) values.push_back(static_cast<float>(1000 * channel + i));
  return values;
}

TEST(ThreadPartsThreads, EveryFrameCrossesTheJunctionsInOrderRunAfterRun) {
  runWithWatchdog(120s, [] {
    constexpr int kRuns = 1000;
    for (int run = 0; run < kRuns; ++run) {
      const int channels = 1 + run % 2;
      const int frames = run % 7;
      ThreePartGraph graph(channels, frames);
      ASSERT_EQ(graph.handle->parts.size(), 3u);
      startThreadParts(*graph.handle);
      PartPatch& part0 = graph.handle->parts[0];
      ASSERT_EQ(part0.run(-1).result, -1) << "run " << run;
      ASSERT_FALSE(graph.anyWorkerRunning());
      for (int j = 0; j < channels; ++j) {
        ASSERT_EQ(graph.sinks[j]->received, expectedFrames(j, frames))
            << "run " << run << " channel " << j;
      }
      ASSERT_FALSE(graph.handle->stopRequest.load());
    }
  });
}

// Passes on the frames of its input whose number `passes` accepts and returns 1 (nothing to pass
// on in this pass) for the others, as a synthesis that leaves out frames around an attack does:
// the channels then pass different numbers of frames through the junction after it.
class PacedPass : public trv_2_99_115::Module {
 public:
  PacedPass(int channel, std::function<bool(int)> passes)
      : Module(nullptr, 2, channel, 0), passes_(std::move(passes)) {
    mName = "paced pass";
    mSex = eBi;
    mOutput = new DataFrame(4, 0x200, false);
    mOutput->mWriter = this;
  }
  int run(bool) override {
    mOutput->fhead.eof = mInput->fhead.eof;
    if (mInput->fhead.eof) return -1;
    if (!passes_(seen_++)) return 1;
    mOutput->mBD[0] = mInput->mBD[0];
    return 0;
  }

 private:
  std::function<bool(int)> passes_;
  int seen_ = 0;
};

TEST(ThreadPartsThreads, ChannelsThatPassDifferentNumbersOfFramesThroughAJunctionEnd) {
  // Per channel: source -> connector -> paced pass -> connector -> sink. The middle part walks
  // the channels in step, one input frame each per pass, but passes fewer frames on in some
  // channels; the last part reads the channels in step, one frame each per pass, so that the
  // queue of a channel that passes more frames fills while the reader waits at another's.
  struct Row {
    const char* what;
    std::vector<std::function<bool(int)>> paces;
  };
  const auto all = [](int) { return true; };
  const std::vector<Row> rows = {
      // Apart by 10 frames, less than a queue holds: the reader waits at a queue that holds frames.
      {"a few frames left out in channel 0", {[](int i) { return i < 40 || i >= 50; }, all}},
      {"a few frames left out in channel 1", {all, [](int i) { return i < 40 || i >= 50; }}},
      // Apart by more than a queue holds.
      {"a frame left out every 3 in channel 0", {[](int i) { return i % 3 != 2; }, all}},
      {"a burst of 60 left out in channel 1", {all, [](int i) { return i < 100 || i >= 160; }}},
      {"three channels apart both ways",
       {[](int i) { return i % 5 != 0; }, all, [](int i) { return i % 2 == 0 || i > 300; }}},
  };
  runWithWatchdog(120s, [&] {
    constexpr int kFrames = 400;
    for (const Row& row : rows) {
      for (int run = 0; run < 20; ++run) {
        auto handle = std::make_unique<P_handle>();
        const int channels = static_cast<int>(row.paces.size());
        handle->numChannels = channels;
        std::vector<CollectingSink*> sinks;
        std::vector<ThreadConnect*> last;
        for (int j = 0; j < channels; ++j) {
          sinks.push_back(new CollectingSink(j));
          last.push_back(new_thread_connect(handle.get(), j, 0));
          handle->patches.push_back(connectedChain(
              {new CountingSource(j, kFrames), new_thread_connect(handle.get(), j, 0),
               new PacedPass(j, row.paces[j]), last.back(), sinks.back()}));
        }
        handle->prepareThreads();
        startThreadParts(*handle);
        ASSERT_EQ(handle->parts[0].run(-1).result, -1) << row.what;
        std::vector<int> counts;
        for (int j = 0; j < channels; ++j) {
          std::vector<float> expected;
          for (int i = 0; i < kFrames; ++i) {
            if (row.paces[j](i)) expected.push_back(static_cast<float>(1000 * j + i));
          }
          ASSERT_EQ(sinks[j]->received, expected) << row.what << ", channel " << j;
          counts.push_back(static_cast<int>(expected.size()));
        }
        // A queue grows only as far as the channels' frame counts part.
        const int apart = *std::max_element(counts.begin(), counts.end()) -
                          *std::min_element(counts.begin(), counts.end());
        for (int j = 0; j < channels; ++j) {
          EXPECT_LE(last[j]->capacity(), ThreadConnect::kQueueDepth + apart + 1)
              << row.what << ", channel " << j;
        }
      }
    }
  });
}

TEST(ThreadPartsThreads, StopRequestTravelsDownTheChainOfParts) {
  runWithWatchdog(60s, [] {
    for (int run = 0; run < 50; ++run) {
      ThreePartGraph graph(2, /*frames=*/-1);
      startThreadParts(*graph.handle);
      std::thread stopper([&graph] {
        std::this_thread::sleep_for(1ms);
        graph.handle->stopRequest.store(true);
      });
      PartPatch& part0 = graph.handle->parts[0];
      const int result = part0.run(-1).result;
      stopper.join();
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(graph.anyWorkerRunning());
      // Whatever arrived arrived in order, without a gap.
      for (int j = 0; j < 2; ++j) {
        const std::vector<float>& got = graph.sinks[j]->received;
        EXPECT_EQ(got, expectedFrames(j, static_cast<int>(got.size())));
      }
    }
  });
}

TEST(ThreadPartsThreads, ErrorOfTheLastPartReachesPartZero) {
  runWithWatchdog(60s, [] {
    for (int run = 0; run < 50; ++run) {
      ThreePartGraph graph(2, /*frames=*/-1, /*failAt=*/run % 5);
      startThreadParts(*graph.handle);
      PartPatch& part0 = graph.handle->parts[0];
      try {
        part0.run(-1);
        ADD_FAILURE() << "no error from part 0";
      } catch (const TRVError& error) {
        EXPECT_EQ(error.getType(), eUnspecified);
        EXPECT_EQ(std::string(error.what()), "sink failed");
      }
      EXPECT_TRUE(graph.handle->stopRequest.load());
      EXPECT_FALSE(graph.anyWorkerRunning());
      EXPECT_EQ(graph.handle->parts[2].error, nullptr);  // handed over towards part 0
    }
  });
}

TEST(ThreadPartsThreads, HandleDestroyedWithoutRunningPartZeroReleasesItsWaitingWorkers) {
  // The workers wait at their junctions for a part 0 that never runs; the teardown must wake
  // them there, not only at a pass boundary, and join them before freeing the graph.
  runWithWatchdog(60s, [] {
    for (int run = 0; run < 20; ++run) {
      ThreePartGraph graph(2, /*frames=*/-1);
      startThreadParts(*graph.handle);
      if (run % 2 == 1) std::this_thread::sleep_for(1ms);
      graph.handle.reset();
    }
  });
}

// Creates threads until the `failing`-th creation, which fails.
template <int failing>
int createUntil(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                void* argument) {
  static thread_local int calls = 0;
  if (argument == nullptr) {
    calls = 0;
    return 0;
  }
  if (++calls == failing) return 11;
  return pthread_create(thread, attributes, entry, argument);
}

TEST(ThreadPartsThreads, FailedThreadStartReleasesAndJoinsThePartsAlreadyStarted) {
  runWithWatchdog(60s, [] {
    for (int run = 0; run < 20; ++run) {
      ThreePartGraph graph(2, /*frames=*/-1);
      createUntil<2>(nullptr, nullptr, nullptr, nullptr);  // reset the count
      try {
        startThreadParts(*graph.handle, &createUntil<2>);
        ADD_FAILURE() << "no error";
      } catch (const OutOfMemory& error) {
        EXPECT_NE(std::string(error.what()).find("trv:threadcreationfailed"), std::string::npos)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find("internal error"), std::string::npos);
        EXPECT_EQ(error.getCode(), -1);
      }
      EXPECT_TRUE(graph.handle->parts[1].started.load());
      EXPECT_FALSE(graph.handle->parts[2].started.load());
      EXPECT_FALSE(graph.anyWorkerRunning());
    }
  });
}

}  // namespace
