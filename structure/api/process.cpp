// The exported functions of the structure engine and the handle's status queries.
#include <cmath>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/create_reader.h"
#include "platform/live_registry.h"
#include "platform/same_file.h"
#include "structure/analysis/feature_models.h"
#include "structure/api/oscorstructure.h"
#include "structure/api/process_handle.h"

namespace oscorstructure {

namespace {

// Its address marks an object as a structure-engine handle.
const char kHandleTag = 0;
const char* const kCanceled = "processing was canceled";
// The longest modelling window and step, in seconds (a day), and the most window times an
// analysis takes: the similarity stage holds their square as doubles (2 GiB at the limit).
constexpr double kLongestSeconds = 86400.0;
constexpr int kMostWindowTimes = 16384;

// Seconds as the C locale writes them, whatever the process locale.
std::string secondsText(double seconds) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << seconds;
  return text.str();
}

// Only a handle that process() made and shutdown() has not yet freed is read through.
void checkHandle(process_handle* handle) {
  if (!platform::liveRegistryOf<process_handle>().contains(handle) || handle->self != handle ||
      handle->tag != &kHandleTag) {
    throw std::invalid_argument("internal error: invalid process handle");
  }
}

class StatusLock {
 public:
  explicit StatusLock(ProcessStatus& status) : mutex_(status.mutex) {
    if (pthread_mutex_lock(&mutex_) != 0) throw std::runtime_error("error locking mutex");
  }
  ~StatusLock() { pthread_mutex_unlock(&mutex_); }
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;

 private:
  pthread_mutex_t& mutex_;
};

void join(process_handle* handle) {
  pthread_join(handle->thread, nullptr);
  handle->joined = true;
  if (handle->status.cancelRequested) handle->status.error = kCanceled;
}

int joinedState(const process_handle* handle) {
  if (handle->status.error.empty()) return 1;
  return handle->status.cancelRequested ? 3 : 4;
}

}  // namespace

void getDefaultSettings(features_type& features, modeling_type& modeling, double& window,
                        double& step) {
  features = mixed;
  modeling = mean;
  window = 1.0;
  step = 0.5;
}

char const* getVersion() {
  return "1.8.2";
}

process_handle* process(int pathCount, char const** paths, char const* output,
                        features_type features, modeling_type modeling, double window,
                        double step) {
  if (pathCount < 1) throw std::out_of_range("invalid number of input paths");
  if (paths == nullptr) throw std::invalid_argument("invalid input paths");
  if (output == nullptr || output[0] == '\0') throw std::invalid_argument("invalid output path");
  // A window or step that is not a positive finite number would leave the analysis without a
  // grid or without an end; one longer than any sound would overflow the count of its frames.
  if (!(window > 0.0) || !(window <= kLongestSeconds)) {
    throw std::out_of_range("invalid modeling window");
  }
  if (!(step > 0.0) || !(step <= kLongestSeconds)) throw std::out_of_range("invalid modeling step");
  // The result file replaces what the output path names: never one of the sounds it reads.
  std::vector<std::string> inputs;
  for (int i = 0; i < pathCount; ++i) inputs.emplace_back(paths[i] != nullptr ? paths[i] : "");
  const int overwritten = platform::inputAtOutput(output, inputs);
  if (overwritten >= 0) {
    throw std::invalid_argument("the output file '" + std::string(output) +
                                "' is the input sound file '" + inputs[overwritten] + "'");
  }

  auto handle = std::make_unique<process_handle>();
  handle->reader = oscorcommon::createReader(pathCount, paths);
  // The window times lie one step apart; their count decides the size of the similarity matrix.
  const double duration =
      static_cast<double>(handle->reader->frames()) / handle->reader->sampleRate();
  if (duration / step > kMostWindowTimes) {
    throw std::out_of_range("invalid modeling step: " + secondsText(step) + " s gives more than " +
                            std::to_string(kMostWindowTimes) + " window times over the " +
                            secondsText(duration) + " s of the sound");
  }
  handle->inputPath = paths[0] != nullptr ? paths[0] : "";
  handle->outputPath = output;
  handle->window = window;
  handle->step = step;
  if (features != timbre && features != harmo && features != mixed) {
    throw std::logic_error("invalid feature selection");
  }
  if (modeling != mean && modeling != meanvar && modeling != fft && modeling != mph) {
    throw std::logic_error("invalid modeling specification");
  }
  // The mph model of a window counts the transitions between its consecutive frames: a window
  // of one frame has none, every model is the same and the similarity matrix would say nothing.
  // The help gives the shortest window to the millisecond, rounded up: the window is checked
  // against that bound (0.0334 s, three timbre frames, was taken under "at least 0.034 s").
  const bool single =
      modeling == mph && modellingWindowLength(window, featureFrameRate(features)) < 3;
  if (modeling == mph && (single || window < shortestTransitionWindow(features))) {
    const char* word = features == timbre ? "timbre" : features == harmo ? "harmo" : "mixed";
    throw std::out_of_range("invalid modeling window: " + secondsText(window) +
                            (single ? " s holds a single feature frame; the mph modeling needs "
                                      "at least "
                                    : " s is shorter than the mph modeling takes: at least ") +
                            secondsText(shortestTransitionWindow(features)) + " s with " + word +
                            " features");
  }
  handle->features = features;
  handle->modeling = modeling;
  handle->progress.callback = &progressCallback;
  handle->progress.user = &handle->status;
  if (pthread_mutex_init(&handle->status.mutex, nullptr) != 0) {
    throw std::runtime_error("error creating mutex");
  }
  handle->joined = false;
  if (pthread_create(&handle->thread, nullptr, &processThread, handle.get()) != 0) {
    pthread_mutex_destroy(&handle->status.mutex);
    throw std::runtime_error("internal error on thread creation");
  }
  handle->self = handle.get();
  handle->tag = &kHandleTag;
  platform::liveRegistryOf<process_handle>().add(handle.get());
  return handle.release();
}

