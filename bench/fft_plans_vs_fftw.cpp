// Times the engines' FFT build (fft_plans): forward transforms of mixed sizes (not powers of two)
// through the plan-taking entry points with a null plan, as the engines call them, against FFTW
// with FFTW_MEASURE plans made before timing; then the cost of a null-plan call against a call on
// a bound shared-cache plan and on a private plan, at 64 and 1024 points.
//
// Each figure is the fastest of many short batches, which keeps the comparison meaningful on a
// machine shared with other work.
#include <cstdio>
#include <vector>

#include "bench/fft_peer_rows.h"
#include "fft/plans/fft_plans.h"

namespace {

using namespace fft_bench;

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
  const auto real = [](auto* x, auto* X, int n) { libfft::realfft(x, X, n, 1, nullptr); };
  const auto cplx = [](auto* x, auto* X, int n) { libfft::complexfft(x, X, n, 1, nullptr); };
  printTableHead();
  for (int n : {96, 360, 1000, 1001, 1536, 3000, 4410}) {
    const Row rows[4] = {realFloat(n, real), realDouble(n, real), complexFloat(n, cplx),
                         complexDouble(n, cplx)};
    printTableLine(n, rows);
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
