/* A C99 host of the installed engine, built with `pkg-config --cflags --libs trvk_float`: it
 * makes the sounds of the installation check in the folder named by its argument (tone.wav: a
 * 220 Hz harmonic tone of 2 s; clicks.wav: clicks at 120 per minute for 10 s; both 16-bit mono
 * WAV at 44.1 kHz), streams the tone through a transformation handle stretched by 1.5 and
 * writes the result (stretched.wav). It checks that the result is 1.5 times as long, keeps the
 * pitch and the level and holds numbers only. Exit status 0 when every check holds. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <trv_c_api.h>

#define RATE 44100
#define PI 3.14159265358979323846

/* Writes n samples in [-1, 1] as a 16-bit mono WAV file; 0 on success. */
static int write_wav(const char* folder, const char* name, const float* x, long n) {
  char path[4096];
  unsigned char header[44];
  unsigned long data = (unsigned long)n * 2u;
  unsigned long fields[][2] = {{4, 36 + data}, {16, 16}, {20, 1 | (1u << 16)}, {24, RATE},
                               {28, RATE * 2u}, {32, 2 | (16u << 16)}, {40, data}};
  size_t f;
  long i;
  FILE* file;
  if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return -1;
  memcpy(header, "RIFF....WAVEfmt ....................data....", 44);
  for (f = 0; f < sizeof fields / sizeof fields[0]; ++f) {
    int b;
    for (b = 0; b < 4; ++b) header[fields[f][0] + b] = (unsigned char)(fields[f][1] >> (8 * b));
  }
  file = fopen(path, "wb");
  if (file == NULL) return -1;
  fwrite(header, 1, sizeof header, file);
  for (i = 0; i < n; ++i) {
    double v = x[i] < -1.0f ? -1.0 : x[i] > 1.0f ? 1.0 : x[i];
    long s = lrint(v * 32767.0);
    unsigned char bytes[2];
    bytes[0] = (unsigned char)(s & 0xff);
    bytes[1] = (unsigned char)((s >> 8) & 0xff);
    fwrite(bytes, 1, 2, file);
  }
  return fclose(file) == 0 ? 0 : -1;
}

/* Power of frequency f over x[begin, begin + n) under a Hann window. */
static double power_at(const float* x, long begin, long n, double f) {
  double re = 0.0, im = 0.0;
  long i;
  for (i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * cos(2.0 * PI * i / (n - 1));
    re += w * x[begin + i] * cos(2.0 * PI * f * i / RATE);
    im -= w * x[begin + i] * sin(2.0 * PI * f * i / RATE);
  }
  return re * re + im * im;
}

/* The frequency between lo and hi (steps of 0.1 Hz) with the most power over x[begin, +n). */
static double strongest(const float* x, long begin, long n, double lo, double hi) {
  double best = lo, best_power = -1.0, f;
  for (f = lo; f <= hi; f += 0.1) {
    double p = power_at(x, begin, n, f);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  return best;
}

static double rms(const float* x, long begin, long n) {
  double s = 0.0;
  long i;
  for (i = 0; i < n; ++i) s += (double)x[begin + i] * x[begin + i];
  return sqrt(s / n);
}

static int failed = 0;

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) failed = 1;
}

int main(int argc, char** argv) {
  const long n = 2 * RATE, clicks_n = 10 * RATE;
  const long capacity = 4 * n;
  float* tone = malloc(sizeof(float) * (size_t)n);
  float* clicks = calloc((size_t)clicks_n, sizeof(float));
  float* out = malloc(sizeof(float) * (size_t)capacity);
  float block[256];
  char text[512];
  long i, done = 0, got = 0, rounds = 0;
  void* h;
  if (argc != 2 || tone == NULL || clicks == NULL || out == NULL) {
    fprintf(stderr, "usage: stretch_host FOLDER\n");
    return 2;
  }
  for (i = 0; i < n; ++i) {
    int k;
    double v = 0.0;
    for (k = 1; k <= 4; ++k) v += 0.3 / k * sin(2.0 * PI * 220.0 * k * i / RATE);
    tone[i] = (float)v;
  }
  for (i = 0; i < clicks_n; i += RATE / 2) {
    long j;
    for (j = 0; j < 2000 && i + j < clicks_n; ++j) {
      clicks[i + j] = (float)(0.8 * exp(-j / 300.0) * sin(2.0 * PI * 1000.0 * j / RATE));
    }
  }
  if (write_wav(argv[1], "tone.wav", tone, n) != 0 ||
      write_wav(argv[1], "clicks.wav", clicks, clicks_n) != 0) {
    fprintf(stderr, "stretch_host: cannot write the sounds into %s\n", argv[1]);
    return 2;
  }

  /* Spectral-domain transformation, 2048-sample window, output in blocks of 512 frames. */
  h = trv_init_transform(1, 2048, 1, RATE, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
  if (h == NULL) {
    trv_getErrorMessage(text, (int)sizeof text);
    fprintf(stderr, "stretch_host: the set-up failed: %s\n", text);
    return 1;
  }
  trv_set_stretch(h, 1.5);
  while (done < n) {
    int m = n - done < 256 ? (int)(n - done) : 256;
    int r;
    memcpy(block, tone + done, sizeof(float) * (size_t)m);
    if (trv_process_f(h, block, m) < 0) break;
    done += m;
    while ((r = trv_getOutput_f(h, out + got, (int)(capacity - got))) > 0) got += r;
    if (r < 0) break;
  }
  for (;;) {
    int level = trv_finish(h, 0), r;
    if (level < 0) break;
    r = trv_getOutput_f(h, out + got, (int)(capacity - got));
    if (r < 0) break;
    got += r;
    if ((level == 0 && r == 0) || ++rounds > 100000) break;
  }
  trv_deinit(h);
  check(done == n, "every input frame was taken");
  printf("output: %ld frames for %ld input frames\n", got, n);
  check(fabs((double)got - 1.5 * n) <= 0.02 * n, "the output is 1.5 times as long (within 2 %)");
  {
    int finite = 1;
    for (i = 0; i < got; ++i) finite = finite && isfinite(out[i]);
    check(finite, "the output holds numbers only");
  }
  if (got > n) {
    long begin = got / 2 - RATE / 4, len = RATE / 2;
    double f = strongest(out, begin, len, 200.0, 240.0);
    double level = rms(out, begin, len) / rms(tone, RATE / 2, len);
    printf("pitch %.1f Hz, level %.3f of the input's\n", f, level);
    check(fabs(f - 220.0) <= 2.2, "the pitch stays 220 Hz (within 1 %)");
    check(level > 0.7 && level < 1.4, "the level stays that of the input");
  }
  if (write_wav(argv[1], "stretched.wav", out, got) != 0) check(0, "stretched.wav written");
  free(tone);
  free(clicks);
  free(out);
  return failed;
}
