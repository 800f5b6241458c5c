// The kernels of the analysis's peak and transient passes and of the synthesis's tied phases:
// the four-wide forms against the scalar forms, which are the previous loops, and the previous
// forms of the rewritten ones, on the bin counts of 1024- and 4096-point frames.
//
// The benchmarks that use only the engine's long-standing entries (the peak split, the band
// counts of the transient history) also build against an earlier tree, so that one program
// measures a kernel before and after its rewrite; the others need the kernels file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/graph/ana_frame.h"
#include "engine/util/spectral_extrema.h"
#if __has_include("engine/analysis/peak_pass_kernels.h")
#include "engine/analysis/peak_pass_kernels.h"
#include "engine/synthesis/synthese_kernels.h"
#define PEAK_PASS_BENCH_KERNELS 1
#else
#define PEAK_PASS_BENCH_KERNELS 0
#endif
// The reference offers of the phase synchronisation came with the lane operations.
#if PEAK_PASS_BENCH_KERNELS && __has_include("engine/util/float_lanes.h")
#define PEAK_PASS_BENCH_OFFERS 1
#else
#define PEAK_PASS_BENCH_OFFERS 0
#endif

namespace {

using namespace trv_2_99_115;

// A measured-like amplitude spectrum of `bins` bins as amplitude/phase pairs: a dozen partials
// on a noise floor.
std::vector<float> spectrumPairs(int bins) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> pairs(2 * static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    float a = 0.01f * u(rng);
    for (int p = 1; p <= 12; ++p) {
      const float d = static_cast<float>(k) - 17.3f * p * bins / 513.0f;
      a += std::exp(-0.5f * d * d) / p;
    }
    pairs[2 * static_cast<std::size_t>(k)] = a;
    pairs[2 * static_cast<std::size_t>(k) + 1] = 6.0f * u(rng) - 3.0f;
  }
  return pairs;
}

void perBin(benchmark::State& state, int bins) {
  state.SetItemsProcessed(state.iterations() * bins);
}

// ---- The peak split (updateMinMax): scalar, and (new tree) four-wide -------------------------

void runSplit(benchmark::State& state, bool vector) {
  const int bins = static_cast<int>(state.range(0));
  auto pairs = spectrumPairs(bins);
  kelvo::Container::VectorSlice<float> amp(pairs.data(), 2 * bins - 1, 2, false, false);
  kelvo::KelvoVectorDC<int> minima, maxima;
  for (auto _ : state) {
#if PEAK_PASS_BENCH_KERNELS
    updateMinMax(amp, minima, maxima, vector);
#else
    (void)vector;
    updateMinMax(amp, minima, maxima);
#endif
    benchmark::DoNotOptimize(maxima.data());
  }
  perBin(state, bins);
}
void BM_PeakSplit(benchmark::State& state) {
  runSplit(state, false);
}
BENCHMARK(BM_PeakSplit)->Arg(513)->Arg(2049);
#if PEAK_PASS_BENCH_KERNELS
void BM_PeakSplitFourWide(benchmark::State& state) {
  runSplit(state, true);
}
BENCHMARK(BM_PeakSplitFourWide)->Arg(513)->Arg(2049);
#endif

// ---- The band counts of the transient history (evaluateTDBands through setHistColumn) --------

void BM_TransientBandCounts(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  auto fft = std::make_unique<Fft>(nullptr, 0);
  fft->mFftSize = N;
  fft->mMainLobeBins = 4.0f;
  fft->mTrBandEnt = 10.0f;
  fft->mTransDetBand = BinRange{1, N / 2 - 1, false};
  fft->getTDBands();
  AnaFrame frame;
  std::mt19937 rng(7);
  frame.mvTDTransBins.resize(N / 2 + 1);
  for (int k = 0; k <= N / 2; ++k) frame.mvTDTransBins[k] = rng() % 3 == 0 ? 1 : 0;
  fft->setHistColumn(nullptr, fft->mTdHistMatrix, 0, 0.0, false);
  for (auto _ : state) {
    fft->setHistColumn(&frame, fft->mTdHistMatrix, 0, 0.5, false);
    benchmark::DoNotOptimize(fft->mTdHistMatrix.data());
  }
  perBin(state, N / 2 + 1);
}
BENCHMARK(BM_TransientBandCounts)->Arg(1024)->Arg(4096);

