#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/stream_api.h"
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
  if (!usableStream(h, "getOBufSize")) return -1;
  return streamOutputLevel(*h);
}

namespace {

int delayOf(TRV_handleS* h) {
  if (h->mHandles.empty()) {
    const int front = h->mFrontEnd != nullptr ? delayOf(h->mFrontEnd) : 0;
    return front + getCurrDelay(h->mMainHandle);
  }
  const P_handle& e = h->mFrontEnd != nullptr ? *h->mFrontEnd->mMainHandle : *h->mMainHandle;
  std::int64_t smallest = h->mHandles.front().handle->outputPosition.load();
  for (const TRV_handleEntry& entry : h->mHandles) {
    smallest = std::min(smallest, entry.handle->outputPosition.load());
  }
  return low32(e.inputFrameCount - smallest);
}

int maxDelayOf(TRV_handleS* h, double transposition) {
  const int index = h->mSpectrumIndex;
  const P_handle& e = index >= 0 && index < static_cast<int>(h->mHandles.size())
                          ? *h->mHandles[static_cast<std::size_t>(index)].handle
                          : *h->mMainHandle;
  const int front = h->mFrontEnd != nullptr ? maxDelayOf(h->mFrontEnd, transposition) : 0;
  return front + e.getMaxDelay(transposition);
}

int requiredFramesOf(TRV_handleS* h, int input) {
  if (input != 0 || h->mFrontEnd == nullptr) return getRequiredFrames(h->mMainHandle, input);
  const int d = getRequiredFrames(h->mMainHandle, 0);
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
  // A delay may be negative (the output ahead of the input): a refusal answers INT_MIN.
  if (!usableStream(h, "getDelay")) return std::numeric_limits<int>::min();
  return delayOf(h);
}

int getMaxDelay(TRV_handleS* h, double transposition) {
  if (!usableStream(h, "getMaxDelay")) return -1;
  return maxDelayOf(h, transposition);
}

int getRequiredSampleFrames(TRV_handleS* h, int input) {
  if (!usableStream(h, "getRequiredSampleFrames")) return -1;
  return requiredFramesOf(h, input);
}

int getFFTSize(TRV_handleS* h, int input) {
  if (!usableStream(h, "getFFTSize")) return -1;
  return getFFTSize(h->mMainHandle, input);
}

int getWindowSize(TRV_handleS* h, int input) {
  if (!usableStream(h, "getWindowSize")) return -1;
  return getWindowSize(h->mMainHandle, input);
}

}  // namespace trv_2_99_115
