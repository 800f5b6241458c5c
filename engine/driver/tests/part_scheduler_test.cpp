// The run loop of one thread part on scripted modules: the pass sequences, restart points,
// channels kept in step, the end of data, stops and how errors come out of part 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/part_patch.h"
#include "engine/driver/tests/scheduler_fakes.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using trv_test::CallLog;
using trv_test::handleOf;
using trv_test::ScriptedModule;
using Calls = std::vector<std::string>;

// Builds the handle's parts (one, the graph having no connectors) and runs part 0 one pass per
// call, returning the modules called and the result of each call.
struct OnePassRunner {
  explicit OnePassRunner(std::unique_ptr<P_handle> h) : handle(std::move(h)) {
    handle->prepareThreads();
  }
  int pass() { return handle->parts[0].run(1).result; }
  std::unique_ptr<P_handle> handle;
};

TEST(PartScheduler, RestartPointOfAnAnalysisIsResumedUntilItsOutputIsDone) {
  // I, A, S, O; A waits, then has pending output twice, then finishes.
  CallLog log;
  OnePassRunner runner(
      handleOf({{new ScriptedModule(log, "I", {0}), new ScriptedModule(log, "A", {1, 2, 2, 0, 0}),
                 new ScriptedModule(log, "S", {0}), new ScriptedModule(log, "O", {0})}}));
  struct Step {
    int result;
    Calls calls;
  };
  const std::vector<Step> steps = {
      {0, {"I", "A"}},       {1, {"I", "A", "S", "O"}}, {1, {"A*", "S", "O"}},
      {0, {"A*", "S", "O"}}, {0, {"I", "A", "S", "O"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    EXPECT_EQ(runner.pass(), steps[i].result);
    EXPECT_EQ(log.take(), steps[i].calls);
  }
}

TEST(PartScheduler, StatusFourEndsTheWalkAndIsResumedFirstWithTheFlagCleared) {
  CallLog log;
  OnePassRunner runner(
      handleOf({{new ScriptedModule(log, "I", {0}), new ScriptedModule(log, "A", {4, 4, 0, 0}),
                 new ScriptedModule(log, "O", {0})}}));
  EXPECT_EQ(runner.pass(), 1);
  EXPECT_EQ(log.take(), (Calls{"I", "A"}));
  EXPECT_EQ(runner.pass(), 1);
  EXPECT_EQ(log.take(), (Calls{"A*"}));
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"A*", "O"}));
  EXPECT_TRUE(runner.handle->parts[0].channelStates[0].restartPoints.empty());
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"I", "A", "O"}));
}

TEST(PartScheduler, SecondInputModuleIsNeverARestartPoint) {
  CallLog log;
  OnePassRunner runner(
      handleOf({{new ScriptedModule(log, "I", {0}), new ScriptedModule(log, "B", {2}, /*track=*/1),
                 new ScriptedModule(log, "M", {0})}}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runner.pass(), 0);
    EXPECT_EQ(log.take(), (Calls{"I", "B", "M"}));
  }
}

TEST(PartScheduler, WaitingSecondChainIsRunAloneWhileTheFirstChainsFrameWaits) {
  // I, A: the first input's chain; J, B: the second input's, whose B fills its look-ahead for
  // two passes; M the mixer. The frame A delivered waits for B: J alone is resumed (without a
  // new frame of the first chain) until B delivers, and nothing of the first chain is run.
  CallLog log;
  OnePassRunner runner(handleOf(
      {{new ScriptedModule(log, "I", {0}), new ScriptedModule(log, "A", {0}),
        new ScriptedModule(log, "J", {0}, /*track=*/1),
        new ScriptedModule(log, "B", {1, 1, 0}, /*track=*/1), new ScriptedModule(log, "M", {0})}}));
  EXPECT_EQ(runner.pass(), 1);
  EXPECT_EQ(log.take(), (Calls{"I", "A", "J", "B"}));
  EXPECT_EQ(runner.pass(), 1);
  EXPECT_EQ(log.take(), (Calls{"J*", "B"}));
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"J*", "B", "M"}));
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"I", "A", "J", "B", "M"}));
}

