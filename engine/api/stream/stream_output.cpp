#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/front_end_timeline.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// A cleaning handle delivers from the first engine of its list that has something.
template <class T>
int firstDelivering(TRV_handleS& h, T* out, int n) {
  for (const TRV_handleEntry& e : h.mHandles) {
    const int r = getOutput<T>(e.handle, out, n, nullptr);
    if (r > 0) return r;
  }
  return 0;
}

// False, with the error text set, for a dead handle and for a null array that frames or records
// would be lost in.
bool outputRefused(const TRV_handleS* h, const void* out, int n) {
  const FpuStateGuard guard("getOutput");
  if (!usableStream(h, "getOutput")) return true;
  if (out != nullptr || n <= 0) return false;
  setErrorMessage("getOutput: the output array is null\n");
  return true;
}

template <class T>
int samplesOut(TRV_handleS* h, T* out, int n) {
  if (outputRefused(h, out, n)) return -1;
  if (h->mCleanState == nullptr) return getOutput<T>(h->mMainHandle, out, n, nullptr);
  return firstDelivering(*h, out, n);
}

// The engine of a multi-analysis handle that delivers the records of `index` (one of the
// handle's index fields).
template <class T>
int recordsOut(TRV_handleS* h, T* out, int n, int TRV_handleS::*index) {
  if (outputRefused(h, out, n)) return -1;
  if (h->mCleanState != nullptr) return firstDelivering(*h, out, n);
  if (h->mHandles.empty()) return getOutput<T>(h->mMainHandle, out, n, nullptr);
  const int i = h->*index;
  if (i < 0 || i >= static_cast<int>(h->mHandles.size())) return 0;
  return getOutput<T>(h->mHandles[static_cast<std::size_t>(i)].handle, out, n, nullptr);
}

}  // namespace

int getOutput(TRV_handleS* h, float* out, int n) {
  return samplesOut(h, out, n);
}

int getOutput(TRV_handleS* h, short* out, int n) {
  return samplesOut(h, out, n);
}

int getOutput(TRV_handleS* h, TransientInfo* out, int n) {
  return recordsOut(h, out, n, &TRV_handleS::mTransientIndex);
}

int getOutput(TRV_handleS* h, ExtendedTransientInfo* out, int n) {
  return recordsOut(h, out, n, &TRV_handleS::mTransientIndex);
}

int getOutput(TRV_handleS* h, VufInfo* out, int n) {
  return recordsOut(h, out, n, &TRV_handleS::mVufIndex);
}

int getOutput(TRV_handleS* h, F0Info* out, int n) {
  return recordsOut(h, out, n, &TRV_handleS::mF0Index);
}

int getOBufSize(TRV_handleS* h) {
  const FpuStateGuard guard("getOBufSize");
  if (!usableStream(h, "getOBufSize")) return -1;
  return streamOutputLevel(*h);
}

