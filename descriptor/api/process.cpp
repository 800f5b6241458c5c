// The exported functions of the descriptor engine.
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/create_reader.h"
#include "descriptor/api/lld_exception.h"
#include "descriptor/api/oscordescriptor.h"
#include "descriptor/api/process_handle.h"
#include "descriptor/framework/global_parameters.h"
#include "platform/live_registry.h"

namespace oscordescriptor {

namespace {

// Its address marks the handles this library made.
const char handleTag = 0;

// Indexed by the descriptor_type value, as are kMatrixTypes and the handle's `slots`; the three
// must keep the same order and length.
const char* const kMatrixNames[6] = {"Loudness",         "Sharpness",       "SpectralCentroid",
                                     "SpectralDecrease", "SpectralRolloff", "SpectralSpread"};
const char* const kMatrixTypes[6] = {"1LDN", "1SHA", "1SCN", "1SDE", "1SRO", "1SSP"};

// Guards the tables and `slots` against an index outside their six entries.
bool validType(int type) {
  return type >= 0 && type <= 5;
}

// Holds the status mutex for a scope.
class StatusLock {
 public:
  // When the lock fails the constructor throws, so the destructor does not run and a mutex that
  // was not taken is not unlocked.
  explicit StatusLock(ProcessStatus& status) : status_(status) {
    if (pthread_mutex_lock(&status_.mutex) != 0) throw std::runtime_error("error locking mutex");
  }
  ~StatusLock() { pthread_mutex_unlock(&status_.mutex); }
  // A copy would unlock the same mutex a second time.
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;

 private:
  ProcessStatus& status_;
};

// Only a handle that process() made and shutdown() has not yet freed is read through.
process_handle& checked(process_handle* handle) {
  // The registry is asked first: `self` and `tag` are read only for an address it knows, so a
  // stale pointer is not dereferenced.
  if (!platform::liveRegistryOf<process_handle>().contains(handle) || handle->self != handle ||
      handle->tag != &handleTag) {
    throw std::invalid_argument("internal error: invalid process handle");
  }
  return *handle;
}

bool isDone(process_handle& h) {
  StatusLock lock(h.status);
  return h.status.done != 0;
}

// Blocks until the thread ends, and may run only once per handle, so callers test `joined` first.
// Afterwards the status is read without the mutex, since no worker is left to write it. A set
// cancel flag replaces whatever error the worker left.
void join(process_handle& h) {
  pthread_join(h.thread, nullptr);
  h.joined = 1;
  if (h.status.cancel) h.status.error = "processing was canceled";
}

// Joins a worker that has finished; true when the worker is done (joined now or before).
bool completion(process_handle& h) {
  // Does not wait for the analysis: a running worker gives false at once, and join() is reached
  // only when `done` is set.
  if (h.joined) return true;
  if (!isDone(h)) return false;
  join(h);
  return true;
}

// After the worker is done: a cancel request it did not see still makes the analysis canceled.
void settleCancel(ProcessStatus& status) {
  // The caller must hold the status mutex. An empty error means success to the functions below, so
  // the flag has to be turned into text before they test it.
  if (status.cancel && status.error.empty()) status.error = "processing was canceled";
}

// Joins a finished worker as a side effect. A failed or canceled analysis is refused just like a
// running one, so the results are read only after success.
void requireComplete(process_handle& h) {
  if (!completion(h) || !h.status.error.empty()) {
    throw std::logic_error("values requested on incomplete process");
  }
}

void copyColumn(const process_handle& h, int column, std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(h.resultRows));
  // The columns lie one after another: with 4 rows, column 2 starts at element 8. The cast makes
  // the product a std::size_t rather than an int.
  const double* c = h.results.data() + static_cast<std::size_t>(column) * h.resultRows;
  for (int i = 0; i < h.resultRows; ++i) out[static_cast<std::size_t>(i)] = c[i];
}

// Releases a handle whose worker is not running (or was never started).
struct HandleRelease {
  // Stays false until the mutex exists, so that a handle dropped earlier is deleted without
  // destroying an uninitialised mutex.
  bool mutexMade = false;
  void operator()(process_handle* h) const {
    if (h == nullptr) return;
    if (mutexMade) pthread_mutex_destroy(&h->status.mutex);
    delete h;
  }
};

// The frames the worker would cut at the analysis rate: a window, a hop or an FFT length it
// cannot serve is refused here, before any worker starts (a rate whose bands the analysis cannot
// hold, below 1000 Hz, is left to the worker, which names it).
void refuseFrameShape(double soundRate, double askedRate, double windowSeconds, double hopSeconds,
                      int padding) {
  const double rate = frameRate(soundRate, askedRate);
  // No sample count can be derived from a zero, negative, NaN or infinite rate, so such a rate
  // passes through unrefused here.
  if (!(rate > 0.0) || !std::isfinite(rate)) return;
  const double samples = frameSamples(windowSeconds, rate);
  // Written as a negated comparison so that NaN is refused too; the hop test below does the same.
  if (!(samples < static_cast<double>(kMaxFftSize))) {
    throw std::out_of_range(composeMessage(
        "invalid window size: ", windowSeconds, " s at ", rate, " Hz holds ",
        static_cast<long long>(samples), " samples, and a window holds fewer than ", kMaxFftSize));
  }
  // The hop is judged after rounding: 0.00001 s at 44100 Hz is 0.441 samples, which rounds to 0
  // and is refused.
  if (!(std::round(hopSeconds * rate) >= 1.0)) {
    throw std::out_of_range(composeMessage("invalid hop size: ", hopSeconds, " s at ", rate,
                                           " Hz is less than one sample"));
  }
  if (paddedFftSize(samples, padding) < 1) {
    throw std::out_of_range(
        composeMessage("invalid FFT padding exponent: ", padding, " with a window of ",
                       static_cast<long long>(samples), " samples (", windowSeconds, " s at ", rate,
                       " Hz) makes an FFT of more than ", kMaxFftSize,
                       " points; the exponent is at most ", largestFftPadding(samples)));
  }
}

}  // namespace

