// The band layouts of the transient detection: the multi-resolution evaluation bands and the
// strength bands cut from the detection range, and the harmonic combs inside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

void Fft::getTDBands() {
  const int lo = mTransDetBand.first;
  const int hi = mTransDetBand.last;
  if (hi < lo) {
    throw InternalError("getTDBands", "mTransDetBand not allowed to be empty\n", -1);
  }
  const int K = mTDCellsPerBand;
  const int W = hi + 1 - lo;
  const float B = std::min(mTrBandEnt * mMainLobeBins, static_cast<float>(W));
  int s = static_cast<int>(std::nearbyint(B / static_cast<float>(K)));
  if (s < 1) s = 1;
  int n = W / s - (K - 1);
  if (n <= 0) {
    // Bands as wide as the detection band leave none to compare: the detection found nothing,
    // without a word. The widest that leave one: round(v ML / K) at most W / K.
    const double largest =
        std::floor(((W / K) + 0.5) * K / static_cast<double>(mMainLobeBins) * 10.0 - 1e-6) / 10.0;
    throw ParameterError(
        "leccmd::\n",
        formatString(
            getMessage(largest >= 2.0 ? "zuzoror-fft:tdnumentwide" : "zuzoror-fft:tdbandnarrow"),
            static_cast<double>(mTrBandEnt),
            static_cast<double>(mTrBandEnt) * static_cast<double>(mMainLobeBins), W, lo, hi,
            largest),
        -1);
  }
  mHistNumBands = n;
  mvTDBands.resize(0);
  mvTDStrengthBands.resize(0);
  // Room for the bands of every width m * s below (about n times the harmonic sum of 1/m), counted
  // in 64 bits: a large FFT's band count squared overflows an int.
  std::int64_t total = n;
  for (std::int64_t m = 2; n > 0; ++m) {
    const std::int64_t L = std::max<std::int64_t>(W / (m * s) - (K - 1), 0);
    if (L == 0) break;
    total += L;
  }
  mvTDBands.reserve(static_cast<std::size_t>(total) + 20);
  for (int k = 0; k < n; ++k) mvTDBands.push_back(BinRange{lo + k * s, lo + (k + K) * s - 1});

  switch (mTrEvalStrength & 3) {
    case 0:
      mvTDStrengthBands = mvTDBands;
      break;
    case 1:
      mvTDStrengthBands.push_back(mTransDetBand);
      break;
    case 2:
      mvTDStrengthBands.push_back(BinRange{0, mFftSize / 2});
      break;
    default:
      break;
  }

  if (n > 0) {
    for (int m = 2;; ++m) {
      const int v = m * s;
      const int L = std::max(W / v - (K - 1), 0);
      mHistNumBands += L;
      if (L == 0) break;
      for (int j = 0; j < L; ++j) mvTDBands.push_back(BinRange{lo + j * v, lo + (j + K) * v - 1});
    }
  }
  mHistNumBands = (mHistNumBands + 3) / 4 * 4;
  if (mHistNumBands != mvTDBands.size()) mvTDBands.resize(mHistNumBands, BinRange{0, -1, false});
}

void Fft::initHarmTrBands() {
  const float factor = std::max(mHarmTrBwFac, 0.9f);
  const int M = static_cast<int>(std::nearbyint(mMainLobeBins * 0.5f * factor));
  int windowSize = mFftSize;
  if (module != nullptr && module->mHandle != nullptr) {
    windowSize = module->mHandle->maxWindowSize[module->mTrack];
  }
  const int N = std::max(mFftSize / std::max(windowSize, 1), 1);
  const int loTD = mTransDetBand.first;
  const int hiTD = mTransDetBand.last;
  mvHarmTrBands.clear();
  std::vector<int> spacings;
  const int O0 = N * ((N + 2 * M + 1) / N);
  for (long long O = O0; O * mHarmTrNumParts + M <= hiTD; O += N) {
    if (O - M < loTD) continue;
    bool multiple = false;
    for (const int accepted : spacings) {
      if (O % accepted == 0) {
        multiple = true;
        break;
      }
    }
    if (multiple) continue;
    const int o = static_cast<int>(O);
    spacings.push_back(o);
    const int V = (hiTD - M) / o;
    std::vector<BinRange> comb;
    comb.reserve(static_cast<std::size_t>(std::max(V, 0)));
    for (int k = 0; k < V; ++k) comb.push_back(BinRange{(k + 1) * o - M, (k + 1) * o + M});
    mvHarmTrBands.push_back(std::move(comb));
  }
  mHarmTrBands = (static_cast<int>(mvHarmTrBands.size()) + 3) / 4 * 4;
  mvHarmTrBands.resize(static_cast<std::size_t>(mHarmTrBands));
}

}  // namespace trv_2_99_115
