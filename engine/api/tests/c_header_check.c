/* A C99 caller of the engine's C interface: it proves that trv_c_api.h compiles as strict C99
 * and drives the interface the way a C host does. */
#include <stddef.h>

#include "engine/api/trv_c_api.h"

/* Calls every entry with a null handle; returns how many of them did not report failure. */
int trv_c_caller_null_handle_failures(void) {
  int failures = 0;
  char text[128];
  float f[2] = {0.0f, 0.0f};
  short s[2] = {0, 0};
  double x[2] = {0.0, 1.0};
  if (trv_process_f(NULL, f, 1) >= 0) ++failures;
  if (trv_process(NULL, s, 1) >= 0) ++failures;
  if (trv_process2_f(NULL, f, f, 1) >= 0) ++failures;
  if (trv_process2(NULL, s, s, 1) >= 0) ++failures;
  if (trv_process_frame_f(NULL, f, 1, 0.0) >= 0) ++failures;
  if (trv_process_frame(NULL, s, 1, 0.0) >= 0) ++failures;
  if (trv_finish(NULL, 0) >= 0) ++failures;
  if (trv_getOutput_f(NULL, f, 1) >= 0) ++failures;
  if (trv_getOutput(NULL, s, 1) >= 0) ++failures;
  if (trv_getOBufSize(NULL) >= 0) ++failures;
  if (trv_getDelay(NULL) >= 0) ++failures;
  if (trv_getMaxDelay(NULL, 0.0) >= 0) ++failures;
  if (trv_getRequiredSampleFrames(NULL, 0) >= 0) ++failures;
  if (trv_getFFTSize(NULL, 0) >= 0) ++failures;
  if (trv_getWindowSize(NULL, 0) >= 0) ++failures;
  if (trv_getBPFSize(NULL, 3) >= 0) ++failures;
  if (trv_getBPFEntries(NULL, 3, 0, 1, x, x) != 0) ++failures;
  if (trv_setBPFEntries(NULL, 3, 0, 1, x, x) != 0) ++failures;
  if (trv_set_env_warp_array(NULL, 2, x, x) != -1) ++failures;
  trv_reset(NULL);
  trv_deinit(NULL);
  trv_set_transpose(NULL, 100.0);
  trv_set_stretch(NULL, 2.0);
  trv_set_glottis_Rd(NULL, 1.0);
  trv_setMBpF0(NULL, 0, 2, x, x);
  if (trv_getErrorMessage(text, (int)sizeof text) != 1) ++failures;
  return failures;
}

/* Streams `frames` mono frames through `handle` in blocks of `block`, then drains it; returns
 * the frames read into out (at most capacity), or -1 on a failure. */
int trv_c_caller_stream(void* handle, const float* in, int frames, int block, float* out,
                        int capacity) {
  int done = 0;
  int got = 0;
  while (done < frames) {
    int n = frames - done < block ? frames - done : block;
    if (trv_process_f(handle, in + done, n) < 0) return -1;
    done += n;
    for (;;) {
      int r = trv_getOutput_f(handle, out + got, capacity - got);
      if (r < 0) return -1;
      if (r == 0) break;
      got += r;
    }
  }
  for (;;) {
    int level = trv_finish(handle, 0);
    int r;
    if (level < 0) return -1;
    r = trv_getOutput_f(handle, out + got, capacity - got);
    if (r < 0) return -1;
    got += r;
    if (r == 0) break;
  }
  return got;
}