// `user` is the handle's status, as set in process(). The false answer is how a request made by
// cancel() reaches the running analysis.
bool progressCallback(void* user, double position) {
  ProcessStatus& status = *static_cast<ProcessStatus*>(user);
  StatusLock lock(status);
  if (status.cancel) return false;
  // A report below the last one keeps the position: it never falls while the analysis runs.
  if (position > status.position) status.position = position;
  return true;
}

void getDefaultSettings(double& sampling_rate, window_type& window_shape, double& window_size,
                        double& hop_size, int& fft_padding) {
  // Zero is not a rate in itself: process() replaces any value up to 0 with the rate of the sound.
  sampling_rate = 0.0;
  window_shape = WINDOW_BLACKMAN;
  window_size = 0.06;
  hop_size = 0.02;
  fft_padding = 1;
}

char const* getFrameType() {
  return "1DSC";
}

char const* getMatrixType(descriptor_type type) {
  return validType(type) ? kMatrixTypes[type] : nullptr;
}

char const* getMatrixName(descriptor_type type) {
  return validType(type) ? kMatrixNames[type] : nullptr;
}

char const* getVersion() {
  return "2.11.2";
}

double getMaxPosition(process_handle* handle) {
  // The result is constant, but an invalid handle must still throw.
  checked(handle);
  return 1.0;
}

// Gives the last reported position while running, then 1.0 on success or -1.0 after a failure or a
// cancel. It does not join the worker.
double getPosition(process_handle* handle) {
  process_handle& h = checked(handle);
  if (h.joined) return h.status.error.empty() ? 1.0 : -1.0;
  StatusLock lock(h.status);
  if (!h.status.done) return h.status.position;
  settleCancel(h.status);
  return h.status.error.empty() ? 1.0 : -1.0;
}

// Polling the state leaves a finished worker unjoined; completion() or cancel() with `wait` does
// that.
ProcessState getState(process_handle* handle) {
  process_handle& h = checked(handle);
  if (!h.joined) {
    StatusLock lock(h.status);
    if (!h.status.done) return h.status.cancel ? PROCESS_CANCEL_REQUESTED : PROCESS_RUNNING;
    settleCancel(h.status);
  }
  if (h.status.error.empty()) return PROCESS_FINISHED;
  return h.status.cancel ? PROCESS_CANCELED : PROCESS_FAILED;
}

// The reference points into the handle and dies with it in shutdown(). An empty message means
// success.
std::string const& getErrorMessage(process_handle* handle) {
  process_handle& h = checked(handle);
  if (h.joined) return h.status.error;
  if (!completion(h)) {
    throw std::logic_error("error message requested while process is still running");
  }
  return h.status.error;
}

void getDescriptorTimes(process_handle* handle, std::vector<double>& times) {
  process_handle& h = checked(handle);
  requireComplete(h);
  copyColumn(h, 0, times);
}

void getDescriptorValues(process_handle* handle, descriptor_type type,
                         std::vector<double>& values) {
  process_handle& h = checked(handle);
  requireComplete(h);
  if (!validType(type)) {
    throw std::invalid_argument(composeMessage("invalid descriptor type (", int(type), ")"));
  }
  // Slot 0 means not requested. It cannot be confused with a real column, because column 0 holds
  // the frame times and descriptors start at 1.
  if (h.slots[type] < 1) throw std::logic_error("descriptor values were not requested in process");
  copyColumn(h, h.slots[type], values);
}

