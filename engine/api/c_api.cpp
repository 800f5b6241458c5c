// The plain C twins of the streaming-handle calls. Each checks the handle (and the arrays it
// must read or write), runs its C++ twin and turns every exception into the error text and the
// function's failure value: nothing the engine raises reaches a C caller.
#include <exception>
#include <string>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/trv_export.h"

using namespace trv_2_99_115;

namespace {

void storeError(const char* function, const char* text) {
  setErrorMessage((std::string(function) + ": " + text).c_str());
}

// Runs `body` on the handle; `failure` when the handle is null or anything is thrown.
template <class R, class Body>
R guardedCall(const char* function, void* handle, R failure, Body body) {
  if (handle == nullptr) {
    storeError(function, "the handle is null\n");
    return failure;
  }
  try {
    return body(static_cast<TRV_handleS*>(handle));
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return failure;
}

template <class Body>
void guardedVoid(const char* function, void* handle, Body body) {
  guardedCall(function, handle, 0, [&](TRV_handleS* h) {
    body(h);
    return 0;
  });
}

bool arrayMissing(const char* function, const void* array, int count) {
  if (array != nullptr || count <= 0) return false;
  storeError(function, "an array is null\n");
  return true;
}

}  // namespace

extern "C" {

TRV_EXPORT int trv_getErrorMessage(char* buffer, int length) {
  try {
    return getErrorMessage(buffer, length) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TRV_EXPORT int trv_process_f(void* handle, const float* in, int m) {
  return guardedCall("trv_process_f", handle, -1,
                     [&](TRV_handleS* h) { return process(h, in, m); });
}

TRV_EXPORT int trv_process(void* handle, const short* in, int m) {
  return guardedCall("trv_process", handle, -1, [&](TRV_handleS* h) { return process(h, in, m); });
}

TRV_EXPORT int trv_process2_f(void* handle, const float* in1, const float* in2, int m) {
  return guardedCall("trv_process2_f", handle, -1,
                     [&](TRV_handleS* h) { return process2(h, in1, in2, m); });
}

TRV_EXPORT int trv_process2(void* handle, const short* in1, const short* in2, int m) {
  return guardedCall("trv_process2", handle, -1,
                     [&](TRV_handleS* h) { return process2(h, in1, in2, m); });
}

TRV_EXPORT int trv_process_frame_f(void* handle, const float* frame, int m, double sndPos) {
  return guardedCall("trv_process_frame_f", handle, -1,
                     [&](TRV_handleS* h) { return process_frame(h, frame, m, sndPos); });
}

TRV_EXPORT int trv_process_frame(void* handle, const short* frame, int m, double sndPos) {
  return guardedCall("trv_process_frame", handle, -1,
                     [&](TRV_handleS* h) { return process_frame(h, frame, m, sndPos); });
}

TRV_EXPORT int trv_finish(void* handle, int n) {
  return guardedCall("trv_finish", handle, -1, [&](TRV_handleS* h) { return finish(h, n); });
}

TRV_EXPORT int trv_getOutput_f(void* handle, float* out, int n) {
  if (handle != nullptr && arrayMissing("trv_getOutput_f", out, n)) return -1;
  return guardedCall("trv_getOutput_f", handle, -1,
                     [&](TRV_handleS* h) { return getOutput(h, out, n); });
}

TRV_EXPORT int trv_getOutput(void* handle, short* out, int n) {
  if (handle != nullptr && arrayMissing("trv_getOutput", out, n)) return -1;
  return guardedCall("trv_getOutput", handle, -1,
                     [&](TRV_handleS* h) { return getOutput(h, out, n); });
}

TRV_EXPORT int trv_getOBufSize(void* handle) {
  return guardedCall("trv_getOBufSize", handle, -1, [&](TRV_handleS* h) { return getOBufSize(h); });
}

TRV_EXPORT int trv_getDelay(void* handle) {
  return guardedCall("trv_getDelay", handle, -1, [&](TRV_handleS* h) { return getDelay(h); });
}

TRV_EXPORT int trv_getMaxDelay(void* handle, double transposition) {
  return guardedCall("trv_getMaxDelay", handle, -1,
                     [&](TRV_handleS* h) { return getMaxDelay(h, transposition); });
}

TRV_EXPORT int trv_getRequiredSampleFrames(void* handle, int input) {
  return guardedCall("trv_getRequiredSampleFrames", handle, -1,
                     [&](TRV_handleS* h) { return getRequiredSampleFrames(h, input); });
}

TRV_EXPORT int trv_getFFTSize(void* handle, int input) {
  return guardedCall("trv_getFFTSize", handle, -1,
                     [&](TRV_handleS* h) { return getFFTSize(h, input); });
}

TRV_EXPORT int trv_getWindowSize(void* handle, int input) {
  return guardedCall("trv_getWindowSize", handle, -1,
                     [&](TRV_handleS* h) { return getWindowSize(h, input); });
}

TRV_EXPORT void trv_reset(void* handle) {
  guardedVoid("trv_reset", handle, [&](TRV_handleS* h) { reset(h); });
}

TRV_EXPORT void trv_deinit(void* handle) {
  if (handle == nullptr) return;
  guardedVoid("trv_deinit", handle, [&](TRV_handleS* h) { deinit(h); });
}

TRV_EXPORT void trv_set_transpose(void* handle, double transposition) {
  guardedVoid("trv_set_transpose", handle,
              [&](TRV_handleS* h) { set_transpose(h, transposition); });
}

TRV_EXPORT void trv_set_stretch(void* handle, double stretch) {
  guardedVoid("trv_set_stretch", handle, [&](TRV_handleS* h) { set_stretch(h, stretch); });
}

TRV_EXPORT void trv_set_glottis_Rd(void* handle, double rd) {
  guardedVoid("trv_set_glottis_Rd", handle, [&](TRV_handleS* h) { set_glottis_Rd(h, rd); });
}

TRV_EXPORT void trv_setquiet(unsigned char quiet) {
  try {
    setquiet(quiet);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
}

TRV_EXPORT int trv_getBPFSize(void* handle, int kind) {
  return guardedCall("trv_getBPFSize", handle, -1,
                     [&](TRV_handleS* h) { return getBPFSize(h, static_cast<BPTypeE>(kind)); });
}

TRV_EXPORT int trv_getBPFEntries(void* handle, int kind, int index, int count, double* x,
                                 double* y) {
  return guardedCall("trv_getBPFEntries", handle, 0, [&](TRV_handleS* h) {
    return getBPFEntries(h, static_cast<BPTypeE>(kind), index, count, x, y);
  });
}

TRV_EXPORT int trv_setBPFEntries(void* handle, int kind, int index, int count, const double* x,
                                 const double* y) {
  return guardedCall("trv_setBPFEntries", handle, 0, [&](TRV_handleS* h) {
    return setBPFEntries(h, static_cast<BPTypeE>(kind), index, count, x, y);
  });
}

TRV_EXPORT int trv_set_env_warp_array(void* handle, int count, const double* xs, const double* ys) {
  return guardedCall("trv_set_env_warp_array", handle, -1,
                     [&](TRV_handleS* h) { return set_env_warp_array(h, count, xs, ys); });
}

TRV_EXPORT void trv_setMBpF0(void* handle, int streamId, int count, const double* x,
                             const double* y) {
  guardedVoid("trv_setMBpF0", handle, [&](TRV_handleS* h) { setMBpF0(h, streamId, count, x, y); });
}

}  // extern "C"
