#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/core/engine_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/p_handle.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"
#include "engine/io/input_ring.h"

namespace trv_2_99_115 {

namespace {

// Pumps in a row that take no sample before a feeding call gives up: an input that asks for
// nothing while the graph waits must not hold the call forever.
constexpr int kIdlePumpLimit = 64;

// Samples are converted in chunks of this many values, without allocating.
constexpr int kChunkSamples = 4096;

// 16-bit sound samples arrive scaled to [-1, 1] in a sample ring; data frames take the numbers.
constexpr float kShortScale = 1.0f / 32767.0f;

template <class T>
float soundSample(T v) {
  if constexpr (std::is_same_v<std::remove_cv_t<T>, short>) {
    return static_cast<float>(v) * kShortScale;
  } else {
    return static_cast<float>(v);
  }
}

// Hands up to `frames` frames of `in` (null: silence) to `take` as float frames, a chunk of at
// most room() frames at a time, without allocating for chunks of ordinary width; `take`(chunk, n)
// returns the frames it took. Stops when `take` takes less than a chunk or room() is 0. Returns
// the frames taken.
template <class T, class Take, class Room>
int handOver(const T* in, int frames, int channels, Take take, Room room) {
  if constexpr (std::is_same_v<std::remove_cv_t<T>, float>) {
    return take(in, frames);
  } else {
    if (in == nullptr) return take(static_cast<const float*>(nullptr), frames);
    float chunk[kChunkSamples];
    std::vector<float> wide;  // only for frames wider than a chunk
    float* buffer = chunk;
    int chunkFrames = kChunkSamples / channels;
    if (chunkFrames < 1) {
      wide.resize(static_cast<std::size_t>(channels));
      buffer = wide.data();
      chunkFrames = 1;
    }
    int taken = 0;
    while (taken < frames && room() > 0) {
      const int n = std::min({chunkFrames, frames - taken, room()});
      const T* src = in + static_cast<std::int64_t>(taken) * channels;
      for (int i = 0; i < n * channels; ++i) buffer[i] = soundSample(src[i]);
      const int took = take(buffer, n);
      taken += took;
      if (took < n) break;
    }
    return taken;
  }
}

// Feeds up to `frames` frames of `in` (null: silence) into the ring of memory input `track`, no
// more than it asks for, after the frames its queue holds. Returns the frames taken from `in`.
template <class T>
int feedRing(P_handle& h, int track, const T* in, int frames) {
  InputRing ring(h, track);
  return handOver(
      in, frames, ring.channels(), [&](const float* chunk, int n) { return ring.feed(chunk, n); },
      [&] { return ring.queuedFrames() > 0 ? 0 : static_cast<int>(ring.requested()); });
}

// Queues `frames` frames of `in` (null: silence) behind memory input `track`'s ring, for when the
// input asks for them. False, queueing nothing, when the queue would grow beyond its limit.
template <class T>
bool queueRing(P_handle& h, int track, const T* in, int frames) {
  InputRing ring(h, track);
  if (frames <= 0) return true;
  if (static_cast<std::int64_t>(ring.queuedFrames()) + frames > ring.maxQueuedFrames()) {
    return false;
  }
  handOver(
      in, frames, ring.channels(),
      [&](const float* chunk, int n) { return ring.queue(chunk, n) ? n : 0; },
      [] { return kChunkSamples; });
  return true;
}

// Overwrites the data frame of memory data input `track` from in[0..]; a frame the data does
// not complete is padded with zeros. Returns the samples consumed.
template <class T>
std::int64_t fillDataFrame(P_handle& h, int track, const T* in, std::int64_t available) {
  std::vector<float>& frame = h.inBuffer[track];
  const std::int64_t size = static_cast<std::int64_t>(frame.size());
  const std::int64_t n = std::min(size, available);
  for (std::int64_t i = 0; i < size; ++i) {
    frame[static_cast<std::size_t>(i)] = in != nullptr && i < n ? static_cast<float>(in[i]) : 0.0f;
  }
  h.requiredFrames[track] = 0;
  return n;
}

bool isSampleRing(const P_handle& h, int track) {
  return h.memInput[track] && !h.dataInput[track];
}

// Feeds input `track` from its queue, then from in[done..total) (frames); true when it took
// anything.
template <class T>
bool feedInput(P_handle& h, int track, const T* in, int total, std::int64_t& done) {
  if (!h.memInput[track]) return false;
  const std::int64_t channels = std::max(1, h.numChannels);
  if (h.dataInput[track]) {
    const std::int64_t left = (total - done) * channels;
    const T* from = in != nullptr ? in + done * channels : nullptr;
    const std::int64_t used = fillDataFrame(h, track, from, left);
    if (used <= 0) return false;
    done += (used + channels - 1) / channels;
    return true;
  }
  const int moved = InputRing(h, track).feedQueued();
  const T* from = in != nullptr ? in + done * channels : nullptr;
  const int took = feedRing(h, track, from, static_cast<int>(total - done));
  done += took;
  return moved + took > 0;
}

// Input `track` has frames to give: of this call, or queued by an earlier one.
bool hasFrames(P_handle& h, int track, int total, std::int64_t done) {
  return done < total || (isSampleRing(h, track) && InputRing(h, track).queuedFrames() > 0);
}

// Keeps the frames in[done..total) that input `track` did not take in its queue. False, with
// the error text set, when the queue is full.
template <class T>
bool keepRest(P_handle& h, int track, const T* in, int total, std::int64_t done) {
  if (done >= total || !isSampleRing(h, track)) return true;
  const std::int64_t channels = std::max(1, h.numChannels);
  const T* from = in != nullptr ? in + done * channels : nullptr;
  if (queueRing(h, track, from, static_cast<int>(total - done))) return true;
  setErrorMessage(formatString("process: input %d is given more than %d frames ahead of what it "
                               "reads; feed both inputs alike\n",
                               track + 1, InputRing(h, track).maxQueuedFrames())
                      .c_str());
  return false;
}

// The inputs take the host's frames as they ask for them, and the graph runs whenever every
// memory input holds what it asked for. The chain of one input may be held while the other's
// reads on (an analysis of the other input looks further ahead): the held input then asks for
// nothing, and its frames wait in its queue, so that no frame the host gives is lost.
// A call may give frames of the second input alone (its first input's frames came before, or
// come later), or none once the second input has ended: the passes then run on as far as the
// frames given and queued allow, and the rest wait in the queue.
template <class In1, class In2>
int feedAndRun(P_handle& h, In1* in, int inFrames, In2* in2, int inFrames2) {
  h.frameFed[0] = h.frameFed[1] = false;
  h.inputFrameCount += inFrames;
  if (!h.memInput[0]) return outputLevel(h);
  if (h.dataInput[0] && h.inBuffer[0].empty()) return outputLevel(h);
  std::int64_t i1 = 0;
  std::int64_t i2 = 0;
  if (inFrames <= 0 && inFrames2 <= 0 && !hasFrames(h, 0, 0, i1)) return outputLevel(h);
  int idle = 0;
  const auto more = [&] {
    const bool second = inFrames2 > 0 && hasFrames(h, 1, inFrames2, i2);
    if (inFrames <= 0) return second || (inFrames2 <= 0 && hasFrames(h, 0, 0, i1));
    return hasFrames(h, 0, inFrames, i1) && (inFrames2 == 0 || second);
  };
  while (more()) {
    bool took = feedInput(h, 0, in, inFrames, i1);
    if (inFrames2 != 0) took = feedInput(h, 1, in2, inFrames2, i2) || took;
    const bool ready = !h.waitsForFrames(0) && !h.waitsForFrames(1);
    if (!ready) {
      if (!took) break;  // an input waits for data this call does not carry
      continue;
    }
    if (graphFinished(h)) break;
    pumpGraph(h);
    idle = took ? 0 : idle + 1;
    if (idle > kIdlePumpLimit) break;
  }
  if (graphFinished(h)) return outputLevel(h);
  if (!keepRest(h, 0, in, inFrames, i1)) return -1;
  if (inFrames2 != 0 && !keepRest(h, 1, in2, inFrames2, i2)) return -1;
  return outputLevel(h);
}

// The frames a call gives that the engine could not take: input after the end of the stream, a
// second input the graph lacks, a first input the engine reads from a file, a graph that has
// ended. Such a call is refused, so that no frame is dropped while the call reports success.
// Empty when the engine takes the frames.
std::string inputRefusal(const P_handle& h, const char* call, int inFrames, int inFrames2) {
  if (inFrames <= 0 && inFrames2 <= 0) return std::string();
  if (h.endOfInput.load()) {
    return formatString(
        "%s: the input has ended (processToEOF, or finish or trv_finish of a streaming "
        "handle, was called): the engine takes no more frames; a streaming handle starts a new "
        "stream after reset or trv_reset\n",
        call);
  }
  if (inFrames2 > 0 && !h.memInput[1]) {
    return formatString(
        "%s: the engine has one input: %d frames of a second input were given "
        "(inFrames2 must be 0)\n",
        call, inFrames2);
  }
  if (inFrames2 > 0 && h.secondInputEnded) {
    return formatString(
        "%s: the second input has ended (an inFrames2 of -1 declared it): %d more frames of "
        "it were given\n",
        call, inFrames2);
  }
  if (inFrames > 0 && !h.memInput[0]) {
    return formatString(
        "%s: the engine reads its input from a file, not from memory (its command "
        "line has no -Imem): it takes no frames from the host\n",
        call);
  }
  // An interrupt stops the graph at its next pass: the frames of a call after it would not be
  // run, whether or not a pass has stopped yet.
  if (h.interrupted()) {
    return formatString(
        "%s: an interrupt (trv_abort) stopped the engine: it takes no more frames; an engine "
        "made after the interrupt runs\n",
        call);
  }
  if (graphFinished(h)) {
    return formatString(
        "%s: the engine has ended (its end time was reached, or it was stopped): "
        "it takes no more frames\n",
        call);
  }
  return std::string();
}

// False, with the error text set, when the frames given cannot be taken.
bool refuseInput(const P_handle& h, const char* call, int inFrames, int inFrames2) {
  const std::string text = inputRefusal(h, call, inFrames, inFrames2);
  if (text.empty()) return false;
  setErrorMessage(text.c_str());
  return true;
}

// False when `count` frames of silence may be made; otherwise true, with the error text set.
bool refuseSilence(const char* name, int count) {
  if (count <= kMaxSilenceFrames) return false;
  setErrorMessage(formatString("process: %s %d of silence (a null input) is more than the %d "
                               "frames one call takes\n",
                               name, count, kMaxSilenceFrames)
                      .c_str());
  return true;
}

// A memory input still waits for frames the host has not given: a pass would cut its frame out
// of what the input held before them, so none may run until they come.
bool waitsForHostFrames(const P_handle& h) {
  return h.waitsForFrames(0) || h.waitsForFrames(1);
}

}  // namespace

template <class In1, class In2>
int process(P_handle* handle, In1* in, int inFrames, In2* in2, int inFrames2) {
  if (!usableEngine(handle, "process")) return -1;
  FpuStateGuard guard(
      "process(P_handle *ph,INTYPE1* in, int inFrames, INTYPE2* in2, int inFrames2 )");
  if (inFrames < 0 || inFrames2 < -1) {
    setErrorMessage("process: a frame count is negative\n");
    return -1;
  }
  // An inFrames2 of -1 declares the end of the second input: the first input's frames go on
  // alone, and the second input ends as a sound file that ends there does.
  if (inFrames2 == -1) {
    if (!handle->memInput[1]) {
      setErrorMessage(
          "process: the engine has one input: an inFrames2 of -1 ends a second input it lacks\n");
      return -1;
    }
    handle->secondInputEnded = true;
    inFrames2 = 0;
  }
  // A null input is silence the engine makes itself: bounded, as its output is kept until read.
  if ((in == nullptr && refuseSilence("inFrames", inFrames)) ||
      (in2 == nullptr && refuseSilence("inFrames2", inFrames2))) {
    return -1;
  }
  if (refuseInput(*handle, "process", inFrames, inFrames2)) return -1;
  try {
    return feedAndRun(*handle, in, inFrames, in2, inFrames2);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return -1;
}

// Writes one whole frame of `frames` frames (null: silence) into the ring of input 0 from
// index 0, so that the ring holds exactly that frame, oldest sample at the write position.
template <class T>
void fillWholeFrame(P_handle& h, const T* frame, int frames) {
  std::vector<float>& ring = h.inBuffer[0];
  const std::size_t n = static_cast<std::size_t>(frames) * std::max(1, h.numChannels);
  for (std::size_t i = 0; i < n; ++i) {
    ring[i] = frame != nullptr ? boundedSample(soundSample(frame[i])) : 0.0f;  // as the ring does
  }
  h.inWritePos[0] = 0;
  ++h.inWraps[0];
}

std::string frameSizeRefusal(const char* head, const P_handle& h, int inFrames) {
  const std::int64_t channels = std::max(1, h.numChannels);
  return formatString(
      "%s a window of %d frames was given; the input takes windows of %lld frames "
      "(getWindowSize)\n",
      head, inFrames,
      static_cast<long long>(static_cast<std::int64_t>(h.inBuffer[0].size()) / channels));
}

template <class T>
int processFrame(P_handle* handle, T* frame, int inFrames, double soundPos) {
  if (!usableEngine(handle, "processFrame")) return -1;
  FpuStateGuard guard("processFrame(P_handle *ph, INTYPE1* in, int inFrames, double sndPos )");
  P_handle& h = *handle;
  const std::int64_t samples = static_cast<std::int64_t>(inFrames) * std::max(1, h.numChannels);
  if (inFrames <= 0 || static_cast<std::int64_t>(h.inBuffer[0].size()) != samples) {
    setErrorMessage(
        frameSizeRefusal("processFrame called with wrong frame size:", h, inFrames).c_str());
    return -1;
  }
  if (refuseInput(h, "processFrame", inFrames, 0)) return -1;
  if (!std::isfinite(soundPos) || std::fabs(soundPos) > 4.0e18) {
    setErrorMessage("processFrame: the sound position is not a finite sample position\n");
    return -1;
  }
  try {
    h.inputFrameCount = static_cast<std::int64_t>(inFrames / 2 + soundPos);
    h.frameFed[0] = true;
    h.frameSoundPos[0] = soundPos;
    h.requiredFrames[0] = 0;
    if (h.dataInput[0]) {
      // A memory data input takes the values as one packed spectrum.
      fillDataFrame(h, 0, frame, samples);
    } else {
      fillWholeFrame(h, frame, inFrames);
    }
    if (!graphFinished(h)) pumpGraph(h);
    return outputLevel(h);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return -1;
}

int processToEOF(P_handle* handle, int minFrames) {
  if (handle == nullptr) return 0;
  if (!usableEngine(handle, "processToEOF")) return -1;
  FpuStateGuard guard("processToEOF");
  try {
    return drainGraph(*handle, minFrames);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return -1;
}

int process(P_handle* handle) {
  if (!usableEngine(handle, "process")) return -1;
  FpuStateGuard guard("process(P_handle *ph)");
  handle->progress.setStatusMessage("");
  handle->progress.clearPositionChanged();
  try {
    if (!waitsForHostFrames(*handle)) pumpGraph(*handle);
  } catch (const TRVError&) {
    throw;
  } catch (const std::exception& e) {
    throw TRVError(std::string("process: ") + e.what(), eUnspecified, -1);
  } catch (...) {
    throw TRVError("process: unknown exception", eUnspecified, -1);
  }
  if (handle->parts.empty() || handle->parts.back().result == -1) return -1;
  return handle->progress.positionChanged() || !handle->progress.statusMessage().empty() ? 1 : 0;
}

#define TRV_PROCESS_INSTANCE(A, B) \
  template TRV_EXPORT int process<A, B>(P_handle*, A*, int, B*, int);
TRV_PROCESS_INSTANCE(const float, const float)
TRV_PROCESS_INSTANCE(const short, const short)
TRV_PROCESS_INSTANCE(const double, const float)
TRV_PROCESS_INSTANCE(const double, const double)
TRV_PROCESS_INSTANCE(const float, const double)
TRV_PROCESS_INSTANCE(const float, const short)
TRV_PROCESS_INSTANCE(const short, const double)
TRV_PROCESS_INSTANCE(const short, const float)
TRV_PROCESS_INSTANCE(const double, const short)
#undef TRV_PROCESS_INSTANCE

template TRV_EXPORT int processFrame<const float>(P_handle*, const float*, int, double);
template TRV_EXPORT int processFrame<const short>(P_handle*, const short*, int, double);

}  // namespace trv_2_99_115
