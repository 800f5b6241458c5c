/* A C99 host of the installed FFT library, built with `pkg-config --cflags --libs fft`: a real
 * FFT of a cosine against its closed form (n/2 at its bin, 0 elsewhere), the round trip back to
 * the signal, a Hann window against 0.5 - 0.5 cos(2 pi i / (n - 1)) (symmetric), and an aligned
 * block. Exit status 0 when every check holds. */
#include <libfft.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#define N 64
#define BIN 5
#define PI 3.14159265358979323846

int main(void) {
  double signal[N], spectrum[N], back[N], window[N];
  double worst = 0.0;
  int failures = 0;
  int i;
  void* block;
  for (i = 0; i < N; ++i) signal[i] = cos(2.0 * PI * BIN * i / N);
  if (!lf_realfft_d(signal, spectrum, N, 1)) {
    fprintf(stderr, "fft_host: the forward real FFT did not run\n");
    return 1;
  }
  /* Packed spectrum: slot 0 X[0], slot 1 X[n/2], slots 2k and 2k+1 Re and Im X[k]. */
  for (i = 0; i < N; ++i) {
    double expected = (i == 2 * BIN) ? N / 2.0 : 0.0;
    if (fabs(spectrum[i] - expected) > fabs(worst)) worst = spectrum[i] - expected;
  }
  if (fabs(worst) > 1e-12 * N) {
    fprintf(stderr, "fft_host: spectrum off its closed form by %g\n", worst);
    ++failures;
  }
  if (!lf_realfft_d(back, spectrum, N, -1)) {
    fprintf(stderr, "fft_host: the inverse real FFT did not run\n");
    return 1;
  }
  for (i = 0; i < N; ++i) {
    if (fabs(back[i] - signal[i]) > 1e-13) {
      fprintf(stderr, "fft_host: sample %d comes back as %g, not %g\n", i, back[i], signal[i]);
      ++failures;
      break;
    }
  }
  if (lf_window_d(hanning, N, window, 0.0, NULL, NULL, NULL, NULL) != 1) {
    fprintf(stderr, "fft_host: no Hann window\n");
    return 1;
  }
  for (i = 0; i < N; ++i) {
    double expected = 0.5 - 0.5 * cos(2.0 * PI * i / (N - 1));
    if (fabs(window[i] - expected) > 1e-12) {
      fprintf(stderr, "fft_host: Hann window point %d is %g, not %g\n", i, window[i], expected);
      ++failures;
      break;
    }
  }
  block = lf_malloc_aligned(1000);
  if (block == NULL || (uintptr_t)block % 16 != 0) {
    fprintf(stderr, "fft_host: no 16-byte aligned block\n");
    ++failures;
  }
  lf_free_aligned(block);
  lf_freemem();
  if (failures == 0) printf("fft_host: transform, window and block hold\n");
  return failures == 0 ? 0 : 1;
}
