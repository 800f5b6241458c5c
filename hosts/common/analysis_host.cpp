#include "hosts/common/analysis_host.h"

#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/ending_signals.h"
#include "platform/file_size_signal.h"
#include "platform/open_problem.h"

namespace analysis_host {

namespace {

std::atomic<int> interrupts{0};
platform::FirstSignal firstSignal;
// Wakes the polling loop as soon as a signal has been counted, so that it cancels the analysis
// at once rather than after its pause, by which time the analysis may have ended. Never
// destroyed: the signal thread may use it while the process ends.
struct Wake {
  std::mutex mutex;
  std::condition_variable signalled;
  std::function<void()> cancel;  // the running analysis' cancel, while pollToEnd polls it
};
Wake& wake() {
  static Wake* const shared = new Wake;
  return *shared;
}

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The status of a run that `signal` ended: Ctrl-C's own (3), or what shells report for a program
// that signal ended (128 + its number).
int signalStatus(int signal, int interruptStatus) {
  return signal == SIGINT ? interruptStatus : 128 + signal;
}

// Takes the ending signals as they come, in a thread of its own (they are blocked in every other
// thread): the first is counted, and the polling loop then cancels the analysis; the second ends
// the program at once, whatever its main thread waits for (a peer that never reads, say), with a
// line that says so: written straight to the error stream, which the main thread may hold.
void watchSignals(const std::string& program) {
  const sigset_t set = interruptSet();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    // The first signal delivered twice (to the process and to its group, as GNU timeout sends
    // it) is one request.
    const platform::SignalArrival arrival = firstSignal.arrive(signal);
    if (arrival == platform::SignalArrival::kRepeat) continue;
    {
      std::lock_guard<std::mutex> lock(wake().mutex);
      interrupts.fetch_add(1);
      // The analysis is canceled here and now, not when the polling loop next has its turn.
      if (wake().cancel) wake().cancel();
    }
    wake().signalled.notify_all();
    if (arrival == platform::SignalArrival::kSecond) {
      const std::string line = "\n" + program + ": a second signal (" +
                               platform::endingSignalName(firstSignal.signal()) + ", then " +
                               platform::endingSignalName(signal) +
                               ") ended the program at once: processing was canceled\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
      _exit(signalStatus(signal, 3));
    }
  }
}

constexpr std::size_t kWatcherStack = 256 * 1024;

void* watcherEntry(void* program) {
  const std::string name = *static_cast<std::string*>(program);
  delete static_cast<std::string*>(program);
  watchSignals(name);
  return nullptr;
}

// A thread of the program's that could not be started.
std::string threadFailure(const std::string& which) {
  return "cannot start " + which + ": the system gives no memory or no thread for one";
}

bool ended(int state) {
  return state == 1 || state == 3 || state == 4;
}

// Whether the sound file is a pipe or another stream: the library reads some kinds of sound
// file only from a file it can seek, so a good file may fail there.
bool isStream(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode));
}

bool isDevice(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode));
}

std::string libraryRefusal() {
  const char* library = sf_strerror(nullptr);
  return library != nullptr && *library != '\0' ? std::string(": ") + library : std::string();
}

// Why the sound file `path` does not open for reading: the system's refusal, else the reason the
// sound-file library gives (asked of a regular file only: opening a FIFO again could wait for a
// writer for ever). "-" is the standard input, which the library has closed by now, whatever it
// was.
std::string soundFileProblem(const std::string& path) {
  const std::string notSound = "not a sound file the sound-file library reads";
  const std::string fromPipes = "some kinds of sound file cannot be read from a pipe: give a file";
  if (path == "-") {
    return "the sound-file library does not read the standard input as a sound file" +
           libraryRefusal() + "; " + fromPipes;
  }
  // A device (/dev/null, a terminal) is no pipe: it holds no sound file at all.
  if (isDevice(path)) return "a device, not a sound file: give a file";
  if (isStream(path)) return "a stream that cannot seek (a pipe): " + fromPipes;
  const std::string system = platform::openProblem(path, false);
  if (!system.empty()) return system;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return notSound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file != nullptr) {
    sf_close(file);
    return {};
  }
  return notSound + libraryRefusal();
}

}  // namespace

std::string installInterruptHandler(const std::string& program) {
  platform::ignoreFileSizeSignal();
  const sigset_t set = interruptSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  wake();
  // The watcher only waits and writes a line: a small stack of its own, so that it costs a run
  // under an address-space limit little.
  auto* name = new std::string(program);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWatcherStack);
  pthread_t watcher;
  const int made = pthread_create(&watcher, &attributes, &watcherEntry, name);
  pthread_attr_destroy(&attributes);
  if (made != 0) {
    delete name;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return threadFailure("the thread that takes Ctrl-C and the ending signals") + " (" +
           std::strerror(made) + ")";
  }
  pthread_detach(watcher);
  return {};
}

