// The exported functions of the beat engine, the handle's worker and its status queries.
#include <pthread.h>

#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "beat/api/compute_beats.h"
#include "beat/api/oscorbeat.h"
#include "common/abstract_reader.h"
#include "common/create_reader.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "platform/live_registry.h"

namespace oscorbeat {

// Shared by the worker and the host thread under the mutex; once the worker is joined, the host
// uses it without locking. The mutex gets no initial value here: process initialises it and
// shutdown destroys it.
struct ProcessStatus {
  pthread_mutex_t mutex;
  // Empty means success once the worker is done; a text here makes the handle count as failed or
  // canceled.
  std::string error;
  double position = 0.0;
  bool cancel_requested = false;
  bool done = false;
};

// The settings are written before the worker starts and the results are read after it is joined,
// so neither needs the mutex. The object must stay at one address: the worker, the registry, self
// and progress.user all point at it or into it.
struct process_handle {
  process_handle* self = nullptr;
  const void* tag = nullptr;
  std::unique_ptr<oscorcommon::AbstractReader> reader;
  kelvo::KelvoVector<double> markers;
  kelvo::KelvoVector<int> positions;
  double preferred_tempo = 0.0;
  double tempo_sigma = 0.0;
  double start_time = 0.0;
  double end_time = 0.0;
  int meter_code = 0;
  bool constant_tempo = false;
  bool compute_positions = false;
  oscorcommon::ProgressCallback progress;
  ProcessStatus status;
  pthread_t thread{};
  // Used by the host side only, hence read without the lock. It also keeps pthread_join from being
  // called twice on the same thread, which is undefined.
  bool joined = false;
};

namespace {

// Its address marks an object as a beat-engine handle.
const char handle_tag = 0;
const char* const kCanceled = "processing was canceled";

void checkHandle(process_handle* handle) {
  // The registry is asked first: it gets only the pointer's value, and the || stops there for an
  // unknown handle, so freed memory is not read through self or tag.
  if (!platform::liveRegistryOf<process_handle>().contains(handle) || handle->self != handle ||
      handle->tag != &handle_tag) {
    throw std::invalid_argument("internal error: invalid process handle");
  }
}

class StatusLock {
 public:
  explicit StatusLock(ProcessStatus& status) : mutex_(status.mutex) {
    // A throwing constructor leaves no object, so the destructor cannot unlock a mutex that was
    // not locked.
    if (pthread_mutex_lock(&mutex_) != 0) throw std::runtime_error("error locking mutex");
  }
  ~StatusLock() { pthread_mutex_unlock(&mutex_); }
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;

