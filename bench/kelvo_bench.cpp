// kelvo against hand-written loops: an element-wise expression and recursive filtering.
//
// Each pair runs the same arithmetic on the same data in the same order; the report shows the
// ratio of the kelvo time to the loop time for each pair (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_expression.h"
#include "kelvo/sig_proc/filter.h"

namespace {

using kelvo::KelvoVector;

KelvoVector<double> signal(int n, double phase) {
  KelvoVector<double> v(n, 0.0, true, false);
  for (int i = 0; i < n; ++i) v[i] = std::sin(0.001 * i + phase) + 0.25 * std::cos(0.03 * i);
  return v;
}

// y = a*x + sin(z)
void BM_Expression_Kelvo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const KelvoVector<double> x = signal(n, 0.1);
  const KelvoVector<double> z = signal(n, 0.7);
  KelvoVector<double> y(n, 0.0, true, false);
  const double a = 1.75;
  for (auto _ : state) {
    y = a * x + kelvo::vec_fun::sin(z);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Expression_Loop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const KelvoVector<double> xv = signal(n, 0.1);
  const KelvoVector<double> zv = signal(n, 0.7);
  std::vector<double> x(xv.elbegin(), xv.elend());
  std::vector<double> z(zv.elbegin(), zv.elend());
  std::vector<double> y(static_cast<std::size_t>(n));
  const double a = 1.75;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + std::sin(z[i]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// y = a*x + b*z: no math-library call, so the expression machinery's own cost shows.
void BM_Axpby_Kelvo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const KelvoVector<double> x = signal(n, 0.1);
  const KelvoVector<double> z = signal(n, 0.7);
  KelvoVector<double> y(n, 0.0, true, false);
  const double a = 1.75;
  const double b = -0.5;
  for (auto _ : state) {
    y = a * x + b * z;
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Axpby_Loop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const KelvoVector<double> xv = signal(n, 0.1);
  const KelvoVector<double> zv = signal(n, 0.7);
  std::vector<double> x(xv.elbegin(), xv.elend());
  std::vector<double> z(zv.elbegin(), zv.elend());
  std::vector<double> y(static_cast<std::size_t>(n));
  const double a = 1.75;
  const double b = -0.5;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + b * z[i];
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// An order-`order` IIR filter (order + 1 coefficients on each side), state carried across calls.
void filter_coefficients(int order, std::vector<double>& b, std::vector<double>& a) {
  b.assign(static_cast<std::size_t>(order + 1), 0.0);
  a.assign(static_cast<std::size_t>(order + 1), 0.0);
  a[0] = 1.0;
  for (int i = 0; i <= order; ++i) b[static_cast<std::size_t>(i)] = 1.0 / (i + 2);
  for (int i = 1; i <= order; ++i)
    a[static_cast<std::size_t>(i)] = 0.4 / (i * i + 1) * (i % 2 ? -1 : 1);
}

void BM_Filter_Kelvo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  std::vector<double> bs;
  std::vector<double> as;
  filter_coefficients(order, bs, as);
  KelvoVector<double> b(order + 1, 0.0, true, false);
  KelvoVector<double> a(order + 1, 0.0, true, false);
  for (int i = 0; i <= order; ++i) {
    b[i] = bs[static_cast<std::size_t>(i)];
    a[i] = as[static_cast<std::size_t>(i)];
  }
  const KelvoVector<double> x = signal(n, 0.3);
  KelvoVector<double> y(n, 0.0, true, false);
  KelvoVector<double> z(order, 0.0, true, false);
  for (auto _ : state) {
    kelvo::sig_proc::filter_vec(b, a, x, z, y);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The difference equation as the direct-form loop is usually written: a ring of past inputs and
// outputs, y[l] = sum b[k] x[l-k] - sum a[k] y[l-k].
void BM_Filter_DirectFormLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  std::vector<double> b;
  std::vector<double> a;
  filter_coefficients(order, b, a);
  const KelvoVector<double> xv = signal(n, 0.3);
  std::vector<double> x(xv.elbegin(), xv.elend());
  std::vector<double> y(static_cast<std::size_t>(n));
  std::vector<double> xpast(static_cast<std::size_t>(order + 1), 0.0);
  std::vector<double> ypast(static_cast<std::size_t>(order + 1), 0.0);
  for (auto _ : state) {
    for (int l = 0; l < n; ++l) {
      for (int k = order; k > 0; --k) xpast[k] = xpast[k - 1];
      xpast[0] = x[l];
      double acc = b[0] * xpast[0];
      for (int k = 1; k <= order; ++k) acc = acc + (b[k] * xpast[k] - a[k] * ypast[k - 1]);
      for (int k = order; k > 0; --k) ypast[k] = ypast[k - 1];
      ypast[0] = acc;
      y[l] = acc;
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The transposed direct form II written by hand with plain arrays: the same operations as
// filter_vec, so the ratio shows the cost of the library's set-up and checks.
void BM_Filter_TransposedLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  std::vector<double> b;
  std::vector<double> a;
  filter_coefficients(order, b, a);
  const KelvoVector<double> xv = signal(n, 0.3);
  std::vector<double> x(xv.elbegin(), xv.elend());
  std::vector<double> y(static_cast<std::size_t>(n));
  std::vector<double> z(static_cast<std::size_t>(order), 0.0);
  for (auto _ : state) {
    for (int l = 0; l < n; ++l) {
      const double xl = x[l];
      const double yl = b[0] * xl + z[0];
      y[l] = yl;
      for (int i = 0; i + 1 < order; ++i) z[i] = z[i + 1] + (xl * b[i + 1] - yl * a[i + 1]);
      z[order - 1] = 0.0 + (xl * b[order] - yl * a[order]);
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// With --benchmark_repetitions the minimum over the repetitions is reported too: on a shared
// machine it is the figure least disturbed by other work.
double minimum(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_Expression_Kelvo)->Arg(4096)->Arg(65536)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Expression_Loop)->Arg(4096)->Arg(65536)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Axpby_Kelvo)->Arg(4096)->Arg(65536)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Axpby_Loop)->Arg(4096)->Arg(65536)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Filter_Kelvo)
    ->Args({4096, 2})
    ->Args({4096, 8})
    ->Args({65536, 4})
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Filter_DirectFormLoop)
    ->Args({4096, 2})
    ->Args({4096, 8})
    ->Args({65536, 4})
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Filter_TransposedLoop)
    ->Args({4096, 2})
    ->Args({4096, 8})
    ->Args({65536, 4})
    ->ComputeStatistics("min", minimum);

}  // namespace

BENCHMARK_MAIN();
