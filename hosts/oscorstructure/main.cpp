// oscorstructure: runs one structure analysis from the shell, shows its progress on standard
// error and cancels it on Ctrl-C.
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

#include "hosts/oscorstructure/options.h"
#include "structure/api/oscorstructure.h"

namespace {

std::atomic<int> interrupts{0};

// The first interrupt asks the analysis to stop at its next progress report; a second one ends
// the program at once (the result file, written under a temporary name, is then not renamed).
void onInterrupt(int) {
  if (interrupts.fetch_add(1) >= 1) _exit(3);
}

void printError(const std::string& text) {
  std::fprintf(stderr, "oscorstructure: %s\n", text.c_str());
}

int run(const oscorstructure_host::Options& options) {
  std::vector<const char*> paths;
  for (const auto& input : options.inputs) paths.push_back(input.c_str());
  // The worker thread starts with the interrupt blocked, so that Ctrl-C always reaches this
  // thread, which polls for it; this thread takes it again once the worker runs.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  oscorstructure::process_handle* handle = nullptr;
  try {
    handle = oscorstructure::process(static_cast<int>(paths.size()), paths.data(),
                                     options.output.c_str(), options.features, options.modeling,
                                     options.window, options.step);
  } catch (...) {
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    throw;
  }
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  int shown = -1;
  bool canceled = false;
  for (;;) {
    if (interrupts.load() > 0 && !canceled) {
      oscorstructure::cancel(handle, false);
      canceled = true;
    }
    const int state = oscorstructure::getState(handle);
    if (state == 1 || state == 3 || state == 4) break;
    const double position = oscorstructure::getPosition(handle);
    const int percent = static_cast<int>(std::floor(position * 100.0));
    if (!options.quiet && percent != shown && percent >= 0) {
      std::fprintf(stderr, "\rprogress: %3d%%", percent);
      std::fflush(stderr);
      shown = percent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string error = oscorstructure::getErrorMessage(handle);
  const int state = oscorstructure::getState(handle);
  oscorstructure::shutdown(handle);
  if (!options.quiet) {
    if (state == 1) std::fprintf(stderr, "\rprogress: 100%%");
    std::fprintf(stderr, "\n");
  }
  if (state == 1) return 0;
  printError(error);
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  oscorstructure_host::Options options;
  try {
    options = oscorstructure_host::parseOptions(args);
  } catch (const std::exception& e) {
    printError(e.what());
    std::fputs(oscorstructure_host::usage().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(oscorstructure_host::usage().c_str(), stdout);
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
