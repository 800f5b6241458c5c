// The abort entry for a host's signal handler. The abort count is process-wide and never
// lowered, so these tests live in a program of their own.
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <vector>

#include "engine/core/abort_count.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/p_handle.h"
#include "engine/core/part_patch.h"
#include "engine/driver/tests/scheduler_fakes.h"

namespace {

using namespace trv_2_99_115;

std::vector<int> exitCalls;

void recordExit(int status) {
  exitCalls.push_back(status);
}

TEST(TrvAbort, SecondInterruptCallsTheExitCallbackAndEveryPartStops) {
  outputCallbacks.exit = &recordExit;
  trv_test::CallLog log;
  auto handle = trv_test::handleOf({{new trv_test::ScriptedModule(log, "I", {0})}});
  handle->prepareThreads();
  PartPatch& part = handle->parts[0];

  trv_internal::trv_abort(SIGUSR1);
  EXPECT_EQ(abortCount.load(), 0);
  EXPECT_EQ(part.run(2).result, 0);

  // A terminate signal asks as an interrupt does, and names the run's end.
  trv_internal::trv_abort(SIGTERM);
  EXPECT_EQ(abortCount.load(), 1);
  EXPECT_EQ(abortSignal.load(), SIGTERM);
  EXPECT_TRUE(exitCalls.empty());
  log.take();
  EXPECT_EQ(part.run(-1).result, 2);  // stops at the first pass boundary
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(handle->stopRequest.load());

  trv_internal::trv_abort(SIGHUP);
  EXPECT_EQ(exitCalls, std::vector<int>{0});
  EXPECT_EQ(abortCount.load(), 2);
  EXPECT_EQ(abortSignal.load(), SIGTERM);
  outputCallbacks.exit = nullptr;
}

}  // namespace
