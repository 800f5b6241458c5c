// The thread connector between running threads: the writer runs ahead by up to a queue of
// frames, which move through the junction without being copied while the upstream module goes
// on in a copy of the frame it wrote; the reader waits for frames,
// end of data crosses the junction as data after the frames queued before it, a stop ends a
// wait, and a chain cut into three parts delivers every frame in order. Each test runs under a
// watchdog, so a lost wake-up fails instead of hanging; the ThreadSanitizer build runs these
// tests too.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/graph/connexion.h"
#include "engine/graph/patch.h"
#include "engine/graph/tests/graph_test_support.h"
#include "engine/graph/thread_connect.h"
#include "engine/graph/void_module.h"

namespace {

using namespace trv_2_99_115;
using namespace std::chrono_literals;
using graph_test::runWithWatchdog;
using graph_test::TestModule;

constexpr auto kWatchdog = 30s;

// Waits until `ready` holds, testing it under the connector's mutex.
void waitUntil(ThreadConnect& c, const std::function<bool()>& ready) {
  for (;;) {
    pthread_mutex_lock(c.mutex());
    const bool done = ready();
    pthread_mutex_unlock(c.mutex());
    if (done) return;
    std::this_thread::sleep_for(1ms);
  }
}

// upstream -> connector -> downstream, held by a patch, the connector a live junction.
struct Junction {
  Junction() {
    upstream = new TestModule("upstream", eMale);
    upstream->makeOutput(8, 0x200);
    patch.reset(new_patch(upstream));
    connector = new_thread_connect(nullptr, 0, 0);
    patch->push(connector);
    downstream = new TestModule("downstream");
    patch->push(downstream);
    connector->startThreading();
  }
  std::unique_ptr<Patch> patch;
  TestModule* upstream;
  ThreadConnect* connector;
  TestModule* downstream;
};

TEST(ThreadConnectThreads, WriterRunsAheadUntilTheQueueIsFullAndTheReaderTakesFramesInOrder) {
  runWithWatchdog(kWatchdog, [] {
    Junction j;
    ThreadConnect& c = *j.connector;
    constexpr int kDepth = ThreadConnect::kQueueDepth;
    // The frames the upstream module wrote, in order: each one is queued as it is and the
    // upstream module gets a free frame to write the next one into.
    std::vector<DataFrame*> written;
    const auto produce = [&](int k) {
      DataFrame* frame = j.upstream->mOutput;
      frame->mBD[0] = float(k);
      frame->fhead.inSegEndTime = k;
      frame->fhead.vSegEndTime = k + 0.5;
      frame->fhead.origTimes.resize(1);
      frame->fhead.origTimes[0] = k;
      written.push_back(frame);
    };
    // The writer queues a full queue's worth without meeting the reader.
    for (int k = 0; k < kDepth; ++k) {
      produce(k);
      EXPECT_EQ(c.run(true), 0) << k;
      DataFrame* next = j.upstream->mOutput;
      EXPECT_NE(next, written.back()) << k;
      EXPECT_EQ(c.mInput, next) << k;
      EXPECT_EQ(next->mWriter, j.upstream) << k;
      EXPECT_EQ(next->mReaders, std::vector<Module*>{&c}) << k;
      // The free frame is a copy of the frame just written, whatever older frame it held: the
      // data, the header and the time bookkeeping, in its own storage.
      EXPECT_EQ(next->mBD[0], float(k)) << k;
      EXPECT_NE(next->mBD.data(), written.back()->mBD.data()) << k;
      EXPECT_EQ(next->fhead.inSegEndTime, k) << k;
      EXPECT_EQ(next->fhead.vSegEndTime, k + 0.5) << k;
      ASSERT_EQ(next->fhead.origTimes.size(), 1) << k;
      EXPECT_EQ(next->fhead.origTimes[0], k) << k;
    }
    EXPECT_EQ(c.mWriterCount, kDepth);
    EXPECT_EQ(c.mReaderCount, 0);
    // The next frame waits for a free frame, which the reader gives back by taking frames; the
    // writer is woken once half the queue is free.
    produce(kDepth);
    int writerResult = 99;
    std::thread writer([&] { writerResult = c.run(true); });
    waitUntil(c, [&] { return c.mWriterWaiting; });
    for (int k = 0; k <= kDepth; ++k) {
      EXPECT_EQ(c.run(false), 0) << k;
      // The downstream module reads the very frame the upstream module wrote: nothing copied.
      EXPECT_EQ(c.mOutput, written[k]) << k;
      EXPECT_EQ(j.downstream->mInput, written[k]) << k;
      EXPECT_EQ(written[k]->mWriter, &c) << k;
      EXPECT_EQ(written[k]->mReaders, std::vector<Module*>{j.downstream}) << k;
      EXPECT_EQ(written[k]->mBD[0], float(k)) << k;
      EXPECT_EQ(written[k]->fhead.inSegEndTime, k) << k;
      if (k == kDepth / 2 - 1) writer.join();
    }
    EXPECT_EQ(writerResult, 0);
    EXPECT_EQ(c.mWriterCount, c.mReaderCount);
  });
}

TEST(ThreadConnectThreads, ReaderWaitsForTheWriter) {
  runWithWatchdog(kWatchdog, [] {
    Junction j;
    ThreadConnect& c = *j.connector;
    DataFrame* first = j.upstream->mOutput;
    first->mBD[0] = 5.0f;
    int readerResult = 99;
    std::thread reader([&] { readerResult = c.run(false); });
    waitUntil(c, [&] { return c.mReaderWaiting; });
    EXPECT_EQ(c.mWriterCount, 0);
    // One frame stays below the wake-up mark; the end of data wakes the reader in any case.
    EXPECT_EQ(c.run(true), 0);
    j.upstream->mOutput->fhead.eof = true;
    EXPECT_EQ(c.run(true), -1);
    reader.join();
    EXPECT_EQ(readerResult, 0);
    EXPECT_EQ(j.downstream->mInput, first);
    EXPECT_EQ(first->mBD[0], 5.0f);
    EXPECT_EQ(c.run(false), -1);
    EXPECT_TRUE(c.mOutput->fhead.eof);
  });
}

TEST(ThreadConnectThreads, EndOfDataCrossesTheJunctionToBothSides) {
  runWithWatchdog(kWatchdog, [] {
    for (bool writerFirst : {true, false}) {
      Junction j;
      ThreadConnect& c = *j.connector;
      DataFrame* produced = j.upstream->mOutput;
      produced->fhead.eof = true;
      int early = 99;
      int late = 99;
      std::thread first([&] { early = c.run(writerFirst); });
      if (writerFirst) {
        first.join();
      } else {
        waitUntil(c, [&] { return c.mReaderWaiting; });
      }
      late = c.run(!writerFirst);
      if (!writerFirst) first.join();
      EXPECT_EQ(early, -1) << writerFirst;
      EXPECT_EQ(late, -1) << writerFirst;
      EXPECT_EQ(c.mOutput, produced) << writerFirst;
      EXPECT_EQ(j.downstream->mInput, produced) << writerFirst;
      EXPECT_TRUE(produced->fhead.eof) << writerFirst;
    }
  });
}

TEST(ThreadConnectThreads, AStopEndsTheWaitOfEitherSide) {
  runWithWatchdog(kWatchdog, [] {
    // The reader waits; the upstream part stops and marks the end of data.
    {
      Junction j;
      ThreadConnect& c = *j.connector;
      DataFrame* out = c.mOutput;
      int result = 99;
      std::thread reader([&] { result = c.run(false); });
      waitUntil(c, [&] { return c.mReaderWaiting; });
      c.stopThreading(true);
      reader.join();
      EXPECT_EQ(result, -1);
      EXPECT_EQ(c.mOutput, out);
      EXPECT_TRUE(out->fhead.eof);
      EXPECT_FALSE(c.isThreaded());
      EXPECT_EQ(c.mReaderCount + c.mWriterCount, 0);
    }
    // The upstream part stops with frames still queued: the reader takes them, then the end.
    {
      Junction j;
      ThreadConnect& c = *j.connector;
      for (int k = 0; k < 3; ++k) {
        j.upstream->mOutput->mBD[0] = float(k + 1);
        EXPECT_EQ(c.run(true), 0);
        EXPECT_EQ(j.upstream->mOutput->fhead.eof, false);
      }
      c.stopThreading(true);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.run(false), 0) << k;
        EXPECT_EQ(c.mOutput->mBD[0], float(k + 1)) << k;
      }
      EXPECT_EQ(c.run(false), -1);
      EXPECT_TRUE(c.mOutput->fhead.eof);
    }
    // The writer waits on a full queue; the downstream part stops. The writer returns what it
    // noted, keeps its frame, and the queued frames become free frames again.
    {
      Junction j;
      ThreadConnect& c = *j.connector;
      for (int k = 0; k < ThreadConnect::kQueueDepth; ++k) EXPECT_EQ(c.run(true), 0);
      DataFrame* in = c.mInput;
      int result = 99;
      std::thread writer([&] { result = c.run(true); });
      waitUntil(c, [&] { return c.mWriterWaiting; });
      c.stopThreading(false);
      writer.join();
      EXPECT_EQ(result, 0);
      EXPECT_EQ(c.mInput, in);
      EXPECT_EQ(j.upstream->mOutput, in);
      EXPECT_EQ(c.mReaderCount + c.mWriterCount, 0);
      // A single-thread hand-over follows.
      in->mBD[0] = 7.0f;
      EXPECT_EQ(c.run(true), 0);
      EXPECT_EQ(c.mOutput, in);
      EXPECT_EQ(j.downstream->mInput, in);
    }
  });
}