#if PEAK_PASS_BENCH_KERNELS

// ---- Bin distances of the phase synchronisation -----------------------------------------------

template <bool kSse>
void BM_BinDistances(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  std::vector<float> freq(bins), out(bins);
  for (int k = 0; k < bins; ++k) freq[k] = 43.07f * k + 5.0f * std::sin(0.3f * k);
  for (auto _ : state) {
    (kSse ? &binDistancesSse : &binDistances)(freq.data(), bins, 1024.0f / 44100.0f, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  perBin(state, bins);
}
BENCHMARK_TEMPLATE(BM_BinDistances, false)->Arg(513)->Arg(2049);
BENCHMARK_TEMPLATE(BM_BinDistances, true)->Arg(513)->Arg(2049);

// ---- The activity window of the transient decision: one history column into the sums, and
// the Wilson bounds of the bands ----------------------------------------------------------------

template <bool kSse>
void BM_ActivityColumn(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0));
  std::vector<float> column(bands), acc(bands, 0.0f);
  for (int b = 0; b < bands; ++b) column[b] = static_cast<float>(b % 7) * 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        (kSse ? &accumulateColumnSse : &accumulateColumn)(acc.data(), column.data(), 0.5f, bands));
  }
  perBin(state, bands);
}
BENCHMARK_TEMPLATE(BM_ActivityColumn, false)->Arg(224)->Arg(1024);
BENCHMARK_TEMPLATE(BM_ActivityColumn, true)->Arg(224)->Arg(1024);

template <bool kSse>
void BM_ActivityBounds(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0));
  std::vector<float> pastCount(bands), pastTotal(bands), actCount(bands), actTotal(bands);
  std::vector<float> upper(bands), lower(bands);
  for (int b = 0; b < bands; ++b) {
    pastCount[b] = static_cast<float>(b % 5);
    pastTotal[b] = 20.0f;
    actCount[b] = static_cast<float>(b % 3);
    actTotal[b] = 4.0f;
  }
  for (auto _ : state) {
    (kSse ? &activityBoundsSse : &activityBounds)(pastCount.data(), pastTotal.data(),
                                                  actCount.data(), actTotal.data(), bands, 6.25f,
                                                  upper.data(), lower.data());
    benchmark::DoNotOptimize(lower.data());
  }
  perBin(state, bands);
}
BENCHMARK_TEMPLATE(BM_ActivityBounds, false)->Arg(224)->Arg(1024);
BENCHMARK_TEMPLATE(BM_ActivityBounds, true)->Arg(224)->Arg(1024);

// ---- The tied phases of the synthesis: the previous loop (a branch per bin and the library's
// nearest integer), the scalar form and the four-wide form ---------------------------------------

struct TiedData {
  std::vector<signed char> offset;
  std::vector<float> ana, phase;
  explicit TiedData(int bins) : offset(bins, 0), ana(2 * static_cast<std::size_t>(bins)), phase(bins) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int s = 0; s < bins;) {
      const int e = std::min(bins - 1, s + 2 + static_cast<int>(rng() % 6));
      const int r = (s + e) / 2;
      for (int k = s; k <= e; ++k) offset[k] = static_cast<signed char>(r - k);
      s = e + 1;
    }
    for (float& a : ana) a = u(rng);
    for (float& p : phase) p = u(rng);
  }
};

void BM_TiedPhasesPrevious(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  TiedData d(bins);
  for (auto _ : state) {
    for (int k = 0; k < bins; ++k) {
      const int ck = d.offset[k];
      if (ck == 0) continue;
      const float x = (d.ana[2 * k] - d.ana[2 * (k + ck)]) + d.phase[k + ck];
      d.phase[k] = x - 6.28318548f * std::nearbyint(x * 0.159154937f);
    }
    benchmark::DoNotOptimize(d.phase.data());
  }
  perBin(state, bins);
}
BENCHMARK(BM_TiedPhasesPrevious)->Arg(513)->Arg(2049);

