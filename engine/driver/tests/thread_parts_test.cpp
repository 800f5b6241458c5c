// Cutting a handle's channel patches into thread parts at their connectors, and its refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/part_patch.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/scheduler_fakes.h"
#include "engine/graph/thread_connect.h"

namespace {

using namespace trv_2_99_115;
using trv_test::CallLog;
using trv_test::handleOf;
using trv_test::ScriptedModule;
using Range = std::pair<std::size_t, std::size_t>;

ThreadConnect* connector() {
  return new_thread_connect(nullptr, 0, 0);
}

// Gives one (begin, end) pair per part, in part order. The end is exclusive, so a part with
// nothing to do in this channel shows as two equal numbers, such as {3, 3}.
std::vector<Range> rangesOfChannel(const P_handle& handle, int channel) {
  std::vector<Range> ranges;
  for (const PartPatch& part : handle.parts) {
    ranges.emplace_back(part.rangeBegin[channel], part.rangeEnd[channel]);
  }
  return ranges;
}

TEST(ThreadParts, ChainsAreCutAtTheirConnectorsWhichBelongToBothParts) {
  CallLog log;
  auto m = [&log](const char* name) { return new ScriptedModule(log, name, {0}); };
  ThreadConnect* first = connector();
  ThreadConnect* second = connector();
  // Channel 0: m c m c m (three parts); channel 1: m c m (two); channel 2: m (one).
  auto handle =
      handleOf({{m("a"), first, m("b"), second, m("c")}, {m("d"), connector(), m("e")}, {m("f")}});
  ASSERT_TRUE(handle->prepareThreads());
  // The channel with the most connectors sets the number of parts: channel 0 has two, which makes
  // three. The checks below index parts 0 to 2, so a wrong count has to end the test here.
  ASSERT_EQ(handle->parts.size(), 3u);
  // Positions in channel 0 are a 0, first 1, b 2, second 3, c 4. Part 0 takes 0 and 1, part 1
  // takes 1 to 3, part 2 takes 3 and 4, so positions 1 and 3 turn up twice.
  EXPECT_EQ(rangesOfChannel(*handle, 0), (std::vector<Range>{{0, 2}, {1, 4}, {3, 5}}));
  // Channel 1 runs out of modules after part 1, and part 2 gets the empty range at its length, 3.
  // Channel 2 does the same from part 1 on, at length 1.
  EXPECT_EQ(rangesOfChannel(*handle, 1), (std::vector<Range>{{0, 2}, {1, 3}, {3, 3}}));
  EXPECT_EQ(rangesOfChannel(*handle, 2), (std::vector<Range>{{0, 1}, {1, 1}, {1, 1}}));
  for (const PartPatch& part : handle->parts) {
    EXPECT_EQ(part.handle, handle.get());
    EXPECT_EQ(part.mayStop.load(), part.index == 0);
    EXPECT_FALSE(part.started.load());
    ASSERT_EQ(part.channelStates.size(), 3u);
    for (const PartChannelState& state : part.channelStates) {
      EXPECT_EQ(state.status, 0);
      EXPECT_TRUE(state.restartPoints.empty());
      EXPECT_GE(state.restartPoints.capacity(), 20u);
    }
  }
  EXPECT_EQ(handle->parts[1].index, 1);
  EXPECT_TRUE(first->isThreaded());
  EXPECT_TRUE(second->isThreaded());
  EXPECT_NE(first->mutex(), nullptr);
  // The outgoing connector of the last channel that has one.
  EXPECT_NE(handle->parts[0].outConnector, nullptr);
  // Only channel 0 has a connector left at the end of part 1. Part 0 had two to choose from, and
  // the one of channel 1 has no variable here, hence the plain null check above.
  EXPECT_EQ(handle->parts[1].outConnector, second);
  EXPECT_EQ(handle->parts[2].outConnector, nullptr);
}

TEST(ThreadParts, GraphWithoutConnectorsIsOnePart) {
  CallLog log;
  auto handle = handleOf({{new ScriptedModule(log, "a", {0}), new ScriptedModule(log, "b", {0})}});
  ASSERT_TRUE(handle->prepareThreads());
  ASSERT_EQ(handle->parts.size(), 1u);
  EXPECT_EQ(rangesOfChannel(*handle, 0), (std::vector<Range>{{0, 2}}));
  EXPECT_TRUE(handle->parts[0].mayStop.load());
}

TEST(ThreadParts, ChannelWithoutConnectorCountsAsEndedInLaterParts) {
  // Channel 1 has no connector: in part 1 its range is empty and counts as ended, so part 1 ends
  // with channel 0 alone once part 0 has cut the junction with the end of data.
  CallLog log;
  ThreadConnect* junction = connector();
  auto* sink = new trv_test::CollectingSink(0);
  auto handle = std::make_unique<P_handle>();
  handle->numChannels = 2;
  handle->patches.push_back(
      trv_test::connectedChain({new trv_test::CountingSource(0, 0), junction, sink}));
  handle->patches.push_back(trv_test::chainOf({new ScriptedModule(log, "c", {0})}));
  ASSERT_TRUE(handle->prepareThreads());
  ASSERT_EQ(handle->parts.size(), 2u);
  EXPECT_EQ(rangesOfChannel(*handle, 1), (std::vector<Range>{{0, 1}, {1, 1}}));
  // Takes the place of part 0, which is not run here: part 1 is called on the test's own thread,
  // and no other thread would end its input.
  junction->stopThreading(true);
  EXPECT_EQ(handle->parts[1].run(-1).result, -1);
  // Module c lies in part 0's range {0, 1} of channel 1, so running part 1 must not call it.
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(sink->received.empty());
}

TEST(ThreadParts, RefusesHandlesItCannotCut) {
  CallLog log;
  struct Case {
    const char* what;
    // Breaks one thing in a sound one-channel handle before it is cut.
    std::function<void(P_handle&)> spoil;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no channels", [](P_handle& h) { h.numChannels = 0; },
       "internal error: the run has no channel\n"},
      {"channel without patch", [](P_handle& h) { h.numChannels = 2; },
       "internal error: patch:notrunnable"},
      {"patch not auto-connected", [](P_handle& h) { h.patches[0]->mAutoConnect = false; },
       "internal error: patch:notrunnable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto handle = handleOf({{new ScriptedModule(log, "a", {0})}});
    c.spoil(*handle);
    try {
      handle->prepareThreads();
      ADD_FAILURE() << "no error";
    } catch (const InternalError& error) {
      EXPECT_EQ(error.getCode(), -1);
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
