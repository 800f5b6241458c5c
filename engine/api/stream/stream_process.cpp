#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

// Pending transposition and stretch reach the main engine before the next block; the flag
// stays set when a setter throws. A value the engine has no stage for (see
// transpositionRefusal) is refused with the reason, until the host takes it back.
void pushPendingParams(TRV_handleS& h) {
  if (!h.mParamsPending) return;
  const P_handle& e = *h.mMainHandle;
  // The host made the handle with a set-up, not a command line: the refusal says what the
  // set-up left out.
  if (transpositionRefusal(e, h.mTranspose + h.mTransposeKeepEnv) != nullptr) {
    throw TRVError(formatString("set_transpose: this handle cannot transpose by %g cents: its "
                                "set-up gives its engine no transposition options (a cf_transform "
                                "without flag 0x02 or with transposition mode 3, vomtrel098, "
                                "cross synthesis, source filter); set the transposition back to "
                                "0\n",
                                h.mTranspose + h.mTransposeKeepEnv),
                   eUnspecified, -1);
  }
  if (dilationRefusal(e, h.mStretch) != nullptr) {
    throw TRVError(formatString("set_stretch: this handle cannot stretch by %g: its set-up gives "
                                "its engine nothing to stretch (the resampling of initResample, "
                                "the source filter); set the stretch back to 1\n",
                                h.mStretch),
                   eUnspecified, -1);
  }
  set_const_transpose(h.mMainHandle, h.mTranspose, h.mTransposeKeepEnv);
  set_const_dilate(h.mMainHandle, h.mStretch);
  h.mParamsPending = false;
}

