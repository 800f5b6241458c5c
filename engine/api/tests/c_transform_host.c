/* A C99 host of the transformation set-ups: it streams a 440 Hz sine through a handle in blocks
 * of 300 frames, changing transposition and stretch the way a C host does. */
#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include "engine/api/trv_c_api.h"

/* Streams `seconds` of a 440 Hz mono sine at 44.1 kHz through the handle in blocks of 300
 * frames after setting transposition (cents) and stretch, then finishes it until 0. Returns the
 * frames read into out (at most capacity) or -1 on a failure. */
int trv_c_host_stream_sine(void* handle, double cents, double stretch, double seconds, float* out,
                           int capacity) {
  const double pi = 3.14159265358979323846;
  const int frames = (int)(seconds * 44100.0);
  float block[300];
  int done = 0;
  int got = 0;
  int rounds = 0;
  trv_set_transpose(handle, cents);
  trv_set_stretch(handle, stretch);
  while (done < frames) {
    int n = frames - done < 300 ? frames - done : 300;
    int i;
    for (i = 0; i < n; ++i) block[i] = (float)(0.5 * sin(2.0 * pi * 440.0 * (done + i) / 44100.0));
    if (trv_process_f(handle, block, n) < 0) return -1;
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
    if (level == 0 && r == 0) break;
    if (++rounds > 100000) return -1;
  }
  return got;
}

static int transpositionMode = 0;

void trv_c_host_set_mode(int mode) {
  transpositionMode = mode;
}

/* The set-ups as a C host calls them. */
void* trv_c_host_transform(int window) {
  return trv_init_transform(1, window, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, transpositionMode, 0);
}

void* trv_c_host_vomtrel(int window) {
  return vomtrel098(1, window, 1, 44100, 0, 4.0, 1, 1, 0, 0);
}

/* A refused set-up: 0 channels. Returns 1 when it gave NULL and an error text. */
int trv_c_host_refused(char* text, int length) {
  void* h = trv_init_transform(0, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
  if (h != NULL) {
    trv_deinit(h);
    return 0;
  }
  return trv_getErrorMessage(text, length) == 1 && text[0] != '\0';
}