namespace {

// How long a signal that has come may wait for the watcher to count it (it waits for nothing
// else, so only a machine that runs the process at all slowly makes it wait).
constexpr int kCountWaitMs = 5000;

}  // namespace

bool interrupted() {
  if (interrupts.load() > 0) return true;
  if (!platform::endingSignalPending()) return false;
  // Pending: the watcher has not had its turn yet. The signal came all the same: once counted,
  // the first signal is known to the status and the texts of the canceled run.
  std::unique_lock<std::mutex> lock(wake().mutex);
  wake().signalled.wait_for(lock, std::chrono::milliseconds(kCountWaitMs),
                            [] { return interrupts.load() > 0; });
  return true;
}

int pollToEnd(const AnalysisCalls& calls, bool showProgress, const std::function<void()>& abandon) {
  // The watcher cancels the analysis itself while it is polled here (and never after: the handle
  // is shut down then).
  struct CancelOnSignal {
    explicit CancelOnSignal(const std::function<void()>& cancel) {
      std::lock_guard<std::mutex> lock(wake().mutex);
      wake().cancel = cancel;
    }
    ~CancelOnSignal() {
      std::lock_guard<std::mutex> lock(wake().mutex);
      wake().cancel = nullptr;
    }
  } cancelOnSignal(calls.cancel);
  int shown = -1;
  bool canceled = false;
  std::chrono::steady_clock::time_point canceledAt;
  for (;;) {
    if (!canceled && interrupted()) {
      calls.cancel();
      canceled = true;
      canceledAt = std::chrono::steady_clock::now();
    }
    if (ended(calls.state())) break;
    if (canceled && abandon &&
        std::chrono::steady_clock::now() - canceledAt >=
            std::chrono::milliseconds(kCancelGraceMs)) {
      if (showProgress) std::fprintf(stderr, "\n");
      abandon();
    }
    const int percent = static_cast<int>(std::floor(calls.position() * 100.0));
    if (showProgress && percent != shown && percent >= 0) {
      std::fprintf(stderr, "\rprogress: %3d%%", percent);
      std::fflush(stderr);
      shown = percent;
    }
    std::unique_lock<std::mutex> lock(wake().mutex);
    wake().signalled.wait_for(lock, std::chrono::milliseconds(50),
                              [&canceled] { return !canceled && interrupts.load() > 0; });
  }
  const int state = calls.state();
  if (showProgress) {
    if (state == 1) std::fprintf(stderr, "\rprogress: 100%%");
    std::fprintf(stderr, "\n");
  }
  return state;
}

int canceledStatus(int interruptStatus) {
  interrupted();
  const int signal = firstSignal.signal();
  return signal == 0 ? interruptStatus : signalStatus(signal, interruptStatus);
}

std::string canceledText(const std::string& error) {
  interrupted();
  const int signal = firstSignal.signal();
  if (signal == SIGINT) return error;
  const char* name = platform::endingSignalName(signal);
  if (name == nullptr) return error;
  return std::string("ended by ") + name + (error.empty() ? std::string() : ": " + error);
}

std::string standardOutputFailure(const std::string& what, int error) {
  return "cannot write " + what + " to standard output: " + std::strerror(error != 0 ? error : EIO);
}

bool progressWanted(bool quiet) {
  return !quiet && isatty(STDERR_FILENO) != 0;
}

std::string explainError(const std::string& error) {
  // The engines' texts of a resource that ran out.
  if (error == "std::bad_alloc") return "out of memory";
  if (error == "internal error on thread creation") {
    return threadFailure("the analysis thread");
  }
  // The transform of checked sizes fails only where its set-up finds no memory.
  const std::string transform = "realfft_vec:: Error in realfft";
  if (error.size() >= transform.size() &&
      error.compare(error.size() - transform.size(), transform.size(), transform) == 0) {
    return error + " (out of memory for the transform's set-up)";
  }
  const std::string reading = "error opening file '";
  const bool forReading = error.compare(0, reading.size(), reading) == 0 &&
                          error.size() > reading.size() && error.back() == '\'';
  if (forReading) {
    const std::string path = error.substr(reading.size(), error.size() - reading.size() - 1);
    const std::string problem = soundFileProblem(path);
    return problem.empty() ? error : error + " (" + problem + ")";
  }
  return error;
}

}  // namespace analysis_host