TEST(PartScheduler, ChannelWithPendingOutputRunsAloneUntilItCatchesUp) {
  CallLog log;
  OnePassRunner runner(
      handleOf({{new ScriptedModule(log, "I0", {0}), new ScriptedModule(log, "A0", {2, 0, 0}),
                 new ScriptedModule(log, "O0", {0})},
                {new ScriptedModule(log, "I1", {0}), new ScriptedModule(log, "A1", {0}),
                 new ScriptedModule(log, "O1", {0})}}));
  EXPECT_EQ(runner.pass(), 1);
  EXPECT_EQ(log.take(), (Calls{"I0", "A0", "O0", "I1", "A1", "O1"}));
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"A0*", "O0"}));
  EXPECT_EQ(runner.pass(), 0);
  EXPECT_EQ(log.take(), (Calls{"I0", "A0", "O0", "I1", "A1", "O1"}));
}

TEST(PartScheduler, EndsOnlyWhenEveryChannelEndsInTheSamePass) {
  CallLog log;
  auto handle = handleOf(
      {{new ScriptedModule(log, "I0", {0, 0, -1}), new ScriptedModule(log, "O0", {0, 0, -1})},
       {new ScriptedModule(log, "I1", {0, -1}), new ScriptedModule(log, "O1", {0, -1, -1})}});
  handle->prepareThreads();
  PartPatch& part = handle->parts[0];
  EXPECT_EQ(part.run(-1).result, -1);
  EXPECT_EQ(log.take(),
            (Calls{"I0", "O0", "I1", "O1", "I0", "O0", "I1", "O1", "I0", "O0", "I1", "O1"}));
  EXPECT_FALSE(handle->stopRequest.load());
}

TEST(PartScheduler, PassCountZeroAndStopRequests) {
  struct Case {
    const char* what;
    bool stop;
    bool mayStop;
    int passes;
    int result;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {"zero passes", false, true, 0, 0, 0},
      {"zero passes, stop requested", true, true, 0, 2, 0},
      {"stop requested before the run", true, true, -1, 2, 0},
      {"stop requested but the part may not stop", true, false, 3, 0, 3},
      {"three passes", false, true, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallLog log;
    auto handle = handleOf({{new ScriptedModule(log, "I", {0})}});
    handle->prepareThreads();
    handle->stopRequest = c.stop;
    PartPatch& part = handle->parts[0];
    part.mayStop = c.mayStop;
    EXPECT_EQ(part.run(c.passes).result, c.result);
    EXPECT_EQ(log.take().size(), c.calls);
  }
}

TEST(PartScheduler, HandleWithoutChannelsEndsAtOnce) {
  auto handle = std::make_unique<P_handle>();
  PartPatch part;
  part.handle = handle.get();
  part.mayStop = true;
  EXPECT_EQ(part.run(-1).result, -1);
  EXPECT_EQ(part.run(0).result, -1);
}

TEST(PartScheduler, ModuleErrorIsRethrownByPartZeroAsAPlainErrorAndRequestsAStop) {
  struct Case {
    int scripted;
    ExceptionE type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {trv_test::kThrowStd, eUnspecified, "scripted failure"},
      // An engine error keeps its kind and its whole message.
      {trv_test::kThrowParam, eParameter, ParameterError("scripted parameter error", -1).what()},
      {trv_test::kThrowUnknown, eUnspecified, "PartPatch::run\n Unknown exception caught\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallLog log;
    auto handle = handleOf(
        {{new ScriptedModule(log, "I", {0, c.scripted}), new ScriptedModule(log, "O", {0})}});
    handle->prepareThreads();
    PartPatch& part = handle->parts[0];
    bool caught = false;
    try {
      part.run(-1);
    } catch (const TRVError& error) {
      caught = true;
      EXPECT_EQ(typeid(error), typeid(TRVError));
      EXPECT_EQ(error.getType(), c.type);
      EXPECT_EQ(error.getCode(), -1);
      EXPECT_EQ(std::string(error.what()), c.text);
    }
    EXPECT_TRUE(caught);
    // The failing pass was abandoned at the failing module.
    EXPECT_EQ(log.take(), (Calls{"I", "O", "I"}));
    EXPECT_TRUE(handle->stopRequest.load());
    ASSERT_NE(part.error, nullptr);
  }
}

}  // namespace