double getMaxPosition(process_handle* handle) {
  checkHandle(handle);
  return 1.0;
}

double getPosition(process_handle* handle) {
  checkHandle(handle);
  if (handle->joined) return handle->status.error.empty() ? 1.0 : -1.0;
  StatusLock lock(handle->status);
  if (!handle->status.done) return handle->status.position;
  if (handle->status.cancelRequested && handle->status.error.empty()) {
    handle->status.error = kCanceled;
  }
  return handle->status.error.empty() ? 1.0 : -1.0;
}

int getState(process_handle* handle) {
  checkHandle(handle);
  if (handle->joined) return joinedState(handle);
  StatusLock lock(handle->status);
  if (!handle->status.done) return handle->status.cancelRequested ? 2 : 0;
  if (handle->status.cancelRequested && handle->status.error.empty()) {
    handle->status.error = kCanceled;
  }
  return joinedState(handle);
}

std::string const& getErrorMessage(process_handle* handle) {
  checkHandle(handle);
  if (handle->joined) return handle->status.error;
  bool done = false;
  {
    StatusLock lock(handle->status);
    done = handle->status.done;
  }
  if (!done) throw std::logic_error("error message requested while process is still running");
  join(handle);
  return handle->status.error;
}

void cancel(process_handle* handle, bool wait) {
  checkHandle(handle);
  if (handle->joined) {
    handle->status.error = kCanceled;
    return;
  }
  {
    StatusLock lock(handle->status);
    if (!handle->status.done) {
      handle->status.cancelRequested = true;
    } else if (handle->status.cancelRequested && handle->status.error.empty()) {
      handle->status.error = kCanceled;
    }
  }
  if (wait) join(handle);
}

void shutdown(process_handle* handle) {
  checkHandle(handle);
  if (!handle->joined) {
    bool done = false;
    {
      StatusLock lock(handle->status);
      done = handle->status.done;
    }
    if (!done) throw std::logic_error("shutdown of ongoing process");
    join(handle);
  }
  platform::liveRegistryOf<process_handle>().remove(handle);
  handle->self = nullptr;
  handle->tag = nullptr;
  pthread_mutex_destroy(&handle->status.mutex);
  delete handle;
}

}  // namespace oscorstructure