// source -> connector 1 -> pass-through -> connector 2 -> sink, each part on a thread of its own,
// stepped as the run loop steps its parts, with the stop steps at the end of each part.
TEST(ThreadConnectThreads, AChainCutIntoThreePartsDeliversEveryFrameInOrder) {
  runWithWatchdog(kWatchdog, [] {
    constexpr int kFrames = 400;
    auto* source = new TestModule("source", eMale);
    source->makeOutput(16, 0x200);
    int produced = 0;
    std::vector<const DataFrame*> written;
    source->step = [&](bool) {
      DataFrame& out = *source->mOutput;
      if (produced == kFrames) {
        out.fhead.eof = true;
        return -1;
      }
      out.mBD[0] = float(produced);
      out.fhead.inSegEndTime = produced;
      out.fhead.origTimes.resize(1);
      out.fhead.origTimes[0] = produced;
      written.push_back(&out);
      ++produced;
      return 0;
    };
    std::unique_ptr<Patch> patch(new_patch(source));
    ThreadConnect* first = new_thread_connect(nullptr, 0, 0);
    patch->push(first);
    auto* pass = new VoidModule(nullptr, 0, 0, 0);
    patch->push(pass);
    ThreadConnect* second = new_thread_connect(nullptr, 0, 0);
    patch->push(second);
    auto* sink = new TestModule("sink", eFemale);
    std::vector<float> received;
    std::vector<double> times;
    sink->step = [&](bool) {
      const DataFrame& in = *sink->mInput;
      if (in.fhead.eof) return -1;
      received.push_back(in.mBD[0]);
      times.push_back(in.fhead.inSegEndTime);
      return 0;
    };
    patch->push(sink);
    first->startThreading();
    second->startThreading();

    // Runs passes over `modules` until the last module of a pass returns -1.
    const auto runPart = [](const std::vector<std::pair<Module*, bool>>& modules) {
      for (;;) {
        int last = 0;
        for (const auto& [module, argument] : modules) last = module->run(argument);
        if (last == -1) return;
      }
    };
    std::thread partA([&] {
      runPart({{source, true}, {first, true}});
      first->stopThreading(true);
    });
    std::thread partB([&] {
      runPart({{first, false}, {pass, true}, {second, true}});
      second->stopThreading(true);
      first->stopThreading(false);
    });
    std::thread partC([&] {
      runPart({{second, false}, {sink, true}});
      second->stopThreading(false);
    });
    partA.join();
    partB.join();
    partC.join();

    ASSERT_EQ(received.size(), std::size_t{kFrames});
    for (int k = 0; k < kFrames; ++k) {
      EXPECT_EQ(received[k], float(k)) << k;
      EXPECT_EQ(times[k], k) << k;
    }
    // The frames moved through the junctions: the source wrote into frames the first junction
    // gave back, never more of them than the queue and the frames in use hold.
    ASSERT_EQ(written.size(), std::size_t{kFrames});
    const std::set<const DataFrame*> distinct(written.begin(), written.end());
    EXPECT_GT(distinct.size(), 1u);
    EXPECT_LE(distinct.size(), std::size_t{ThreadConnect::kQueueDepth + 2});
    // Every frame is the output of exactly one module; the release deletes each once.
    std::set<const DataFrame*> outputs;
    for (const ModuleRef& m : patch->mModules) {
      if (m->mOutput != nullptr) {
        EXPECT_TRUE(outputs.insert(m->mOutput).second);
      }
    }
    EXPECT_EQ(outputs.size(), 4u);
    EXPECT_EQ(pass->mOutput->mWriter, second->mInput->mWriter);
    EXPECT_EQ(second->mInput, pass->mOutput);
    EXPECT_EQ(pass->mInput, first->mOutput);
    EXPECT_EQ(sink->mInput, second->mOutput);
  });
}

}  // namespace
