// The host's interrupt handler, and a library host's, in forked children (the abort count is
// the process's, and a second interrupt ends it).
#include "hosts/trv/interrupt_handler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/core/library_init.h"
#include "engine/public/trv_handle.h"
#include "engine/public/trv_library.h"
#include "engine/public/trv_stream.h"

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
// 128 + its own number, which the pipe-mode exit block names, after a line that names both
// signals. The first signal again at once (to the process and to its group, as GNU timeout sends
// it) is one request and changes nothing; later than 0.2 s after the first it is a second one.
TEST(InterruptHandler, FirstSignalOnlyCountsTheSecondEndsTheProcessWithItsStatus) {
  struct Row {
    int first, second;
    bool later;  // the second 0.25 s after the first (by the process's own clock), else at once
    int status;  // 7: the process went on after both
    const char* names;
  };
  const Row rows[] = {
      {SIGINT, SIGINT, true, 130, "SIGINT, then SIGINT"},
      {SIGTERM, SIGTERM, true, 143, "SIGTERM, then SIGTERM"},
      {SIGHUP, SIGINT, false, 130, "SIGHUP, then SIGINT"},
      {SIGINT, SIGHUP, false, 129, "SIGINT, then SIGHUP"},
      {SIGTERM, SIGTERM, false, 7, nullptr},
      {SIGHUP, SIGHUP, false, 7, nullptr},
  };
  for (const Row& row : rows) {
    for (bool pipeMode : {false, true}) {
      SCOPED_TRACE(std::to_string(row.first) + " then " + std::to_string(row.second) +
                   (row.later ? " 0.25 s later" : " at once") +
                   (pipeMode ? ", pipe mode" : ", plain mode"));
      const ChildEnd end = inChild([&] {
        trv_2_99_115::initLibrary(true);
        if (!trv_host::installInterruptHandler(pipeMode)) _exit(3);
        timespec first{};
        clock_gettime(CLOCK_MONOTONIC, &first);
        raise(row.first);
        (void)!write(STDERR_FILENO, "alive\n", 6);
        for (timespec now = first; row.later;) {
          clock_gettime(CLOCK_MONOTONIC, &now);
          if ((now.tv_sec - first.tv_sec) * 1000000000LL + (now.tv_nsec - first.tv_nsec) >
              250000000LL)
            break;
        }
        raise(row.second);
        (void)!write(STDERR_FILENO, "still\n", 6);
        _exit(7);
      });
      EXPECT_EQ(end.status, row.status);
      if (row.names == nullptr) {
        EXPECT_EQ(end.text, "alive\nstill\n");
        continue;
      }
      const std::string line = std::string("Ended at once by a second signal (") + row.names +
                               "): the outputs not yet in place were dropped, and the files "
                               "under their names are as they were.\n";
      const std::string block = "<XpExit>\n" + std::to_string(row.status) + "\n</XpExit>\n";
      EXPECT_EQ(end.text, pipeMode
                              ? "alive\n<XpSetErrorMsg>\n" + line + "</XpSetErrorMsg>\n" + block
                              : "alive\n\n" + line);
    }
  }
}

