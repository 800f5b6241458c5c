// The abort entry for a host's signal handler. The abort count is process-wide and never
// lowered, so these tests live in a program of their own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/abort_count.h"
#include "engine/driver/interrupt_handler.h"
#include "engine/driver/output_callbacks.h"
#include "engine/driver/p_handle.h"
#include "engine/driver/part_patch.h"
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

  trv_internal::trv_abort(SIGTERM);
  EXPECT_EQ(abortCount.load(), 0);
  EXPECT_EQ(part.run(2).result, 0);

  trv_internal::trv_abort(SIGINT);
  EXPECT_EQ(abortCount.load(), 1);
  EXPECT_TRUE(exitCalls.empty());
  log.take();
  EXPECT_EQ(part.run(-1).result, 2);  // stops at the first pass boundary
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(handle->stopRequest.load());

  trv_internal::trv_abort(SIGINT);
  EXPECT_EQ(exitCalls, std::vector<int>{0});
  EXPECT_EQ(abortCount.load(), 2);
  outputCallbacks.exit = nullptr;
}

// Reads everything from `fd` until its end.
std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(InterruptHandler, FirstInterruptOnlyCountsTheSecondEndsTheProcessWithStatusZero) {
  for (int pipe : {0, 1}) {
    SCOPED_TRACE(pipe ? "pipe mode" : "plain mode");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child is a fresh run: no interrupt received yet.
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      abortCount.store(0);
      pipeMode.store(pipe);
      if (!installInterruptHandler()) _exit(3);
      raise(SIGINT);
      if (abortCount.load() != 1) _exit(4);
      (void)!write(STDERR_FILENO, "alive\n", 6);
      raise(SIGINT);
      _exit(5);  // not reached
    }
    close(fds[1]);
    const std::string text = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, pipe ? "alive\n<XpExit>\n0\n</XpExit>\n" : "alive\n");
  }
}

}  // namespace
