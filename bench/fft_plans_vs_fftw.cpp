// Times the engines' FFT build (fft_plans): forward transforms of mixed sizes (not powers of two)
// through the plan-taking entry points with a null plan, as the engines call them, against FFTW
// with FFTW_MEASURE plans made before timing; then the cost of a null-plan call against a call on
// a bound shared-cache plan and on a private plan, at 64 and 1024 points.
//
// Each figure is the fastest of many short batches, which keeps the comparison meaningful on a
// machine shared with other work.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fft/plans/fft_plans.h"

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
  Row row{nanosecondsPerCall([&] { libfft::realfft(x.data(), X.data(), n, 1, nullptr); }),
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
  Row row{nanosecondsPerCall([&] { libfft::realfft(x.data(), X.data(), n, 1, nullptr); }),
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
  Row row{nanosecondsPerCall([&] { libfft::complexfft(x.data(), X.data(), n, 1, nullptr); }),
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
  Row row{nanosecondsPerCall([&] { libfft::complexfft(x.data(), X.data(), n, 1, nullptr); }),
          nanosecondsPerCall([&] { fftw_execute(plan); })};
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return row;
}

// One transform, in place as the engines call it, with a null plan, a bound shared-cache plan and
// a private plan that holds the size.
template <class T, class Call>
void planCost(const char* name, int n, int values, Call call) {
  std::vector<T> x(values);
  fillSignal(x.data(), values);
  lf_FFTPlan* shared = libfft::newplan();
  lf_FFTPlan* owned = libfft::newprivateplan(0, 0);
  libfft::addplansize<T>(owned, n);
  call(x.data(), n, shared);  // binds the shared-cache plan
  const double none = nanosecondsPerCall([&] { call(x.data(), n, nullptr); });
  const double bound = nanosecondsPerCall([&] { call(x.data(), n, shared); });
  const double priv = nanosecondsPerCall([&] { call(x.data(), n, owned); });
  std::printf("%-15s %6d | %8.1f %8.1f %8.1f | %8.1f %8.2f\n", name, n, none, bound, priv,
              none - bound, none / bound);
  libfft::deleteplan(shared);
  libfft::deleteplan(owned);
}

}  // namespace

int main() {
  std::printf("Mixed sizes, forward transforms with a null plan: nanoseconds per call (fastest\n");
  std::printf("batch) and ours/FFTW\n");
  std::printf("%6s | %21s | %21s | %21s | %21s\n", "n", "real float", "real double",
              "complex float", "complex double");
  std::printf("%6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s | %6s %7s %6s\n", "", "ours", "fftw",
              "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio", "ours", "fftw", "ratio");
  for (int n : {96, 360, 1000, 1001, 1536, 3000, 4410}) {
    const Row rows[4] = {realFloat(n), realDouble(n), complexFloat(n), complexDouble(n)};
    std::printf("%6d", n);
    for (const Row& row : rows) {
      std::printf(" | %6.0f %7.0f %6.2f", row.ours, row.peer, row.ours / row.peer);
    }
    std::printf("\n");
  }

  std::printf("\nPlan cost, in-place forward transforms: nanoseconds per call (fastest batch)\n");
  std::printf("%-15s %6s | %8s %8s %8s | %8s %8s\n", "transform", "n", "null", "bound", "private",
              "null-bnd", "null/bnd");
  for (int n : {64, 1024}) {
    planCost<float>("real float", n, n, [](float* x, int size, lf_FFTPlan* plan) {
      libfft::realfft(x, x, size, 1, plan);
    });
    planCost<float>("complex float", n, 2 * n, [](float* x, int size, lf_FFTPlan* plan) {
      libfft::complexfft(x, x, size, 1, plan);
    });
    planCost<double>("real double", n, n, [](double* x, int size, lf_FFTPlan* plan) {
      libfft::realfft(x, x, size, 1, plan);
    });
  }
  return 0;
}