// A library host hands each interrupt to the engine: it stops the handles that exist then, and
// a handle made after it renders, through trvinit and through a set-up, after an interrupt (2)
// and after a terminate signal (15) alike; a handle stopped says that an interrupt stopped it.
TEST(InterruptHandler, ALibraryHandleMadeAfterAnInterruptRenders) {
  const ChildEnd end = inChild([] {
    trv_2_99_115::initLibrary(false);
    trv_2_99_115::setquiet(1);
    const char* words[] = {"trv", "-Imem", "-numC", "1", "-R16000", "-A", "-D1.2", "-Z", "--"};
    std::vector<float> block(1000);
    std::vector<float> out(1 << 16);
    std::string text;
    int failures = 0;
    auto say = [&](const std::string& what) {
      text += what + "\n";
      ++failures;
    };
    // Feeds 2.4 s of a tone in blocks of 1000 frames, taking the output; the frames taken, or
    // -1 from the block that failed on (its text kept).
    auto streamInstance = [&](trv_2_99_115::P_handle* h, int blocks, std::string* refusal) {
      long taken = 0;
      for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 1000; ++i) block[i] = 0.3f * std::sin(0.05f * (b * 1000 + i));
        if (trv_2_99_115::process<const float, const float>(h, block.data(), 1000, nullptr, 0) <
            0) {
          char t[512] = {};
          trv_2_99_115::getErrorMessage(t, sizeof t);
          *refusal = t;
          return -1L;
        }
        int level = 0;
        int got;
        while ((got = trv_2_99_115::getOutput(h, out.data(), 1 << 16, &level)) > 0) taken += got;
      }
      return taken;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
      trv_2_99_115::P_handle* running = nullptr;
      if (trv_2_99_115::trvinit(9, words, &running, 256, 0, nullptr)) say("no first handle");
      void* transform = trv_init_transform(1, 1024, 1, 16000, 0, 1.0, 4.0, 0, 512, 0, 2, 0);
      std::string refusal;
      if (running == nullptr || streamInstance(running, 12, &refusal) <= 0) say("no output");
      trv_internal::trv_abort(signal);
      if (streamInstance(running, 1, &refusal) != -1 ||
          refusal.find("an interrupt (trv_abort) stopped the engine") == std::string::npos) {
        say("the running handle went on: " + refusal);
      }
      if (transform == nullptr || trv_process_f(transform, block.data(), 1000) != -1) {
        say("the set-up's handle made before the interrupt went on");
      }
      trv_2_99_115::shutdown(running);
      trv_deinit(transform);
      // Made after the interrupt: both render the whole stream.
      trv_2_99_115::P_handle* after = nullptr;
      if (trv_2_99_115::trvinit(9, words, &after, 256, 0, nullptr)) say("no handle after");
      const long taken = after != nullptr ? streamInstance(after, 38, &refusal) : -1;
      // 38000 frames stretched by 1.2, less the latency of a window.
      if (taken < 44000 || taken > 45600) say("after the interrupt: " + std::to_string(taken));
      trv_2_99_115::shutdown(after);
      transform = trv_init_transform(1, 1024, 1, 16000, 0, 1.0, 4.0, 0, 512, 0, 2, 0);
      long rendered = 0;
      for (int b = 0; transform != nullptr && b < 16; ++b) {
        if (trv_process_f(transform, block.data(), 1000) < 0) break;
        int got;
        while ((got = trv_getOutput_f(transform, out.data(), 1 << 16)) > 0) rendered += got;
      }
      if (rendered < 14000) say("the set-up after the interrupt: " + std::to_string(rendered));
      trv_deinit(transform);
    }
    (void)!write(STDERR_FILENO, text.data(), text.size());
    _exit(failures == 0 ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0) << end.text;
}

// A host of the library hands its interrupt to the engine: the first one ends a preroll that
// trvinit runs, with a text that says so. An interrupt stops the engines that exist when it
// comes, so the signal must come once trvinit has made its engine: a watcher raises it when the
// calling thread has spent 30 ms of processor time in trvinit, which its set-up alone does not
// take and its preroll of a million frames far exceeds (the thread's own clock, whatever the
// machine's load).
TEST(InterruptHandler, TheFirstSignalEndsALibraryPreroll) {
  const ChildEnd end = inChild([] {
    trv_2_99_115::initLibrary(false);
    struct sigaction action {};
    action.sa_handler = [](int signal) { trv_internal::trv_abort(signal); };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    clockid_t caller{};
    if (pthread_getcpuclockid(pthread_self(), &caller) != 0) _exit(3);
    auto cpuSeconds = [caller] {
      timespec t{};
      clock_gettime(caller, &t);
      return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    const double from = cpuSeconds();
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
      while (!returned.load() && cpuSeconds() - from < 0.03) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // raise() runs the handler on this thread, so that no call of the engine's is interrupted.
      if (!returned.load()) raise(SIGINT);
    });
    const char* words[] = {"trv", "-Imem", "-numC", "1",    "-R44100",
                           "-A",  "-D0.2", "-Z",    "-nmt", "--"};
    trv_2_99_115::P_handle* handle = nullptr;
    int latency = 0;
    const bool failed = trv_2_99_115::trvinit(10, words, &handle, 1024, 1048576, &latency);
    returned.store(true);
    watcher.join();
    char text[512] = {};
    trv_2_99_115::getErrorMessage(text, sizeof text - 1);
    (void)!write(STDERR_FILENO, text, std::strlen(text));
    _exit(failed && handle == nullptr ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0) << end.text;
  EXPECT_EQ(end.text, "trvinit: an interrupt stopped the preroll of 1048576 frames\n");
}

}  // namespace
