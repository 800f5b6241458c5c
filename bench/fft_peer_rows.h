// Shared by the FFT benchmarks: timing of one call, and the forward transforms (real and complex,
// float and double) of ours and of FFTW with FFTW_MEASURE plans made before timing, apart or as
// one row.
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

// `ours(in, out, n)` runs our forward transform of n points from `in` into `out`, arrays of
// `count` elements of T (n for a real transform, 2n for a complex one).
template <class T, class Ours>
double oursPerCall(int n, int count, Ours ours) {
  std::vector<T> x(count), X(count);
  fillSignal(x.data(), count);
  return nanosecondsPerCall([&] { ours(x.data(), X.data(), n); });
}

template <class Ours>
double realFloatOurs(int n, Ours ours) {
  return oursPerCall<float>(n, n, ours);
}
template <class Ours>
double realDoubleOurs(int n, Ours ours) {
  return oursPerCall<double>(n, n, ours);
}
template <class Ours>
double complexFloatOurs(int n, Ours ours) {
  return oursPerCall<float>(n, 2 * n, ours);
}
template <class Ours>
double complexDoubleOurs(int n, Ours ours) {
  return oursPerCall<double>(n, 2 * n, ours);
}

inline double realFloatFftw(int n) {
  std::vector<float> x(n);
  fillSignal(x.data(), n);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  const double time = nanosecondsPerCall([&] { fftwf_execute(plan); });
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return time;
}

inline double realDoubleFftw(int n) {
  std::vector<double> x(n);
  fillSignal(x.data(), n);
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), in);
  const double time = nanosecondsPerCall([&] { fftw_execute(plan); });
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return time;
}

inline double complexFloatFftw(int n) {
  std::vector<float> x(2 * n);
  fillSignal(x.data(), 2 * n);
  fftwf_complex* in = fftwf_alloc_complex(n);
  fftwf_complex* out = fftwf_alloc_complex(n);
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  const double time = nanosecondsPerCall([&] { fftwf_execute(plan); });
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return time;
}

inline double complexDoubleFftw(int n) {
  std::vector<double> x(2 * n);
  fillSignal(x.data(), 2 * n);
  fftw_complex* in = fftw_alloc_complex(n);
  fftw_complex* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), &in[0][0]);
  const double time = nanosecondsPerCall([&] { fftw_execute(plan); });
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return time;
}

template <class Ours>
Row realFloat(int n, Ours ours) {
  return {realFloatOurs(n, ours), realFloatFftw(n)};
}
template <class Ours>
Row realDouble(int n, Ours ours) {
  return {realDoubleOurs(n, ours), realDoubleFftw(n)};
}
template <class Ours>
Row complexFloat(int n, Ours ours) {
  return {complexFloatOurs(n, ours), complexFloatFftw(n)};
}
template <class Ours>
Row complexDouble(int n, Ours ours) {
  return {complexDoubleOurs(n, ours), complexDoubleFftw(n)};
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