namespace {

// The engine the host's samples enter: the innermost front end's, else the main engine.
const P_handle& fedEngine(const TRV_handleS* h) {
  while (h->mFrontEnd != nullptr) h = h->mFrontEnd;
  return *h->mMainHandle;
}

// Frames of engine `e` as frames of the host's input: the engines behind a resampling front end
// count at the processing rate.
double hostFramesPer(const P_handle& e, const TRV_handleS* h) {
  const double host = fedEngine(h).inputSampleRate;
  const double own = e.inputSampleRate;
  return host > 0.0 && own > 0.0 && std::isfinite(host) && std::isfinite(own) ? host / own : 1.0;
}

// The engines whose output the host takes: the list of a multi-analysis or cleaning handle, else
// the main engine.
template <class Visit>
void forOutputEngines(const TRV_handleS* h, Visit visit) {
  if (h->mHandles.empty()) {
    visit(*h->mMainHandle);
    return;
  }
  for (const TRV_handleEntry& entry : h->mHandles) visit(*entry.handle);
}

// The frames the host fed minus the input position (in the host's frames) that the output of
// the latest engine has reached.
int delayOf(const TRV_handleS* h) {
  double reached = std::numeric_limits<double>::infinity();
  forOutputEngines(h, [&](const P_handle& e) {
    reached = std::min(reached, static_cast<double>(e.outputPosition.load()) * hostFramesPer(e, h));
  });
  return low32(fedEngine(h).inputFrameCount - std::llround(reached));
}

// The bound of the delay in the host's frames: the front end's, and the largest of the engines
// behind it.
int maxDelayOf(const TRV_handleS* h, double transposition) {
  // The engines of a list read the frames the main engine makes of the sound, each as soon as
  // it is made: their own bounds count the window that frame took as theirs.
  // A stretch set and not pushed yet counts as the main engine's, where it is lower.
  const double pending = h->mParamsPending ? h->mStretch : std::numeric_limits<double>::infinity();
  double own =
      h->mMainHandle->getMaxDelay(transposition, pending) * hostFramesPer(*h->mMainHandle, h);
  forOutputEngines(h, [&](const P_handle& e) {
    own = std::max(own, e.getMaxDelay(transposition) * hostFramesPer(e, h));
  });
  // A resampling front end only converts the host's rate: the transposition is the main
  // engine's, never its own.
  const double front = h->mFrontEnd != nullptr ? maxDelayOf(h->mFrontEnd, 0.0) : 0.0;
  const double total = std::ceil(front + own);
  return total < static_cast<double>(std::numeric_limits<int>::max())
             ? static_cast<int>(total)
             : std::numeric_limits<int>::max();
}

// The frames the host gives a front end of one level before it has delivered `wanted` frames
// more, as its twin tells (-1 when it cannot).
std::int64_t frontEndFramesBefore(TRV_handleS& h, int wanted) {
  TRV_handleS& front = *h.mFrontEnd;
  if (front.mFrontEnd != nullptr || front.mResamplerWords.empty()) return -1;
  const P_handle& frontEngine = *front.mMainHandle;
  if (!front.mTimeline) {
    front.mTimeline =
        FrontEndTimeline::start(front.mResamplerWords, frontEngine.outBuffer.bufferFrames());
  }
  if (!front.mTimeline) return -1;
  // What the front end delivered: the frames it handed to the main engine and any it holds.
  const std::int64_t delivered =
      h.mMainHandle->inputFrameCount + std::max(0, outputLevel(frontEngine));
  return front.mTimeline->framesBefore(frontEngine.inputFrameCount, delivered, wanted);
}

int requiredFramesOf(TRV_handleS* h, int input) {
  if (input != 0 || h->mFrontEnd == nullptr) return getRequiredFrames(h->mMainHandle, input);
  const int d = getRequiredFrames(h->mMainHandle, 0);
  // The frames the main engine asks for come from the front end, which delivers them in steps of
  // its own: its twin says how many host frames bring them, to the frame.
  if (d > 0) {
    const std::int64_t exact = frontEndFramesBefore(*h, d);
    if (exact > 0 && exact <= std::numeric_limits<int>::max()) return static_cast<int>(exact);
  }
  const int e = requiredFramesOf(h->mFrontEnd, 0);
  const P_handle& main = *h->mMainHandle;
  const double r1 = main.inputSampleRate;
  const double r2 = main.soundOutput.outputSampleRate;
  if (!(r1 != 0.0) || !(r2 != 0.0) || std::isnan(r1) || std::isnan(r2)) {
    throw InternalError("getRequiredFrames no sample rate info in resampler\n", -1);
  }
  if (d == 0) return 0;
  const double b = static_cast<double>(h->mFrontEnd->mMainHandle->inBuffer[0].size());
  const int blocks = static_cast<int>(std::ceil(d * r1 / (b * r2))) - 1;
  const int ratio = static_cast<int>(std::ceil(r1 / r2));
  return e + static_cast<int>(b) * blocks + std::max(1, ratio);
}

}  // namespace

int getDelay(TRV_handleS* h) {
  const FpuStateGuard guard("getDelay");
  // A delay may be negative (the output ahead of the input): a refusal answers INT_MIN.
  if (!usableStream(h, "getDelay")) return std::numeric_limits<int>::min();
  return delayOf(h);
}

int getMaxDelay(TRV_handleS* h, double transposition) {
  const FpuStateGuard guard("getMaxDelay");
  if (!usableStream(h, "getMaxDelay")) return -1;
  if (!delayTranspositionUsable("getMaxDelay", transposition)) return -1;
  return maxDelayOf(h, transposition);
}

int getRequiredSampleFrames(TRV_handleS* h, int input) {
  const FpuStateGuard guard("getRequiredSampleFrames");
  if (!usableStream(h, "getRequiredSampleFrames")) return -1;
  return requiredFramesOf(h, input);
}

int getFFTSize(TRV_handleS* h, int input) {
  const FpuStateGuard guard("getFFTSize");
  if (!usableStream(h, "getFFTSize")) return -1;
  return getFFTSize(h->mMainHandle, input);
}

int getWindowSize(TRV_handleS* h, int input) {
  const FpuStateGuard guard("getWindowSize");
  if (!usableStream(h, "getWindowSize")) return -1;
  return getWindowSize(h->mMainHandle, input);
}

}  // namespace trv_2_99_115
