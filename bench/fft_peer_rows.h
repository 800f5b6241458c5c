// Shared by the FFT benchmarks: timing of one call, and one row of forward transforms (real and
// complex, float and double) of ours against FFTW with FFTW_MEASURE plans made before timing.
//
// Each figure is the fastest of many short batches, which keeps the comparison meaningful on a
// machine shared with other work.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace fft_bench {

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

// `ours(in, out, n)` runs our forward transform of n points from `in` into `out`.
template <class Ours>
Row realFloat(int n, Ours ours) {
  std::vector<float> x(n), X(n);
  fillSignal(x.data(), n);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  Row row{nanosecondsPerCall([&] { ours(x.data(), X.data(), n); }),
          nanosecondsPerCall([&] { fftwf_execute(plan); })};
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return row;
}

template <class Ours>
Row realDouble(int n, Ours ours) {
  std::vector<double> x(n), X(n);
  fillSignal(x.data(), n);
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  Row row{nanosecondsPerCall([&] { ours(x.data(), X.data(), n); }),
          nanosecondsPerCall([&] { fftw_execute(plan); })};
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return row;
}

template <class Ours>
Row complexFloat(int n, Ours ours) {
  std::vector<float> x(2 * n), X(2 * n);
  fillSignal(x.data(), 2 * n);
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  Row row{nanosecondsPerCall([&] { ours(x.data(), X.data(), n); }),
          nanosecondsPerCall([&] { fftwf_execute(plan); })};
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return row;
}

template <class Ours>
Row complexDouble(int n, Ours ours) {
  std::vector<double> x(2 * n), X(2 * n);
  fillSignal(x.data(), 2 * n);
  fftw_complex* in = fftw_alloc_complex(n);
  fftw_complex* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  Row row{nanosecondsPerCall([&] { ours(x.data(), X.data(), n); }),
          nanosecondsPerCall([&] { fftw_execute(plan); })};
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return row;
}

// The table of the four forms, one line per size.
inline void printTableHead() {
  std::printf("%6s | %21s | %21s | %21s | %21s\n", "n", "real float", "real double",
              "complex float", "complex double");
  std::printf("%6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s\n", "", "ours", "fftw",
              "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio");
}

inline void printTableLine(int n, const Row (&rows)[4]) {
  std::printf("%6d", n);
  for (const Row& row : rows) {
    std::printf(" | %6.0f %7.0f %6.2f", row.ours, row.peer, row.ours / row.peer);
  }
  std::printf("\n");
}

}  // namespace fft_bench
