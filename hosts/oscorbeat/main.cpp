// oscorbeat: prints the beats of a sound, shows the analysis' progress on a terminal and cancels
// it on Ctrl-C.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "hosts/oscorbeat/options.h"

namespace {

std::atomic<int> interrupts{0};

// The first interrupt asks the analysis to stop at its next progress report; a second one ends
// the program at once.
void onInterrupt(int) {
  if (interrupts.fetch_add(1) >= 1) _exit(3);
}

void printError(const std::string& text) {
  std::fprintf(stderr, "oscorbeat: %s\n", text.c_str());
}

// Shuts the handle down whatever happens after it was made.
class HandleGuard {
 public:
  explicit HandleGuard(oscorbeat::process_handle* h) : handle(h) {}
  ~HandleGuard() {
    if (handle == nullptr) return;
    try {
      oscorbeat::cancel(handle, true);
      oscorbeat::shutdown(handle);
    } catch (...) {
    }
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  oscorbeat::process_handle* handle;
};

int run(const oscorbeat_host::Options& options) {
  std::vector<const char*> paths;
  for (const auto& input : options.inputs) paths.push_back(input.c_str());
  // The worker thread starts with the interrupt blocked, so that Ctrl-C always reaches this
  // thread, which polls for it.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  oscorbeat::process_handle* made = nullptr;
  try {
    made = oscorbeat::process(static_cast<int>(paths.size()), paths.data(), options.constantTempo,
                              options.meter, options.preferredTempo, options.tempoSigma,
                              options.positions, options.start, options.end);
  } catch (...) {
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    throw;
  }
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  HandleGuard guard(made);
  oscorbeat::process_handle* handle = guard.handle;
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
  int shown = -1;
  bool canceled = false;
  for (;;) {
    if (interrupts.load() > 0 && !canceled) {
      oscorbeat::cancel(handle, false);
      canceled = true;
    }
    const int state = oscorbeat::getState(handle);
    if (state == 1 || state == 3 || state == 4) break;
    const int percent = static_cast<int>(std::floor(oscorbeat::getPosition(handle) * 100.0));
    if (showProgress && percent != shown && percent >= 0) {
      std::fprintf(stderr, "\rprogress: %3d%%", percent);
      std::fflush(stderr);
      shown = percent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string error = oscorbeat::getErrorMessage(handle);
  const int state = oscorbeat::getState(handle);
  if (showProgress) {
    if (state == 1) std::fprintf(stderr, "\rprogress: 100%%");
    std::fprintf(stderr, "\n");
  }
  if (state != 1) {
    printError(error);
    return state;
  }
  if (options.positions) {
    std::vector<oscorbeat::BeatMarker> markers;
    oscorbeat::getMarkersAndPosition(handle, markers);
    for (const auto& m : markers) std::printf("%.6f\t%d\n", m.time, m.position);
  } else {
    std::vector<double> markers;
    oscorbeat::getMarkers(handle, markers);
    for (double t : markers) std::printf("%.6f\n", t);
  }
  if (std::fflush(stdout) != 0) {
    printError("cannot write the beats to standard output");
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  oscorbeat_host::Options options;
  try {
    options = oscorbeat_host::parseOptions(args);
  } catch (const std::exception& e) {
    printError(e.what());
    std::fputs(oscorbeat_host::usage().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(oscorbeat_host::usage().c_str(), stdout);
    return 0;
  }
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  try {
    return run(options);
  } catch (const std::exception& e) {
    printError(e.what());
    return 4;
  }
}