template <bool kSse>
void BM_TiedPhases(benchmark::State& state) {
  const int bins = static_cast<int>(state.range(0));
  TiedData d(bins);
  for (auto _ : state) {
    (kSse ? &syncTiedPhasesSse : &syncTiedPhases)(d.offset.data(), 0, bins, d.ana.data(), 2, 1.0f,
                                                  d.phase.data());
    benchmark::DoNotOptimize(d.phase.data());
  }
  perBin(state, bins);
}
BENCHMARK_TEMPLATE(BM_TiedPhases, false)->Arg(513)->Arg(2049);
BENCHMARK_TEMPLATE(BM_TiedPhases, true)->Arg(513)->Arg(2049);

#endif

// ---- The reference search of the steady phase synchronisation: the previous per-region loop
// (every interior bin tested in the region's walk), and the offers of all bins made in one
// four-wide pass with the regions then taking the largest offer ------------------------------

struct RegionData {
  std::vector<float> pairs, dist;
  std::vector<int> bounds;  // region starts, then one past the last bin
  explicit RegionData(int bins) : pairs(spectrumPairs(bins)), dist(bins) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& d : dist) d = u(rng);
    for (int s = 0; s < bins; s += 3 + static_cast<int>(rng() % 6)) bounds.push_back(s);
    bounds.push_back(bins);
  }
};

// The references of all regions by the previous loop; their sum keeps the work.
int searchPrevious(const RegionData& d, float S) {
  int sum = 0;
  const int nb = static_cast<int>(d.dist.size());
  for (std::size_t j = 0; j + 1 < d.bounds.size(); ++j) {
    const int s = d.bounds[j];
    const int e = std::min(d.bounds[j + 1] - 1, nb - 1);
    int r = -1;
    float best = 0.0f;
    for (int i = s + 1; i <= e - 1; ++i) {
      const float di = d.dist[i];
      const bool candidate =
          (di < S) & (di <= d.dist[i + 1]) & ((i == s + 1) | (di <= d.dist[i - 1]));
      const float a = candidate ? d.pairs[2 * i] : 0.0f;
      const bool better = a > best;
      best = better ? a : best;
      r = better ? i : r;
    }
    sum += r;
  }
  return sum;
}

void BM_ReferenceSearchPrevious(benchmark::State& state) {
  const RegionData d(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(searchPrevious(d, 0.6f));
  perBin(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ReferenceSearchPrevious)->Arg(513)->Arg(2049);

#if PEAK_PASS_BENCH_OFFERS
void BM_ReferenceSearchByOffers(benchmark::State& state) {
  const RegionData d(static_cast<int>(state.range(0)));
  const int nb = static_cast<int>(d.dist.size());
  const float S = 0.6f;
  std::vector<float> offers(nb);
  for (auto _ : state) {
    referenceOffersSse(d.dist.data(), d.pairs.data(), nb, S, offers.data());
    int sum = 0;
    for (std::size_t j = 0; j + 1 < d.bounds.size(); ++j) {
      const int s = d.bounds[j];
      const int e = std::min(d.bounds[j + 1] - 1, nb - 1);
      int r = -1;
      float best = 0.0f;
      if (s + 1 <= e - 1) {
        const float di = d.dist[s + 1];
        const float first = (di < S) & (di <= d.dist[s + 2]) ? d.pairs[2 * (s + 1)] : 0.0f;
        if (first > best) {
          best = first;
          r = s + 1;
        }
        for (int i = s + 2; i <= e - 1; ++i) {
          const bool better = offers[i] > best;
          best = better ? offers[i] : best;
          r = better ? i : r;
        }
      }
      sum += r;
    }
    benchmark::DoNotOptimize(sum);
  }
  perBin(state, nb);
}
BENCHMARK(BM_ReferenceSearchByOffers)->Arg(513)->Arg(2049);
#endif

}  // namespace

BENCHMARK_MAIN();