 private:
  pthread_mutex_t& mutex_;
};

// Runs on the worker, called from the analysis. Returning false asks the analysis to stop;
// processThread then expects a cancel_exception.
bool progressCallback(void* user, double position) {
  auto* status = static_cast<ProcessStatus*>(user);
  if (pthread_mutex_lock(&status->mutex) != 0) throw std::runtime_error("error locking mutex");
  const bool goOn = !status->cancel_requested;
  // A report below the last one keeps the position: it never falls while the analysis runs.
  if (goOn && position > status->position) status->position = position;
  pthread_mutex_unlock(&status->mutex);
  return goOn;
}

// Sets the error text and done under one lock, so a host that sees done also sees the outcome. A
// failure passes keepCancel = false: clearing the request makes finishedState report 4 and not 3,
// and keeps join from replacing the failure's text.
void finish(ProcessStatus& status, const char* error, bool keepCancel) {
  pthread_mutex_lock(&status.mutex);
  if (error != nullptr) status.error = error;
  if (!keepCancel) status.cancel_requested = false;
  status.done = true;
  pthread_mutex_unlock(&status.mutex);
}

// Blocks until the worker ends. The caller must not hold the status mutex, which the worker needs
// for its reports and for finish, and must have checked that joined is still false.
void join(process_handle* handle) {
  pthread_join(handle->thread, nullptr);
  handle->joined = true;
  // The request can still be set after a normal end, when the cancel came too late for a progress
  // report to act on it; the result then counts as canceled.
  if (handle->status.cancel_requested) handle->status.error = kCanceled;
}

// Joins a finished worker; throws `incomplete` while it runs.
void joinIfFinished(process_handle* handle, const char* incomplete) {
  if (handle->joined) return;
  bool done = false;
  {
    // The block releases the lock before the throw or the join below.
    StatusLock lock(handle->status);
    done = handle->status.done;
  }
  if (!done) throw std::logic_error(incomplete);
  join(handle);
}

// Gives a late cancel its text: the worker ended normally, but the request was set before done.
// The caller holds the lock.
void canceledFixUp(ProcessStatus& status) {
  if (status.done && status.cancel_requested && status.error.empty()) status.error = kCanceled;
}

// Valid only for an ended worker, and before the join only after canceledFixUp: a late cancel
// still has an empty error and would be reported as 1.
int finishedState(const process_handle* handle) {
  if (handle->status.error.empty()) return 1;
  return handle->status.cancel_requested ? 3 : 4;
}

void* processThread(void* argument) {
  auto* handle = static_cast<process_handle*>(argument);
  // An exception leaving a thread function would terminate the program, so each one becomes an
  // error text in the status.
  try {
    computeBeats(*handle->reader, handle->constant_tempo, handle->meter_code,
                 handle->preferred_tempo, handle->tempo_sigma, handle->start_time, handle->end_time,
                 &handle->markers, handle->compute_positions ? &handle->positions : nullptr,
                 &handle->progress);
    // The last report of 1.0 ignores the callback's answer, so a cancel made just before it does
    // not stop the analysis. Keeping the request lets canceledFixUp or join turn this end into a
    // canceled one.
    finish(handle->status, nullptr, true);
  } catch (const oscorcommon::cancel_exception&) {
    finish(handle->status, kCanceled, true);
  } catch (const std::exception& e) {
    finish(handle->status, e.what(), false);
  } catch (...) {
    finish(handle->status, "internal error", false);
  }
  return nullptr;
}

}  // namespace

process_handle* process(int path_count, char const** paths, bool constant_tempo, forced_meter meter,
                        double preferred_tempo, double tempo_sigma, bool compute_positions,
                        double start_time, double end_time) {
  if (path_count <= 0) throw std::out_of_range("invalid number of paths");
  if (paths == nullptr) throw std::invalid_argument("invalid paths");
  // Values that are not numbers (or infinite) would pass the ordered comparisons and reach the
  // analysis; they are refused too.
  if (!(preferred_tempo > 0.0) || !std::isfinite(preferred_tempo)) {
    throw std::out_of_range("invalid preferred tempo");
  }
  if (!(tempo_sigma >= 0.0) || !std::isfinite(tempo_sigma)) {
    throw std::out_of_range("invalid tempo sigma");
  }
  if (!std::isfinite(start_time))
    throw std::out_of_range("invalid start time (not a finite number)");
  if (!std::isfinite(end_time)) throw std::out_of_range("invalid end time (not a finite number)");
  // The order is checked only for a real end time; 0 or less stands for the end of the sound,
  // whatever the start.
  if (end_time > 0.0 && !(start_time < end_time)) {
    throw std::out_of_range("end_time is lower than start_time");
  }
  auto handle = std::make_unique<process_handle>();
  // The reader is created on the caller's thread, so an unreadable sound throws from process
  // itself; the unique_ptr frees the handle on that and on later throws.
  handle->reader = oscorcommon::createReader(path_count, paths);
  handle->preferred_tempo = preferred_tempo;
  handle->tempo_sigma = tempo_sigma;
  handle->start_time = start_time;
  handle->end_time = end_time;
  switch (meter) {
    case meter_4_4:
      handle->meter_code = 22;
      break;
    case meter_12_8:
      handle->meter_code = 23;
      break;
    case meter_3_4:
      handle->meter_code = 32;
      break;
    case meter_free:
      // Zero is the code for no forced meter; progressBudget weighs the last stage differently for
      // any other value.
      handle->meter_code = 0;
      break;
    default:
      throw std::logic_error("invalid meter specification");
  }
  handle->constant_tempo = constant_tempo;
  handle->compute_positions = compute_positions;
  handle->progress.callback = &progressCallback;
  handle->progress.user = &handle->status;
  // Comes after the checks and the reader, so a throw from those leaves no mutex to destroy.
  if (pthread_mutex_init(&handle->status.mutex, nullptr) != 0) {
    throw std::runtime_error("error creating mutex");
  }
  platform::liveRegistryOf<process_handle>().add(handle.get());
  handle->joined = false;
  // From here the worker uses the handle. It reads neither self nor tag, so they can be set
  // afterwards, before the caller receives the pointer.
  if (pthread_create(&handle->thread, nullptr, &processThread, handle.get()) != 0) {
    platform::liveRegistryOf<process_handle>().remove(handle.get());
    pthread_mutex_destroy(&handle->status.mutex);
    throw std::runtime_error("internal error on thread creation");
  }
  handle->self = handle.get();
  handle->tag = &handle_tag;
  return handle.release();
}

int getState(process_handle* handle) {
  checkHandle(handle);
  if (handle->joined) return finishedState(handle);
  StatusLock lock(handle->status);
  if (!handle->status.done) return handle->status.cancel_requested ? 2 : 0;
  // Must precede finishedState, which tells success by the empty error text.
  canceledFixUp(handle->status);
  return finishedState(handle);
}

double getPosition(process_handle* handle) {
  checkHandle(handle);
  // The running position plays no part after the end: success gives exactly 1.0, and a failure or
  // cancel gives -1.0.
  if (handle->joined) return handle->status.error.empty() ? 1.0 : -1.0;
  StatusLock lock(handle->status);
  if (!handle->status.done) return handle->status.position;
  canceledFixUp(handle->status);
  return handle->status.error.empty() ? 1.0 : -1.0;
}

double getMaxPosition(process_handle* handle) {
  checkHandle(handle);
  return 1.0;
}

void cancel(process_handle* handle, bool wait) {
  checkHandle(handle);
  if (handle->joined) {
    handle->status.error = kCanceled;
    return;
  }
  {
    // The lock ends with this block, before the join below; waiting with it held would deadlock
    // with the worker's next report.
    StatusLock lock(handle->status);
    if (!handle->status.done) {
      handle->status.cancel_requested = true;
    } else {
      canceledFixUp(handle->status);
    }
  }
  if (wait) join(handle);
}

void getMarkers(process_handle* handle, std::vector<double>& markers) {
  checkHandle(handle);
  const char* incomplete = "internal error: markers requested on incomplete process";
  // Joining first makes the worker's writes to the markers visible here without a lock.
  joinIfFinished(handle, incomplete);
  if (!handle->status.error.empty()) throw std::logic_error(incomplete);
  markers.assign(handle->markers.data(), handle->markers.data() + handle->markers.size());
}

void getMarkersAndPosition(process_handle* handle, std::vector<BeatMarker>& markers) {
  checkHandle(handle);
  if (!handle->compute_positions) {
    throw std::logic_error("internal error: beat positions were not requested in process");
  }
  const char* incomplete = "internal error: beat positions requested on incomplete process";
  joinIfFinished(handle, incomplete);
  if (!handle->status.error.empty()) throw std::logic_error(incomplete);
  const int n = handle->markers.size();
  markers.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    markers[static_cast<std::size_t>(i)].time = handle->markers[i];
    // The analysis counts from 0 at the downbeat, the interface from 1: positions 0, 1, 2, 3
    // become 1, 2, 3, 4.
    markers[static_cast<std::size_t>(i)].position =
        (i < handle->positions.size() ? handle->positions[i] : 0) + 1;
  }
}

std::string const& getErrorMessage(process_handle* handle) {
  checkHandle(handle);
  joinIfFinished(handle, "error message requested while process is still running");
  return handle->status.error;
}

void shutdown(process_handle* handle) {
  checkHandle(handle);
  joinIfFinished(handle, "shutdown of ongoing process");
  // Removed before the memory is freed, so a later call with this pointer is refused by the
  // registry lookup. The join above also guarantees that the worker has left the mutex before it
  // is destroyed.
  platform::liveRegistryOf<process_handle>().remove(handle);
  handle->self = nullptr;
  handle->tag = nullptr;
  pthread_mutex_destroy(&handle->status.mutex);
  delete handle;
}

void getDefaultSettings(bool& constant_tempo, forced_meter& meter, double& preferred_tempo,
                        double& tempo_sigma, bool& compute_positions) {
  constant_tempo = false;
  meter = meter_free;
  preferred_tempo = 120.0;
  tempo_sigma = 80.0;
  compute_positions = true;
}

char const* getVersion() {
  return "1.13.1";
}

}  // namespace oscorbeat