namespace {

// The engine's refusals name its own calls ("process: ...", "processFrame: ..."): the handle's
// call that made it restates them in its own name, which the C twins then restate in theirs.
int inOwnName(int result, const char* engineCall, const char* call) {
  if (result >= 0) return result;
  const std::string text = errorMessageText();
  const std::string head = std::string(engineCall) + ":";
  if (text.compare(0, head.size(), head) == 0) {
    setErrorMessage((std::string(call) + ":" + text.substr(head.size())).c_str());
  }
  return result;
}

int perChannelResult(const TRV_handleS& h, int result) {
  const int channels = h.mMainHandle->numChannels;
  return (h.mKind & 6) != 0 && channels > 0 ? result / channels : result;
}

// Moves c frames from the front end's engine into the main engine; the main engine's result.
int moveFrontEndOutput(TRV_handleS& h, int c) {
  P_handle& front = *h.mFrontEnd->mMainHandle;
  const std::size_t k = static_cast<std::size_t>(c) * static_cast<std::size_t>(front.numChannels);
  h.mFrontEndOut.resize(k, 0.0f);
  getOutput<float>(&front, h.mFrontEndOut.data(), c, nullptr);
  return process<const float, const float>(h.mMainHandle, h.mFrontEndOut.data(), c, nullptr, 0);
}

template <class T>
int processSamples(TRV_handleS& h, const T* in, int m) {
  pushPendingParams(h);
  int g;
  if (h.mFrontEnd == nullptr) {
    // On a handle of two inputs the one-input call feeds the first input alone: the second has
    // ended (its end is declared with the first such call).
    const bool twoInputs = h.mMainHandle->memInput[1] && h.mCleanState == nullptr;
    g = process<const T, const float>(h.mMainHandle, in, m, nullptr, twoInputs ? -1 : 0);
  } else {
    const int c = processSamples(*h.mFrontEnd, in, m);
    if (c == 0) return streamOutputLevel(h);
    if (c < 0) return -1;
    g = moveFrontEndOutput(h, c);
  }
  if (h.mCleanState != nullptr || g < 0) return g;
  if (!h.mHandles.empty()) return processMultiZuzorors(&h);
  return perChannelResult(h, g);
}

int finishSamples(TRV_handleS& h, int n) {
  pushPendingParams(h);
  int r = 0;
  bool frontDone = false;
  bool mainRun = false;
  bool allDone = false;
  for (;;) {
    if (n > 0 && r >= n) return r;
    if (allDone && mainRun) return r;
    bool skipMain = false;
    if (h.mFrontEnd != nullptr && !frontDone) {
      const int c = finishSamples(*h.mFrontEnd, 1);
      if (c < 0) return c;
      if (c == 0) {
        frontDone = true;
      } else {
        r = moveFrontEndOutput(h, c);
        if (h.mCleanState == nullptr) {
          if (r < 0) return r;
          if (h.mHandles.empty()) r = perChannelResult(h, r);
        }
        if (r < 0) return r;
        skipMain = true;
      }
    }
    if (!skipMain) {
      r = processToEOF(h.mMainHandle, h.mHandles.empty() ? n : 1);
      if (r > 0 && h.mHandles.empty()) r = perChannelResult(h, r);
      if (r < 0) return r;
      mainRun = true;
    }
    if (h.mHandles.empty()) {
      allDone = true;
    } else if (mainRun && r == 0) {
      r = h.mCleanState != nullptr ? h.mCleanState->finishClean(h, n) : finishMultiZuzorors(&h, n);
      allDone = true;
    } else {
      r = h.mCleanState != nullptr ? h.mCleanState->processCleanFrames(h)
                                   : processMultiZuzorors(&h);
    }
  }
}

template <class T>
int processFrameOf(TRV_handleS& h, const T* frame, int m, double sndPos) {
  pushPendingParams(h);
  if (h.mFrontEnd != nullptr) {
    setErrorMessage(
        "process_frame is not supported when the input sample rate and the processing sample rate "
        "are different, considering resampling on output instead");
    return -1;
  }
  const P_handle& e = *h.mMainHandle;
  if (m <= 0 || static_cast<std::int64_t>(e.inBuffer[0].size()) !=
                    static_cast<std::int64_t>(m) * std::max(1, e.numChannels)) {
    setErrorMessage(frameSizeRefusal("process_frame:", e, m).c_str());
    return -1;
  }
  const int rc = inOwnName(processFrame<const T>(h.mMainHandle, frame, m, sndPos), "processFrame",
                           "process_frame");
  if (h.mCleanState != nullptr || rc < 0) return rc;
  if (!h.mHandles.empty()) return processMultiZuzorors(&h);
  return perChannelResult(h, rc);
}

template <class T>
int process2Of(TRV_handleS& h, const T* in1, const T* in2, int m) {
  pushPendingParams(h);
  // An engine without a second memory input would take in1 alone and drop in2 unread: the call
  // is refused instead of reporting the mix as done.
  if (!h.mMainHandle->memInput[1]) {
    setErrorMessage("process2: the handle has one input; its samples go through process\n");
    return -1;
  }
  if (h.mMainHandle->secondInputEnded && m > 0) {
    setErrorMessage(
        "process2: the second input has ended (process, which feeds the first input alone, "
        "declared its end): the first input's frames go on through process\n");
    return -1;
  }
  return inOwnName(process<const T, const T>(h.mMainHandle, in1, m, in2, m), "process", "process2");
}

// Runs `body` for a streaming call: a null or released handle or a negative count is refused, every
// exception becomes the error text and -1.
template <class Body>
int guarded(TRV_handleS* h, int count, const char* name, Body body) {
  // Liveness first: a released handle is freed memory, not even its main engine is read.
  const ErrorTextCall call;
  const FpuStateGuard guard(name);
  if (!usableStream(h, name)) return -1;
  if (count < 0) {
    setErrorMessage((std::string(name) + ": the frame count is negative\n").c_str());
    return -1;
  }
  try {
    return body(*h);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return -1;
}

}  // namespace

int process(TRV_handleS* h, const float* in, int m) {
  return guarded(h, m, "process", [&](TRV_handleS& s) { return processSamples(s, in, m); });
}

int process(TRV_handleS* h, const short* in, int m) {
  return guarded(h, m, "process", [&](TRV_handleS& s) { return processSamples(s, in, m); });
}

int process2(TRV_handleS* h, const float* in1, const float* in2, int m) {
  return guarded(h, m, "process2", [&](TRV_handleS& s) { return process2Of(s, in1, in2, m); });
}

int process2(TRV_handleS* h, const short* in1, const short* in2, int m) {
  return guarded(h, m, "process2", [&](TRV_handleS& s) { return process2Of(s, in1, in2, m); });
}

int process_frame(TRV_handleS* h, const float* frame, int m, double sndPos) {
  return guarded(h, m, "process_frame",
                 [&](TRV_handleS& s) { return processFrameOf(s, frame, m, sndPos); });
}

int process_frame(TRV_handleS* h, const short* frame, int m, double sndPos) {
  return guarded(h, m, "process_frame",
                 [&](TRV_handleS& s) { return processFrameOf(s, frame, m, sndPos); });
}

int finish(TRV_handleS* h, int n) {
  return guarded(h, 0, "finish", [&](TRV_handleS& s) { return finishSamples(s, n); });
}

}  // namespace trv_2_99_115
