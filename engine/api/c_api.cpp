// The plain C twins of the streaming-handle calls. Each checks the handle (and the arrays it
// must read or write), runs its C++ twin and turns every exception into the error text and the
// function's failure value: nothing the engine raises reaches a C caller.
#include <exception>
#include <limits>
#include <string>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/trv_export.h"

using namespace trv_2_99_115;

namespace {

// A null array is refused only when count is above 0, so a caller who asks for 0 samples may pass
// null and still get an ordinary answer. The text is stored here because the refusal returns
// before guardedCCall runs.
bool arrayMissing(const char* function, const void* array, int count) {
  if (array != nullptr || count <= 0) return false;
  storeCError(function, "an array is null\n");
  return true;
}

// The C++ calls answer a refusal with a value and no text; the C caller gets the text too, so
// that trv_getErrorMessage never tells of an earlier failure.
int refusedWith(int result, int refusal, const char* function, const char* text) {
  // This runs inside the guarded body, so the text replaces whatever the C++ call left.
  // guardedCCall then meets its own failure value and tries to restate the text, but finds it
  // already in the caller's terms ("trv_getBPFSize: ...") and leaves it. The calls below pass the
  // same value as refusal and as the guard's failure.
  if (result == refusal) storeCError(function, text);
  return result;
}

// One text covers both reasons because the 0 that comes back from the C++ call does not tell them
// apart.
const char* const kNoSuchPoints =
    "no break-point function of that kind, or the points asked for lie beyond its points\n";

}  // namespace

