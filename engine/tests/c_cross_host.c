/* A C99 host of the cross-synthesis set-ups: it streams a harmonic source (input 1) and a
 * resonant noise (input 2) through a cross-synthesis handle and reads the result. */
#include <math.h>
#include <stddef.h>

#include "engine/api/trv_c_api.h"

/* The source: harmonics of 220 Hz with amplitudes 1/sqrt(k) up to 8 kHz. */
static float source(int n) {
  const double pi = 3.14159265358979323846;
  double v = 0.0;
  int k;
  for (k = 1; 220.0 * k < 8000.0; ++k) v += sin(2.0 * pi * 220.0 * k * n / 44100.0) / sqrt(k);
  return (float)(0.05 * v);
}

/* Streams `seconds` of both inputs through the handle in blocks of 512 frames, then finishes it.
 * The filter input is white noise (fixed seed) through one resonance at `resonance` Hz. Returns
 * the frames read into out (at most capacity), or -1 on a failure. */
static int stream(void* handle, double resonance, double seconds, float* out, int capacity) {
  const double pi = 3.14159265358979323846;
  const int frames = (int)(seconds * 44100.0);
  const double r = exp(-pi * 150.0 / 44100.0);
  const double a1 = 2.0 * r * cos(2.0 * pi * resonance / 44100.0);
  const double a2 = -r * r;
  unsigned long long seed = 12345u;
  double y1 = 0.0, y2 = 0.0;
  float in1[512], in2[512];
  int done = 0, got = 0, rounds = 0;
  while (done < frames) {
    int n = frames - done < 512 ? frames - done : 512;
    int i, r2;
    for (i = 0; i < n; ++i) {
      double x, y;
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      x = (double)(seed >> 11) / 4503599627370496.0 - 1.0;
      y = x + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      in1[i] = source(done + i);
      in2[i] = (float)(0.01 * y);
    }
    if (trv_process2_f(handle, in1, in2, n) < 0) return -1;
    done += n;
    while ((r2 = trv_getOutput_f(handle, out + got, capacity - got)) > 0) got += r2;
    if (r2 < 0) return -1;
  }
  for (;;) {
    int level = trv_finish(handle, 0), r2;
    if (level < 0) return -1;
    r2 = trv_getOutput_f(handle, out + got, capacity - got);
    if (r2 < 0) return -1;
    got += r2;
    if (level == 0 && r2 == 0) break;
    if (++rounds > 100000) return -1;
  }
  return got;
}

/* Cross synthesis with the product of the two amplitude spectra (exponent 1) and the source's
 * frequencies: form 0 trv_init_crossX, form 1 vtrv_init_crossX, with the flag word given.
 * Returns the frames read, -1 on a failure, -2 when the set-up gave NULL. */
int trv_c_host_cross(int form, int flags, double resonance, float* out, int capacity) {
  void* h = form == 0 ? trv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0,
                                        512, 0.3, flags)
                      : vtrv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0,
                                         512, 0.3, flags);
  int got;
  if (h == NULL) return -2;
  got = stream(h, resonance, 1.5, out, capacity);
  trv_deinit(h);
  return got;
}
