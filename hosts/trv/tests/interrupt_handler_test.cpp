// The host's interrupt handler, and a library host's, in forked children (the abort count is
// the process's, and a second interrupt ends it).
#include "hosts/trv/interrupt_handler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "engine/core/library_init.h"
#include "engine/public/trv_handle.h"
#include "engine/public/trv_library.h"

namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// How a forked child ended: its exit status (-1 when a signal ended it) and what it wrote on its
// standard error.
struct ChildEnd {
  int status = -1;
  std::string text;
};

// Runs `body` in a forked child whose standard error is kept; `body` ends the child.
template <typename Body>
ChildEnd inChild(Body body) {
  ChildEnd end;
  int fds[2];
  if (::pipe(fds) != 0) return end;
  const pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    body();
    _exit(5);  // not reached
  }
  close(fds[1]);
  end.text = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) end.status = WEXITSTATUS(status);
  return end;
}

// Each ending signal, then a second one: the first only counts, the second ends the process with
// 128 + its own number, which the pipe-mode exit block names.
TEST(InterruptHandler, FirstSignalOnlyCountsTheSecondEndsTheProcessWithItsStatus) {
  struct Row {
    int first, second;
    int status;
    const char* block;
  };
  const Row rows[] = {
      {SIGINT, SIGINT, 130, "<XpExit>\n130\n</XpExit>\n"},
      {SIGTERM, SIGTERM, 143, "<XpExit>\n143\n</XpExit>\n"},
      {SIGHUP, SIGINT, 130, "<XpExit>\n130\n</XpExit>\n"},
      {SIGINT, SIGHUP, 129, "<XpExit>\n129\n</XpExit>\n"},
  };
  for (const Row& row : rows) {
    for (bool pipeMode : {false, true}) {
      SCOPED_TRACE(std::to_string(row.first) + " then " + std::to_string(row.second) +
                   (pipeMode ? ", pipe mode" : ", plain mode"));
      const ChildEnd end = inChild([&] {
        trv_2_99_115::initLibrary(true);
        if (!trv_host::installInterruptHandler(pipeMode)) _exit(3);
        raise(row.first);
        (void)!write(STDERR_FILENO, "alive\n", 6);
        raise(row.second);
      });
      EXPECT_EQ(end.status, row.status);
      EXPECT_EQ(end.text, pipeMode ? std::string("alive\n") + row.block : std::string("alive\n"));
    }
  }
}

// A host of the library hands its interrupt to the engine: the first one ends a preroll that
// trvinit runs, with a text that says so. The signal is delivered before the call, so that the
// preroll meets it at its first pass whatever the machine's speed (a signal sent after a wait
// could come after a preroll that fast a machine had ended); the text is the preroll's own.
TEST(InterruptHandler, TheFirstSignalEndsALibraryPreroll) {
  const ChildEnd end = inChild([] {
    trv_2_99_115::initLibrary(false);
    struct sigaction action {};
    action.sa_handler = [](int signal) { trv_internal::trv_abort(signal); };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // raise returns once the handler has run.
    raise(SIGINT);
    const char* words[] = {"trv", "-Imem", "-numC", "1",    "-R44100",
                           "-A",  "-D0.2", "-Z",    "-nmt", "--"};
    trv_2_99_115::P_handle* handle = nullptr;
    int latency = 0;
    const bool failed = trv_2_99_115::trvinit(10, words, &handle, 1024, 1048576, &latency);
    char text[512] = {};
    trv_2_99_115::getErrorMessage(text, sizeof text - 1);
    (void)!write(STDERR_FILENO, text, std::strlen(text));
    _exit(failed && handle == nullptr ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0) << end.text;
  EXPECT_EQ(end.text, "trvinit: an interrupt stopped the preroll of 1048576 frames\n");
}

}  // namespace
