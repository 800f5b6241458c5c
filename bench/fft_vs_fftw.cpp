// Times libfft's forward transforms (float and double, real and complex, out of place, through
// the public entry points as the engines call them) against FFTW with FFTW_MEASURE plans made
// before timing, for 64 to 16384 points, and prints one table of ours/FFTW per size.
//
// Each figure is the fastest of many short batches, which keeps the comparison meaningful on a
// machine shared with other work.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fft/libfft.h"

namespace {

template <class F>
double nanosecondsPerCall(F&& call) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 200; i++) call();
  const auto t0 = Clock::now();
  for (int i = 0; i < 20; i++) call();
  const double once = std::chrono::duration<double>(Clock::now() - t0).count() / 20;
  const int batch = std::max(1, static_cast<int>(20e-6 / once));
  double best = 1e30;
  for (int rep = 0; rep < 2000; rep++) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; i++) call();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / batch);
  }
  return best * 1e9;
}

template <class T>
void fillSignal(T* x, int count) {
  for (int i = 0; i < count; i++) x[i] = static_cast<T>(((i * 7919) % 2001) - 1000) / 1000;
}

struct Row {
  double ours;
  double peer;
};

Row realFloat(int n) {
  std::vector<float> x(n), X(n);
  fillSignal(x.data(), n);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  Row row{nanosecondsPerCall([&] { libfft::realfft(x.data(), X.data(), n, 1); }),
          nanosecondsPerCall([&] { fftwf_execute(plan); })};
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return row;
}

Row realDouble(int n) {
  std::vector<double> x(n), X(n);
  fillSignal(x.data(), n);
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  Row row{nanosecondsPerCall([&] { libfft::realfft(x.data(), X.data(), n, 1); }),
          nanosecondsPerCall([&] { fftw_execute(plan); })};
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return row;
}

Row complexFloat(int n) {
  std::vector<float> x(2 * n), X(2 * n);
  fillSignal(x.data(), 2 * n);
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  Row row{nanosecondsPerCall([&] { libfft::complexfft(x.data(), X.data(), n, 1); }),
          nanosecondsPerCall([&] { fftwf_execute(plan); })};
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return row;
}

Row complexDouble(int n) {
  std::vector<double> x(2 * n), X(2 * n);
  fillSignal(x.data(), 2 * n);
  fftw_complex* in = fftw_alloc_complex(n);
  fftw_complex* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  Row row{nanosecondsPerCall([&] { libfft::complexfft(x.data(), X.data(), n, 1); }),
          nanosecondsPerCall([&] { fftw_execute(plan); })};
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return row;
}

}  // namespace

int main() {
  std::printf("Forward transforms, nanoseconds per call (fastest batch) and ours/FFTW\n");
  std::printf("%6s | %21s | %21s | %21s | %21s\n", "n", "real float", "real double",
              "complex float", "complex double");
  std::printf("%6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s\n", "", "ours", "fftw",
              "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio");
  for (int n = 64; n <= 16384; n *= 2) {
    const Row rows[4] = {realFloat(n), realDouble(n), complexFloat(n), complexDouble(n)};
    std::printf("%6d", n);
    for (const Row& row : rows) {
      std::printf(" | %6.0f %7.0f %6.2f", row.ours, row.peer, row.ours / row.peer);
    }
    std::printf("\n");
  }
  return 0;
}
