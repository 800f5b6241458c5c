/* A C99 host at the edges of the C interface: it streams a tone that holds one damaged sample
 * and hands a handle's controls values the engine must refuse. */
#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include "engine/api/trv_c_api.h"

/* `frames` frames of a 440 Hz mono tone at 44.1 kHz whose sample `at` is `damaged` (at < 0:
 * none), streamed through `handle` in blocks of 512 frames and finished until 0. Returns the
 * frames read into out (at most capacity), or -1 on a failure. */
int trv_c_edges_stream(void* handle, int frames, int at, float damaged, float* out, int capacity) {
  const double pi = 3.14159265358979323846;
  float block[512];
  int done = 0, got = 0, rounds = 0, r;
  while (done < frames) {
    const int n = frames - done < 512 ? frames - done : 512;
    int i;
    for (i = 0; i < n; ++i) {
      block[i] =
          done + i == at ? damaged : (float)(0.3 * sin(2.0 * pi * 440.0 * (done + i) / 44100.0));
    }
    if (trv_process_f(handle, block, n) < 0) return -1;
    done += n;
    while ((r = trv_getOutput_f(handle, out + got, capacity - got)) > 0) got += r;
    if (r < 0) return -1;
  }
  for (;;) {
    const int level = trv_finish(handle, 0);
    if (level < 0) return -1;
    r = trv_getOutput_f(handle, out + got, capacity - got);
    if (r < 0) return -1;
    got += r;
    if (level == 0 && r == 0) break;
    if (++rounds > 100000) return -1;
  }
  return got;
}

/* The transformation a C host sets up most: one channel, a 1024-frame window with one FFT
 * doubling at 44.1 kHz, spectral transposition. */
void* trv_c_edges_transform(void) {
  return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
}

/* Hands setter `which` of a real-time transformation the value v:
 * 0 stretch, 1 transposition, 2 envelope-kept transposition, 3 glottal Rd, 4 envelope rescale,
 * 5 f0 limit, 6 voiced/unvoiced remix, 7 transient remix, 8 cross-synthesis values. */
void trv_c_edges_set(void* handle, int which, double v) {
  switch (which) {
    case 0:
      trv_set_stretch(handle, v);
      break;
    case 1:
      trv_set_transpose(handle, v);
      break;
    case 2:
      trv_set_transpose_keepenv(handle, v);
      break;
    case 3:
      trv_set_glottis_Rd(handle, v);
      break;
    case 4:
      trv_set_env_rescale(handle, 1.0, v);
      break;
    case 5:
      trv_set_f0max(handle, v);
      break;
    case 6:
      trv_setSNReMixVal(handle, v, 1.0, 0.5);
      break;
    case 7:
      trv_setTrReMixVal(handle, 1.0, v, 1.0);
      break;
    default:
      trv_set_crossx_params(handle, 0.0, 0.0, 1.0, 0.0, v, 1.0);
      break;
  }
}
