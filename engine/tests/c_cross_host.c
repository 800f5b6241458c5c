/* A C99 host of the cross-synthesis set-ups: it streams two inputs through a cross-synthesis
 * handle and reads the result; its own inputs are a harmonic source (input 1) and a resonant
 * noise (input 2). */
#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include "engine/api/trv_c_api.h"

/* The source: harmonics of 220 Hz with amplitudes 1/sqrt(k) up to 8 kHz. */
static float source(int n) {
  const double pi = 3.14159265358979323846;
  double v = 0.0;
  int k;
  for (k = 1; 220.0 * k < 8000.0; ++k) v += sin(2.0 * pi * 220.0 * k * n / 44100.0) / sqrt(k);
  return (float)(0.05 * v);
}

/* Streams `frames` frames of the first input and `frames2` of the second (interleaved,
 * `channels` each) through the handle in blocks of `block` frames, reading the output after each
 * block, then finishes it: both inputs with trv_process2_f as long as the second has frames, the
 * first alone with trv_process_f after it (which ends the second). Returns the frames read into
 * out (at most capacity), or -1 on a failure. */
static int stream(void* handle, int channels, const float* in1, const float* in2, int frames,
                  int frames2, int block, float* out, int capacity) {
  int done = 0, got = 0, rounds = 0, r;
  while (done < frames) {
    const int n = frames - done < block ? frames - done : block;
    const int n2 = frames2 - done < n ? (frames2 > done ? frames2 - done : 0) : n;
    const size_t at = (size_t)done * (size_t)channels;
    const size_t rest = at + (size_t)n2 * (size_t)channels;
    if (n2 > 0 && trv_process2_f(handle, in1 + at, in2 + at, n2) < 0) return -1;
    if (n2 < n && trv_process_f(handle, in1 + rest, n - n2) < 0) return -1;
    done += n;
    while ((r = trv_getOutput_f(handle, out + (size_t)got * channels, capacity - got)) > 0) {
      got += r;
    }
    if (r < 0) return -1;
  }
  for (;;) {
    const int level = trv_finish(handle, 0);
    if (level < 0) return -1;
    r = trv_getOutput_f(handle, out + (size_t)got * channels, capacity - got);
    if (r < 0) return -1;
    got += r;
    if (level == 0 && r == 0) break;
    if (++rounds > 100000) return -1;
  }
  return got;
}

/* Cross synthesis with the product of the two amplitude spectra (exponent 1) and the first
 * input's frames, windows of 1024 frames at 44.1 kHz: form 0 trv_init_crossX, form 1
 * vtrv_init_crossX, with the flag word given. Streams `frames` frames of in1 and `frames2` of in2
 * (at most `frames`) in blocks of `block`. Returns the frames read, -1 on a failure, -2 when the
 * set-up gave NULL. */
int trv_c_host_cross_inputs(int form, int flags, int channels, const float* in1, const float* in2,
                            int frames, int frames2, int block, float* out, int capacity) {
  void* h = form == 0 ? trv_init_crossX(channels, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0,
                                        1.0, 1.0, 512, 0.3, flags)
                      : vtrv_init_crossX(channels, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0,
                                         1.0, 1.0, 512, 0.3, flags);
  int got;
  if (h == NULL) return -2;
  got = stream(h, channels, in1, in2, frames, frames2, block, out, capacity);
  trv_deinit(h);
  return got;
}

/* The set-up above with 1.5 s of the harmonic source as input 1 and, as input 2, white noise
 * (fixed seed) through one resonance at `resonance` Hz, mono, in blocks of 512 frames. */
int trv_c_host_cross(int form, int flags, double resonance, float* out, int capacity) {
  const double pi = 3.14159265358979323846;
  const int frames = 66150;
  const double r = exp(-pi * 150.0 / 44100.0);
  const double a1 = 2.0 * r * cos(2.0 * pi * resonance / 44100.0);
  const double a2 = -r * r;
  unsigned long long seed = 12345u;
  double y1 = 0.0, y2 = 0.0;
  float* in1 = (float*)malloc(sizeof(float) * (size_t)frames);
  float* in2 = (float*)malloc(sizeof(float) * (size_t)frames);
  int i, got = -1;
  if (in1 != NULL && in2 != NULL) {
    for (i = 0; i < frames; ++i) {
      double x, y;
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      x = (double)(seed >> 11) / 4503599627370496.0 - 1.0;
      y = x + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      in1[i] = source(i);
      in2[i] = (float)(0.01 * y);
    }
    got = trv_c_host_cross_inputs(form, flags, 1, in1, in2, frames, frames, 512, out, capacity);
  }
  free(in1);
  free(in2);
  return got;
}