extern "C" {

// No handle is needed, so the text can be read even after a set-up that gave none. The call stays
// outside guardedCCall and catches for itself; an exception answers 0 and stores no text.
TRV_EXPORT int trv_getErrorMessage(char* buffer, int length) {
  try {
    return getErrorMessage(buffer, length) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// When process refuses with -1 or throws, a text that begins with "process::" reaches the caller
// as "trv_process_f: ...", because inCallersTerms also tries the name without its "_f".
TRV_EXPORT int trv_process_f(void* handle, const float* in, int m) {
  return guardedCCall("trv_process_f", handle, -1,
                      [&](TRV_handleS* h) { return process(h, in, m); });
}

// The pointer type picks the C++ overload: shorts here, floats in the _f form, with the same
// refusal value.
TRV_EXPORT int trv_process(void* handle, const short* in, int m) {
  return guardedCCall("trv_process", handle, -1, [&](TRV_handleS* h) { return process(h, in, m); });
}

// The single count m goes with both inputs.
TRV_EXPORT int trv_process2_f(void* handle, const float* in1, const float* in2, int m) {
  return guardedCCall("trv_process2_f", handle, -1,
                      [&](TRV_handleS* h) { return process2(h, in1, in2, m); });
}

TRV_EXPORT int trv_process2(void* handle, const short* in1, const short* in2, int m) {
  return guardedCCall("trv_process2", handle, -1,
                      [&](TRV_handleS* h) { return process2(h, in1, in2, m); });
}

TRV_EXPORT int trv_process_frame_f(void* handle, const float* frame, int m, double sndPos) {
  return guardedCCall("trv_process_frame_f", handle, -1,
                      [&](TRV_handleS* h) { return process_frame(h, frame, m, sndPos); });
}

TRV_EXPORT int trv_process_frame(void* handle, const short* frame, int m, double sndPos) {
  return guardedCCall("trv_process_frame", handle, -1,
                      [&](TRV_handleS* h) { return process_frame(h, frame, m, sndPos); });
}

TRV_EXPORT int trv_finish(void* handle, int n) {
  return guardedCCall("trv_finish", handle, -1, [&](TRV_handleS* h) { return finish(h, n); });
}

TRV_EXPORT int trv_getOutput_f(void* handle, float* out, int n) {
  // A null handle skips the array check, so the guard reports the handle first. With a live
  // handle, a null out and n = 0 goes on to getOutput, while n = 512 stops here with -1.
  if (handle != nullptr && arrayMissing("trv_getOutput_f", out, n)) return -1;
  return guardedCCall("trv_getOutput_f", handle, -1,
                      [&](TRV_handleS* h) { return getOutput(h, out, n); });
}

TRV_EXPORT int trv_getOutput(void* handle, short* out, int n) {
  // The order is that of the float form: handle, then array, then the guarded call.
  if (handle != nullptr && arrayMissing("trv_getOutput", out, n)) return -1;
  return guardedCCall("trv_getOutput", handle, -1,
                      [&](TRV_handleS* h) { return getOutput(h, out, n); });
}

TRV_EXPORT int trv_getOBufSize(void* handle) {
  return guardedCCall("trv_getOBufSize", handle, -1,
                      [&](TRV_handleS* h) { return getOBufSize(h); });
}

TRV_EXPORT int trv_getDelay(void* handle) {
  // A delay may be negative (the output ahead of the input): a refusal answers INT_MIN.
  return guardedCCall("trv_getDelay", handle, std::numeric_limits<int>::min(),
                      [&](TRV_handleS* h) { return getDelay(h); });
}

// Here -1 marks a refusal, unlike in trv_getDelay, where it can be a real delay.
TRV_EXPORT int trv_getMaxDelay(void* handle, double transposition) {
  return guardedCCall("trv_getMaxDelay", handle, -1,
                      [&](TRV_handleS* h) { return getMaxDelay(h, transposition); });
}

TRV_EXPORT int trv_getRequiredSampleFrames(void* handle, int input) {
  return guardedCCall("trv_getRequiredSampleFrames", handle, -1,
                      [&](TRV_handleS* h) { return getRequiredSampleFrames(h, input); });
}

TRV_EXPORT int trv_getFFTSize(void* handle, int input) {
  return guardedCCall("trv_getFFTSize", handle, -1,
                      [&](TRV_handleS* h) { return getFFTSize(h, input); });
}

TRV_EXPORT int trv_getWindowSize(void* handle, int input) {
  return guardedCCall("trv_getWindowSize", handle, -1,
                      [&](TRV_handleS* h) { return getWindowSize(h, input); });
}

// A void call can report a refusal only through the error text, so a C caller who needs to know
// reads trv_getErrorMessage afterwards.
TRV_EXPORT void trv_reset(void* handle) {
  guardedCVoid("trv_reset", handle, [&](TRV_handleS* h) { reset(h); });
}

TRV_EXPORT void trv_deinit(void* handle) {
  // Null returns before the guard, which would store an error text for it, so releasing nothing
  // leaves the text as it was. A non-null handle that was released already still meets the guard's
  // live test.
  if (handle == nullptr) return;
  // After the body the guard uses only the function name and the result, not h, so the handle may
  // be gone by then.
  guardedCVoid("trv_deinit", handle, [&](TRV_handleS* h) { deinit(h); });
}

// A text thrown as "set_transpose::..." is restated as "trv_set_transpose: ...". A normal return
// hands the guard 0, which differs from its failure value 1.
TRV_EXPORT void trv_set_transpose(void* handle, double transposition) {
  guardedCVoid("trv_set_transpose", handle,
               [&](TRV_handleS* h) { set_transpose(h, transposition); });
}

TRV_EXPORT void trv_set_stretch(void* handle, double stretch) {
  guardedCVoid("trv_set_stretch", handle, [&](TRV_handleS* h) { set_stretch(h, stretch); });
}

TRV_EXPORT void trv_set_glottis_Rd(void* handle, double rd) {
  guardedCVoid("trv_set_glottis_Rd", handle, [&](TRV_handleS* h) { set_glottis_Rd(h, rd); });
}

// The switch belongs to no handle, so guardedCVoid cannot serve and the call catches for itself.
TRV_EXPORT void trv_setquiet(unsigned char quiet) {
  try {
    setquiet(quiet);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
}

TRV_EXPORT int trv_getBPFSize(void* handle, int kind) {
  return guardedCCall("trv_getBPFSize", handle, -1, [&](TRV_handleS* h) {
    // Any answer but -1 passes through, so a size of 0 counts as a success and stores no text
    // here.
    return refusedWith(getBPFSize(h, static_cast<BPTypeE>(kind)), -1, "trv_getBPFSize",
                       "no break-point function of that kind\n");
  });
}

TRV_EXPORT int trv_getBPFEntries(void* handle, int kind, int index, int count, double* x,
                                 double* y) {
  // Failure is 0 here, unlike the -1 of the size query, so a caller must not test this result with
  // "< 0".
  return guardedCCall("trv_getBPFEntries", handle, 0, [&](TRV_handleS* h) {
    return refusedWith(getBPFEntries(h, static_cast<BPTypeE>(kind), index, count, x, y), 0,
                       "trv_getBPFEntries", kNoSuchPoints);
  });
}

TRV_EXPORT int trv_setBPFEntries(void* handle, int kind, int index, int count, const double* x,
                                 const double* y) {
  return guardedCCall("trv_setBPFEntries", handle, 0, [&](TRV_handleS* h) {
    return refusedWith(setBPFEntries(h, static_cast<BPTypeE>(kind), index, count, x, y), 0,
                       "trv_setBPFEntries", kNoSuchPoints);
  });
}

TRV_EXPORT int trv_set_env_warp_array(void* handle, int count, const double* xs, const double* ys) {
  return guardedCCall("trv_set_env_warp_array", handle, -1, [&](TRV_handleS* h) {
    // The fixed text stands for a returned -1 only. An exception bypasses refusedWith and keeps
    // its own text.
    return refusedWith(set_env_warp_array(h, count, xs, ys), -1, "trv_set_env_warp_array",
                       "the handle has no envelope-warp control\n");
  });
}

TRV_EXPORT void trv_setMBpF0(void* handle, int streamId, int count, const double* x,
                             const double* y) {
  guardedCVoid("trv_setMBpF0", handle, [&](TRV_handleS* h) { setMBpF0(h, streamId, count, x, y); });
}

}  // extern "C"