// Without `wait` this only leaves a request, and the worker may go on until its next progress
// report; with `wait` it blocks until the thread has ended.
void cancel(process_handle* handle, bool wait) {
  process_handle& h = checked(handle);
  if (h.joined) {
    h.status.error = "processing was canceled";
    return;
  }
  {
    StatusLock lock(h.status);
    if (h.status.done) {
      settleCancel(h.status);
    } else {
      h.status.cancel = 1;
    }
  }
  // The worker needs the mutex to finish: it is released before the join.
  if (wait) join(h);
}

// Refuses to wait for a running worker, so a host that wants to stop early calls cancel() with
// `wait` first.
void shutdown(process_handle* handle) {
  process_handle& h = checked(handle);
  if (!h.joined) {
    if (!isDone(h)) throw std::logic_error("shutdown of ongoing process");
    // `done` may be set while the thread is still on its way out, so it is joined before its
    // handle is freed.
    completion(h);
  }
  // Removed before the memory goes, so that a later call with this pointer is refused by
  // checked().
  platform::liveRegistryOf<process_handle>().remove(&h);
  h.self = nullptr;
  h.tag = nullptr;
  HandleRelease{true}(&h);
}

// Checks the plain arguments before acquiring anything, then opens the sound, numbers the result
// columns and starts the worker. The caller owns the returned handle until shutdown().
process_handle* process(int path_count, char const** paths, double sampling_rate,
                        window_type window_shape, double window_size, double hop_size,
                        int fft_padding, std::vector<descriptor_type> const& descriptors) {
  if (path_count < 1) throw std::out_of_range("invalid number of paths");
  if (paths == nullptr) throw std::invalid_argument("invalid paths");
  if (!(window_size > 0.0) || !std::isfinite(window_size)) {
    throw std::out_of_range("invalid window size");
  }
  if (!(hop_size > 0.0) || !std::isfinite(hop_size)) throw std::out_of_range("invalid hop size");
  if (window_size < hop_size) throw std::out_of_range("hop_size is greater than window_size");
  if (fft_padding < 0) throw std::out_of_range("invalid FFT padding exponent");
  if (!std::isfinite(sampling_rate)) throw std::out_of_range("invalid sampling rate");
  // Resampling far above the rates of sound makes the work and the memory grow without measure.
  if (sampling_rate > oscorcommon::kHighestSampleRate) {
    throw std::out_of_range("invalid sampling rate (at most " +
                            std::to_string(oscorcommon::kHighestSampleRate) + " Hz)");
  }
  if (descriptors.empty()) throw std::invalid_argument("descriptor list is empty");

  HandleRelease release;
  // The deleter is held by reference, so setting `release.mutexMade` later still affects how an
  // exception below frees the handle.
  std::unique_ptr<process_handle, HandleRelease&> owner(new process_handle, release);
  process_handle& h = *owner;
  h.progress.callback = progressCallback;
  h.progress.user = &h.status;
  if (pthread_mutex_init(&h.status.mutex, nullptr) != 0) {
    throw std::runtime_error("error creating mutex");
  }
  release.mutexMade = true;
  h.joined = 0;
  h.reader = oscorcommon::createReader(path_count, paths);

  h.sampling_rate =
      sampling_rate <= 0.0 ? static_cast<double>(h.reader->sampleRate()) : sampling_rate;
  if (window_shape < WINDOW_BLACKMAN || window_shape > WINDOW_HANNING2) {
    throw std::logic_error("invalid window type");
  }
  // Needs the rate of the sound, so it can run only once the reader is open.
  refuseFrameShape(static_cast<double>(h.reader->sampleRate()), h.sampling_rate, window_size,
                   hop_size, fft_padding);
  h.window_shape = window_shape;
  h.window_size = window_size;
  h.hop_size = hop_size;
  h.fft_padding = fft_padding;
  // This pass only marks the requested types with 1, which also exposes duplicates; the next pass
  // turns the marks into column numbers.
  for (descriptor_type d : descriptors) {
    if (!validType(d)) {
      throw std::invalid_argument(composeMessage("invalid descriptor type (", int(d), ")"));
    }
    if (h.slots[d] != 0) throw std::invalid_argument("descriptor list contains duplicates");
    h.slots[d] = 1;
  }
  // Columns follow the type order, not the caller's: a request for types 4 and 0 gives slots[0] =
  // 1, slots[4] = 2 and `requested` = 2.
  for (int i = 0; i < 6; ++i) {
    if (h.slots[i] != 0) h.slots[i] = ++h.requested;
  }

  // The worker receives the handle itself, so its settings and slots must be complete before this
  // call.
  if (pthread_create(&h.thread, nullptr, processThread, &h) != 0) {
    throw std::runtime_error("internal error on thread creation");
  }
  // Marked and registered only after the thread has started, so checked() does not accept a handle
  // whose thread creation failed.
  h.self = &h;
  h.tag = &handleTag;
  platform::liveRegistryOf<process_handle>().add(&h);
  return owner.release();
}

}  // namespace oscordescriptor
