// The synthesis phase and polar kernels: scalar forms against the four-wide forms the engine
// selects when the processor has SSE, at the bin counts of common FFT sizes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/synthesis/synthese_kernels.h"

namespace {

using namespace trv_2_99_115;

// The fixed seed gives the scalar and the four-wide runs the same input. Frequencies rise evenly
// from 0 to 22050, so bins must exceed 1; amplitudes fill the even slots of buf and the odd ones
// stay 0.
struct Data {
  std::vector<float> freq, phase, buf;
  explicit Data(int bins) : freq(bins), phase(bins), buf(2 * bins) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int k = 0; k < bins; ++k) {
      freq[k] = 22050.0f * k / (bins - 1);
      phase[k] = 6.0f * u(rng) - 3.0f;
      buf[2 * k] = u(rng);
    }
  }
};

template <bool Sse>
void advance(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Data d(bins);
  // Nothing resets the phases between iterations, so a pass starts from whatever the previous one
  // left in d.phase.
  for (auto _ : state) {
    if (Sse) {
      advancePhasesSSE(44100.0, 256.0, 0.0f, d.freq.data(), bins, d.phase.data(), 256.0);
    } else {
      advancePhases(44100.0, 256.0, 0.0f, d.freq.data(), bins, d.phase.data(), 256.0);
    }
    benchmark::DoNotOptimize(d.phase.data());
  }
  state.SetItemsProcessed(state.iterations() * bins);
}

template <bool Sse>
void convert(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  Data d(bins);
  std::vector<float> amp = d.buf;
  for (auto _ : state) {
    // Source and destination are the same buffer, so the amplitudes must be restored before each
    // pass. Both forms pay for this copy inside the timed loop.
    d.buf = amp;
    if (Sse) {
      ampphase2cart_shift_sse(d.buf.data(), d.buf.data(), bins, d.phase.data(), bins, bins - 1);
    } else {
      ampphase2cart_shift(d.buf.data(), d.buf.data(), bins, 2, d.phase.data(), bins, bins - 1);
    }
    benchmark::DoNotOptimize(d.buf.data());
  }
  state.SetItemsProcessed(state.iterations() * bins);
}

// Both counts are one more than a multiple of four (513 = 4 * 128 + 1), so one bin is left over
// after the groups of four.
BENCHMARK(advance<false>)->Arg(513)->Arg(2049);
BENCHMARK(advance<true>)->Arg(513)->Arg(2049);
BENCHMARK(convert<false>)->Arg(513)->Arg(2049);
BENCHMARK(convert<true>)->Arg(513)->Arg(2049);

}  // namespace

BENCHMARK_MAIN();
