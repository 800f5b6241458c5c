// The spectrum conversion kernels of the analysis, scalar against vector form: nanoseconds per
// bin (counter ns_per_bin) for spectra of 256 to 4096 bins.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/analysis/zuzoror-cartofreq.h"

namespace {

using namespace trv_2_99_115;

// Input and output arrays for one spectrum size. N + 2 floats leave room for bins + 1 pairs; the
// random fill stops at N, so the last two stay zero. The fixed seed gives the scalar and vector
// forms of a kernel the same numbers. N is declared first because the initialisers of spectrum and
// out read it.
struct Buffers {
  explicit Buffers(int bins)
      : N(2 * bins), spectrum(N + 2), out(N + 2), freq(bins + 1), memory(bins + 1, 0.0f) {
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 1.0f);
    for (int i = 0; i < N; ++i) spectrum[i] = d(rng);
  }
  int N;
  std::vector<float> spectrum, out, freq, memory;
};

void perBin(benchmark::State& state, int bins) {
  // kIsRate divides the value by the elapsed time and kInvert turns the quotient over, leaving
  // nanoseconds per bin: 1000 iterations of 1024 bins in 1 ms give 0.001024 / 0.001 = 1.024,
  // inverted about 0.98 ns.
  state.counters["ns_per_bin"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bins * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <bool kSse>
void BM_AmpPhaseFreq(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Buffers b(bins);
  auto kernel = kSse ? &cart2ampphasefreq_sse : &cart2ampphasefreq;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(b.N - 1, b.N, 44100.0, b.spectrum.data(), b.N / 8.0,
                                    b.out.data(), b.freq.data(), b.memory.data()));
    // Makes the compiler treat the output arrays as read after each pass, so the kernel's stores
    // cannot be dropped or merged across iterations.
    benchmark::ClobberMemory();
  }
  perBin(state, bins);
}

template <bool kSse>
void BM_AmpPhase(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Buffers b(bins);
  auto kernel = kSse ? &cart2ampphase_sse : &cart2ampphase;
  for (auto _ : state) {
    kernel(b.N, b.spectrum.data(), b.out.data());
    benchmark::ClobberMemory();
  }
  perBin(state, bins);
}

template <bool kSse>
void BM_Amp(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Buffers b(bins);
  auto kernel = kSse ? &cart2amp_sse : &cart2amp;
  for (auto _ : state) {
    // The size passed here is the bin count, where the other three kernels are given a size based
    // on N = 2 * bins.
    kernel(bins, b.spectrum.data(), b.out.data());
    benchmark::ClobberMemory();
  }
  perBin(state, bins);
}

template <bool kSse>
void BM_AmpCplx(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Buffers b(bins);
  auto kernel = kSse ? &cart2ampcplx_sse : &cart2ampcplx;
  for (auto _ : state) {
    kernel(b.N, b.spectrum.data(), b.out.data());
    benchmark::ClobberMemory();
  }
  perBin(state, bins);
}

// A multiplier of 4 yields three sizes: 256, 1024 and 4096 bins.
BENCHMARK_TEMPLATE(BM_AmpPhaseFreq, false)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_AmpPhaseFreq, true)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_AmpPhase, false)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_AmpPhase, true)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_Amp, false)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_Amp, true)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_AmpCplx, false)->RangeMultiplier(4)->Range(256, 4096);
BENCHMARK_TEMPLATE(BM_AmpCplx, true)->RangeMultiplier(4)->Range(256, 4096);

}  // namespace

BENCHMARK_MAIN();
