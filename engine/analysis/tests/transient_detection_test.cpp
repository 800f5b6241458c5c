// The transient detection of the analysis: band layouts and band counts against a direct count,
// the band activity test against the closed-form Wilson bounds, the time localisation of a click
// and of a ramp, the carry-over of flags between frames, the stationary spectrum and strength,
// and the confirmation of competing attacks by the transient queue.
#include "engine/analysis/transient_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/trv_error.h"
#include "engine/graph/zuzoror.h"

namespace {

using namespace trv_2_99_115;

constexpr double kTwoTo62 = 4611686018427387904.0;

// An Fft without host for the kernels that read only its own members.
std::unique_ptr<Fft> bareFft(int N, float mainLobeBins, float bandEnt = 10.0f) {
  auto fft = std::make_unique<Fft>(nullptr, 0);
  fft->mFftSize = N;
  fft->mMainLobeBins = mainLobeBins;
  fft->mTrBandEnt = bandEnt;
  fft->mSampleRate = 44100.0;
  fft->mInvSampleRate = 1.0 / 44100.0;
  return fft;
}

std::vector<std::pair<int, int>> bands(const kelvo::KelvoVectorDC<BinRange>& v) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < v.size(); ++i) out.emplace_back(v[i].first, v[i].last);
  return out;
}

template <class T>
void fillVec(kelvo::KelvoVectorDC<T>& v, std::initializer_list<T> values) {
  v.resize(static_cast<int>(values.size()));
  int i = 0;
  for (const T& x : values) v[i++] = x;
}

// ---- Band layout ----

TEST(TransientBands, LayoutByLevelsWithFiller) {
  struct Case {
    int lo, hi, N;
    int histBands;
    std::vector<std::pair<int, int>> firstBands;  // the first entries of mvTDBands
    int realBands;
  };
  const std::vector<Case> cases = {
      // hop 5: 13 bands of level 1, then 3 of level 2 (hop 10); no filler.
      {1, 100, 2048, 16, {{1, 40}, {6, 45}}, 16},
      // 197 bands of level 1, levels of hops 10 .. 125 add 397: two filler entries.
      {1, 1023, 2048, 596, {{1, 40}, {6, 45}}, 594},
      // Narrower than one band: hop round(3.25) = 3, one band, three filler entries.
      {5, 30, 2048, 4, {{5, 28}}, 1},
      {1, 16, 2048, 4, {{1, 16}}, 1},
  };
  for (const Case& c : cases) {
    auto fft = bareFft(c.N, 4.0f);
    fft->mTransDetBand = BinRange{c.lo, c.hi, false};
    fft->getTDBands();
    const auto b = bands(fft->mvTDBands);
    EXPECT_EQ(fft->mHistNumBands, c.histBands) << c.lo << "," << c.hi;
    ASSERT_EQ(static_cast<int>(b.size()), c.histBands);
    for (std::size_t i = 0; i < c.firstBands.size(); ++i) EXPECT_EQ(b[i], c.firstBands[i]);
    int real = 0;
    for (const auto& band : b) {
      if (band.second < band.first) {
        EXPECT_EQ(band, std::make_pair(0, -1));
        continue;
      }
      ++real;
      EXPECT_GE(band.first, c.lo);
      EXPECT_LE(band.second, c.hi);
    }
    EXPECT_EQ(real, c.realBands);
    // The default strength band is the detection range.
    EXPECT_EQ(bands(fft->mvTDStrengthBands), (std::vector<std::pair<int, int>>{{c.lo, c.hi}}));
  }
  // Fewer bins than cells per band leave no evaluation band: the detection would find nothing,
  // and the run is refused naming the band.
  {
    auto narrow = bareFft(2048, 4.0f);
    narrow->mTransDetBand = BinRange{1, 7, false};
    try {
      narrow->getTDBands();
      ADD_FAILURE() << "a band of 7 bins was laid out";
    } catch (const ParameterError& e) {
      EXPECT_NE(std::string(e.what()).find("zuzoror-fft:tdbandnarrow"), std::string::npos)
          << e.what();
    }
  }
  // The level-2 bands of {1, 100}.
  auto fft = bareFft(2048, 4.0f);
  fft->mTransDetBand = BinRange{1, 100, false};
  fft->getTDBands();
  const auto b = bands(fft->mvTDBands);
  EXPECT_EQ(b[12], std::make_pair(61, 100));
  const std::vector<std::pair<int, int>> level2(b.begin() + 13, b.end());
  EXPECT_EQ(level2, (std::vector<std::pair<int, int>>{{1, 80}, {11, 90}, {21, 100}}));
}

TEST(TransientBands, StrengthBandSelectionAndEmptyRange) {
  auto fft = bareFft(1024, 4.0f);
  fft->mTransDetBand = BinRange{1, 100, false};
  fft->mTrEvalStrength = 0;  // the level-1 bands only
  fft->getTDBands();
  EXPECT_EQ(fft->mvTDStrengthBands.size(), 13);
  EXPECT_EQ(bands(fft->mvTDStrengthBands).back(), std::make_pair(61, 100));
  fft->mTrEvalStrength = 2;  // the whole spectrum
  fft->getTDBands();
  EXPECT_EQ(bands(fft->mvTDStrengthBands), (std::vector<std::pair<int, int>>{{0, 512}}));

  fft->mTransDetBand = BinRange{0, -1, false};
  try {
    fft->getTDBands();
    FAIL() << "an empty range was accepted";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("mTransDetBand not allowed to be empty"),
              std::string::npos);
  }
  EXPECT_EQ(fft->mHistNumBands, 16);  // unchanged by the refusal
}

// FFT 4096 over windows of 1024 samples (grid step 4), main lobe 16 bins, factor 1.5, five
// partials: half-width 12, first spacing 28; 56, 64, 72 ... are multiples of accepted spacings.
TEST(TransientBands, HarmonicCombs) {
  fft_test::loadFftTestMessages();
  auto handle = fft_test::makeHandle(1024, 44100.0);
  handle->maxWindowSize[0] = 1024;
  std::unique_ptr<Module_Zuzororur> host(
      new_analyseur(handle->analysis[0], handle.get(), 0, 0, kFftAnalysisModuleKind));
  auto* fft = new Fft(host.get(), 0);
  host->method = fft;
  fft->mFftSize = 4096;
  fft->mMainLobeBins = 16.0f;
  fft->mTransDetBand = BinRange{1, 2047, false};
  fft->mHarmTrNumParts = 5;
  for (const float factor : {1.5f, 0.5f}) {
    fft->mHarmTrBwFac = factor;
    fft->initHarmTrBands();
    const int M = factor == 1.5f ? 12 : 7;  // a factor below 0.9 counts as 0.9
    std::vector<int> spacings;
    for (const auto& comb : fft->mvHarmTrBands) {
      if (comb.empty()) continue;
      spacings.push_back(comb[0].first + M);
      const int O = spacings.back();
      EXPECT_EQ(static_cast<int>(comb.size()), (2047 - M) / O);
      for (std::size_t k = 0; k < comb.size(); ++k) {
        EXPECT_EQ(comb[k].first, static_cast<int>(k + 1) * O - M);
        EXPECT_EQ(comb[k].last, static_cast<int>(k + 1) * O + M);
      }
    }
    if (factor == 1.5f) {
      EXPECT_EQ(spacings.size(), 29u);
      EXPECT_EQ(fft->mHarmTrBands, 32);
      EXPECT_EQ(fft->mvHarmTrBands.size(), 32u);
      EXPECT_EQ(std::vector<int>(spacings.begin(), spacings.begin() + 6),
                (std::vector<int>{28, 32, 36, 40, 44, 48}));
      EXPECT_EQ(fft->mvHarmTrBands[0].size(), 72u);
      EXPECT_EQ(spacings.back(), 404);
      EXPECT_EQ(fft->mvHarmTrBands[28].size(), 5u);
    }
    for (std::size_t i = 0; i < spacings.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(spacings[i] % spacings[j], 0);
    }
  }
  // A range too narrow for five partials: no comb.
  fft->mTransDetBand = BinRange{1, 100, false};
  fft->mHarmTrBwFac = 1.5f;
  fft->initHarmTrBands();
  EXPECT_EQ(fft->mHarmTrBands, 0);
  EXPECT_TRUE(fft->mvHarmTrBands.empty());
}

// ---- Band counts of the history ----

TEST(TransientHistory, BandCountsMatchADirectCount) {
  auto fft = bareFft(256, 2.0f, 8.0f);
  fft->mTransDetBand = BinRange{1, 64, false};
  fft->getTDBands();
  ASSERT_EQ(fft->mHistNumBands, 40);  // 25 + 9 + 3 + 1 bands, two filler entries
  // The full column: each band's bin count in main-lobe widths; filler rows hold 1.
  fft->setHistColumn(nullptr, fft->mTdBandMatrix, 0, 0.0, true);
  ASSERT_EQ(fft->mTdBandMatrix.size(), 40);
  for (int b = 0; b < 40; ++b) {
    const BinRange& band = fft->mvTDBands[b];
    const float expected = band.last < band.first ? 1.0f : (band.last - band.first + 1) / 2.0f;
    EXPECT_EQ(fft->mTdBandMatrix[b], expected) << b;
  }
  // A frame column: the flagged bins of each band, counted directly.
  fft->mvTdHistTimes.resize(0);
  AnaFrame frame;
  std::mt19937 random(7);
  frame.mvTDTransBins.resize(129);
  for (int k = 0; k < 129; ++k) frame.mvTDTransBins[k] = (random() % 3 == 0) ? 1 : 0;
  fft->setHistColumn(nullptr, fft->mTdHistMatrix, 0, 0.5, false);
  fft->setHistColumn(&frame, fft->mTdHistMatrix, 1, 0.75, false);
  ASSERT_EQ(fft->mvTdHistTimes.size(), 2);
  EXPECT_EQ(fft->mvTdHistTimes[1], 0.75);
  for (int b = 0; b < 40; ++b) {
    const BinRange& band = fft->mvTDBands[b];
    int count = 0;
    for (int k = band.first; k <= band.last; ++k) count += frame.mvTDTransBins[k];
    EXPECT_EQ(fft->mTdHistMatrix[b], 0.0f) << b;
    EXPECT_EQ(fft->mTdHistMatrix[40 + b], count / 2.0f) << b;
  }
  // Refilling column 0 with the frame at a new time.
  fft->setHistColumn(&frame, fft->mTdHistMatrix, 0, 1.0, false);
  EXPECT_EQ(fft->mvTdHistTimes[0], 1.0);
  EXPECT_EQ(fft->mTdHistMatrix[0], fft->mTdHistMatrix[40]);

  // Fewer rows than bands: the third level does not fit.
  fft->mHistNumBands = 36;
  try {
    fft->setHistColumn(nullptr, fft->mTdBandMatrix, 0, 0.0, true);
    FAIL() << "the overflow was not reported";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("offset knumbands 3 off 34 tot 37"), std::string::npos)
        << e.what();
  }
}

// ---- Band activity ----

// One band whose full count is 2, an activity column fully flagged, and past columns a unit
// span apart that were never flagged: with z = 2.5 the band is active exactly when the past
// count n times the activity count exceeds z^4 (the Wilson bounds 6.25 / 26.25 against
// 2 / 8.25 for a past weight of 10, n = 20).
TEST(TransientActivity, WilsonBoundsDecideTheActiveBands) {
  for (const bool shortPast : {false, true}) {
    auto fft = bareFft(256, 2.0f);
    fft->mHistNumBands = 1;
    fft->mTrAvTransTime = 1e-4;  // U = W x 1e-4 = 0.01 s for W = 100
    fft->mTdHoldOff = 0.5f;
    fft->mTrHistTime = 0.00096;  // past start 0.101 s before the frame
    fft->mTdConfThreshSq = 6.25f;
    fillVec(fft->mTdBandMatrix, {2.0f});
    const double tc = 1.0;
    // Past columns at tc - 0.01 j (j = 10 .. 1), the oldest moved to half a span when short.
    std::vector<double> times;
    for (int j = 10; j >= 1; --j) times.push_back(tc - 0.01 * j);
    if (shortPast) times[0] = tc - 0.095;
    times.push_back(tc + 0.005);  // the activity column
    for (std::size_t c = 0; c < times.size(); ++c) {
      fft->mvTdHistTimes.push_back(times[c]);
      fft->mTdHistMatrix.push_back(c + 1 == times.size() ? 2.0f : 0.0f);
      fft->mdHistOrderedColIndices.push_back(static_cast<int>(c));
    }
    AnaFrame cur;
    cur.fhead.vSegEndTime = tc;
    double onset = 0.0;
    bool incomplete = true;
    fft->testBandActivity(cur, nullptr, nullptr, 100, 0.01, &onset, &incomplete);
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(onset, -kTwoTo62);  // no history onset asked for
    // Short past: the oldest column, half a span from its neighbour, weighs 0.5 and that
    // neighbour (half the span to each side) 0.75: weight 9.25, n = 18.5.
    const float n = shortPast ? 18.5f : 20.0f;
    EXPECT_NEAR(fft->mvTdBandWork[3][0], n, 1e-5);     // past total
    EXPECT_NEAR(fft->mvTdBandWork[2][0], 2.0f, 1e-6);  // activity total
    EXPECT_NEAR(fft->mvTdBandWork[5][0], 6.25 / (2.0 * (6.25 + n)) * 2.0, 1e-6);
    EXPECT_NEAR(fft->mvTdBandWork[4][0], 2.0 / 8.25, 1e-6);
    EXPECT_EQ(fft->mvTDCellCounts.size(), shortPast ? 0 : 1) << shortPast;

    // A column of a frame shorter than its window inside the look-ahead: no band is active.
    fft->mdHistOrderedColIndices.pop_front();
    const int last = fft->mdHistOrderedColIndices.back();
    fft->mdHistOrderedColIndices.push_back(~last);
    fft->testBandActivity(cur, nullptr, nullptr, 100, 0.01, &onset, &incomplete);
    EXPECT_TRUE(incomplete);
    EXPECT_EQ(fft->mvTDCellCounts.size(), 0);
  }
}

TEST(TransientActivity, NoLookAheadOrNoHistoryGivesNoActiveBand) {
  auto fft = bareFft(256, 2.0f);
  fft->mHistNumBands = 4;
  fillVec(fft->mTdBandMatrix, {2.0f, 2.0f, 1.0f, 1.0f});
  fft->mTrAvTransTime = 1e-4;
  AnaFrame cur;
  cur.fhead.vSegEndTime = 0.5;
  double onset = 1.0;
  bool incomplete = true;
  fft->testBandActivity(cur, nullptr, nullptr, 100, 0.0, &onset, &incomplete);
  EXPECT_EQ(onset, 0.0);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(fft->mvTDCellCounts.size(), 0);
  // Empty history: totals 1 x the full counts, upper past bound q / (q + n), lower bound 0.
  fft->testBandActivity(cur, nullptr, nullptr, 100, 0.01, &onset, &incomplete);
  EXPECT_EQ(fft->mvTDCellCounts.size(), 0);
  EXPECT_NEAR(fft->mvTdBandWork[5][0], 6.25f / 8.25f, 1e-6);
  EXPECT_NEAR(fft->mvTdBandWork[4][0], 0.0f, 1e-6);
}

// ---- Localisation ----

// The spectrum of x[n], n < L, zero-padded to N, by a naive DFT in long double; bins 0 .. N/2.
std::vector<std::complex<long double>> naiveSpectrum(const std::vector<double>& x, int N) {
  std::vector<std::complex<long double>> X(static_cast<std::size_t>(N / 2 + 1));
  const long double twoPi = 6.283185307179586476925286766559L;
  for (int k = 0; k <= N / 2; ++k) {
    std::complex<long double> s = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      const long double a = -twoPi * k * static_cast<long double>(n) / N;
      s += static_cast<long double>(x[n]) * std::complex<long double>(std::cos(a), std::sin(a));
    }
    X[static_cast<std::size_t>(k)] = s;
  }
  return X;
}

struct LocateRig {
  std::unique_ptr<Fft> fft;
  AnaFrame frame;
  kelvo::KelvoVectorDC<float> pairs;
  int N;
  int L;
  LocateRig(int n, int l) : fft(bareFft(n, 4.0f)), N(n), L(l) {
    frame.mBD.resize(N + 2);
    frame.updateViews();
    fillVec(frame.mvMaxPos, {N / 8});
    fillVec(frame.mvMinPos, {0, N / 2});
    frame.mvIsTransC.resize(N / 2 + 1, std::uint8_t{1});
  }
  // Loads x as the frame's spectrum: complex (phases referred to the first sample) or as
  // amplitudes and phases referred to the window centre.
  void load(const std::vector<double>& x, bool complex) {
    const auto X = naiveSpectrum(x, N);
    frame.mvOriCplx.resize(0);
    if (complex) {
      frame.mvOriCplx.resize(N / 2 + 1);
      for (int k = 0; k <= N / 2; ++k) {
        frame.mvOriCplx[k] =
            ComplexFloat(static_cast<float>(X[k].real()), static_cast<float>(X[k].imag()));
      }
      return;
    }
    const long double centre = (L - 1) / 2.0L;
    const long double twoPi = 6.283185307179586476925286766559L;
    for (int k = 0; k <= N / 2; ++k) {
      frame.mAmp[k] = static_cast<float>(std::abs(X[k]));
      frame.mPha[k] = static_cast<float>(std::arg(X[k]) + twoPi * k * centre / N);
    }
  }
  double locate(double t0, double* onset, double* spread) {
    return fft->locateTransient(t0, frame.mvIsTransC, frame.mAmp, frame.mPha, frame.mvOriCplx,
                                frame.mvMinPos, frame.mvMaxPos, 10, L, onset, spread);
  }
};

TEST(TransientLocate, ClickPeakTimeOnBothSpectrumForms) {
  const int N = 512;
  const int L = 400;
  const double T = 1.0 / 44100.0;
  for (const bool complex : {true, false}) {
    for (const int m0 : {37, 200, 399}) {
      LocateRig rig(N, L);
      std::vector<double> x(static_cast<std::size_t>(L), 0.0);
      x[static_cast<std::size_t>(m0)] = 1.0;
      rig.load(x, complex);
      double onset = -1.0;
      double spread = -1.0;
      const double t = rig.locate(2.0, &onset, &spread);
      EXPECT_NEAR(t, 2.0 + (m0 - (L - 1) / 2.0) * T, 1e-12) << complex << " " << m0;
      EXPECT_EQ(onset, -1.0);  // not asked for: untouched
      EXPECT_EQ(spread, -1.0);
    }
  }
}

// A silent start then a straight rise to the peak: the fitted attack line reaches zero where
// the rise starts.
TEST(TransientLocate, OnsetOfALinearRiseAndSpreadOfAClick) {
  const int N = 512;
  const int L = 400;
  const double T = 1.0 / 44100.0;
  const int s0 = 100;
  const int peak = 220;
  LocateRig rig(N, L);
  std::vector<double> x(static_cast<std::size_t>(L), 0.0);
  for (int n = s0; n <= peak; ++n) x[static_cast<std::size_t>(n)] = (n - s0) / double(peak - s0);
  rig.load(x, true);
  double onset = 0.0;
  double spread = 0.0;
  const double t = rig.locate(0.0, &onset, &spread);
  EXPECT_NEAR(t, (peak - (L - 1) / 2.0) * T, 1e-12);
  EXPECT_NEAR(onset, (s0 - (L - 1) / 2.0) * T, 0.5 * T);

  // No flagged peak: peak at sample 0 and no onset.
  rig.frame.mvIsTransC.resize(0);
  rig.frame.mvIsTransC.resize(N / 2 + 1, std::uint8_t{0});
  onset = 0.0;
  spread = 0.0;
  EXPECT_NEAR(rig.locate(1.0, &onset, &spread), 1.0 - (L - 1) / 2.0 * T, 1e-12);
  EXPECT_EQ(onset, -kTwoTo62);
  EXPECT_TRUE(std::isnan(spread));  // no energy on either side: 0 / 0

  // A symmetric triangle of half-width h around the peak: pre = post = the closed form
  // sqrt(sum (x_k t_k)^2 / sum x_k^2) over one side.
  LocateRig tri(N, L);
  std::vector<double> y(static_cast<std::size_t>(L), 0.0);
  const int h = 20;
  for (int d = -h + 1; d < h; ++d)
    y[static_cast<std::size_t>(200 + d)] = 1.0 - std::abs(d) / double(h);
  tri.load(y, true);
  // Keep only the triangle: the transform noise elsewhere stays far below it.
  onset = -1.0;
  spread = 0.0;
  tri.locate(0.0, &onset, &spread);
  double num = 0.0, den = 0.0;
  for (int d = 0; d < h; ++d) {
    const double v = 1.0 - d / double(h);
    num += (v * d * T) * (v * d * T);
    den += v * v;
  }
  EXPECT_NEAR(spread, 2.0 * std::sqrt(num / den), 0.02 * T);
}

// ---- Carry-over ----

TEST(TransientCarry, CopyMergeWidenAndPeakLevel) {
  AnaFrame cur;
  AnaFrame next;
  cur.mTrActive = true;
  cur.mTrFromSilence = true;
  cur.mTrStartTime = 0.25;
  cur.mTrPeakTime = 0.3;
  cur.mTrHistOnset = 0.2;
  cur.mTrPeakLevel = 0.5f;
  cur.mTrStrength = 0.7f;
  cur.mvIsTransC.resize(32, std::uint8_t{0});
  cur.mvIsTransC[12] = 1;
  next.mBD.resize(66);
  next.updateViews();
  for (int k = 0; k < 33; ++k) next.mAmp[k] = 0.1f * k;
  next.fhead.extInfo.mNormFact = 2.0f;
  fillVec(next.mvMaxPos, {12, 25});
  fillVec(next.mvMinPosAdj, {10, 15, 30});
  next.mvTDBaseBins.resize(33, std::uint8_t{0});
  next.mvTDBaseBins[25] = 1;  // the bin of next's second peak

  extendState(next, cur, BinRange{1, 20, false}, false);
  EXPECT_TRUE(next.mTrActive && next.mTrFromSilence);
  EXPECT_EQ(next.mTrStartTime, 0.25);
  EXPECT_EQ(next.mTrPeakTime, 0.3);
  EXPECT_EQ(next.mTrHistOnset, 0.2);
  EXPECT_EQ(next.mTrStrength, 0.7f);
  ASSERT_EQ(next.mvIsTransC.size(), 32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(next.mvIsTransC[k], k >= 10 && k <= 14 ? 1 : 0) << k;
  // The largest flagged amplitude inside the band (bin 14) times the normalisation factor.
  EXPECT_FLOAT_EQ(next.mTrPeakLevel, 2.0f * 1.4f);

  // Merging adds next's own base bins, and bin 25 widens to its peak (bins 15 .. 29); the band
  // ends at 20, so the peak level is that of bin 20.
  extendState(next, cur, BinRange{1, 20, false}, true);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(next.mvIsTransC[k], (k >= 10 && k <= 14) || (k >= 15 && k <= 29) ? 1 : 0) << k;
  }
  EXPECT_FLOAT_EQ(next.mTrPeakLevel, 2.0f * 2.0f);

  // A flagged peak bin outside its own limits stretches the span to it.
  AnaFrame odd;
  odd.mvTDBaseBins.resize(20, std::uint8_t{0});
  fillVec(odd.mvMaxPos, {8});
  fillVec(odd.mvMinPosAdj, {10, 12});
  kelvo::KelvoVectorDC<std::uint8_t> src;
  src.resize(20, std::uint8_t{0});
  src[8] = 1;
  odd.copyBinFlags(src, false);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(odd.mvIsTransC[k], k >= 8 && k <= 11 ? 1 : 0) << k;

  // An empty detection range is refused after the copies.
  AnaFrame other;
  other.mBD.resize(66);
  other.updateViews();
  EXPECT_THROW(extendState(other, cur, BinRange{0, -1, false}, false), InternalError);
  EXPECT_TRUE(other.mTrActive);
}

// ---- Stationary spectrum and strength ----

TEST(TransientStationary, CarryPhaseAdvanceAndStrength) {
  struct Case {
    float p;
    int evalStrength;
    float strength;
  };
  // A flagged bin with A = 3 over a stationary 1 and an unflagged bin with A = 4.
  for (const Case& c :
       std::vector<Case>{{2.0f, 1, 0.4f}, {1.0f, 1, 2.0f / 7.0f}, {2.0f, 5, 0.6f}}) {
    auto fft = bareFft(8, 2.0f);
    fft->mTranspMode = 1;  // the classification runs: stationary phases and complex values kept
    fft->mTdEvalExp = c.p;
    fft->mTrEvalStrength = c.evalStrength;
    fillVec(fft->mvTDStrengthBands, {BinRange{1, 2, false}});
    AnaFrame prev;
    AnaFrame cur;
    for (AnaFrame* f : {&prev, &cur}) {
      f->mBD.resize(10);
      f->updateViews();
      f->mFre.resize(5, 0.0f);
    }
    cur.mAmp[1] = 3.0f;
    cur.mAmp[2] = 4.0f;
    cur.mFre[1] = 1000.0f;
    cur.mvOriCplx.resize(5);
    cur.mvIsTransC.resize(5, std::uint8_t{0});
    cur.mvIsTransC[1] = 1;
    cur.mvAmpCopy.resize(5, 0.0f);
    cur.mvAmpCopy[1] = 3.0f;
    cur.mvAmpCopy[2] = 4.0f;
    cur.fhead.frameStep = 256.0;
    cur.mTrAttack = true;
    // prev's stationary spectrum: amplitude 1 at 441 Hz, complex value 1 + 0i, phase 0.25.
    prev.mvAmpCopy.resize(5, 1.0f);
    prev.mvStatFreq.resize(5, 441.0f);
    prev.mvStatPhase.resize(5, 0.25f);
    prev.mvStatCplx.resize(5, ComplexFloat(1.0f, 0.0f));
    prev.mvStatIsSin.resize(5, std::uint8_t{1});
    fft->statCopy(cur);
    fft->statCarryAndStrength(cur, &prev);
    EXPECT_EQ(cur.mvAmpCopy[1], 1.0f);
    EXPECT_EQ(cur.mvAmpCopy[2], 4.0f);
    EXPECT_EQ(cur.mvStatFreq[1], 441.0f);
    EXPECT_EQ(cur.mvStatFreq[2], 0.0f);  // an unflagged bin keeps the frame's own value
    // One hop of 256 samples at 441 Hz: 2 pi x 256 x 441 / 44100 = 5.12 pi.
    const double phi = 2.0 * M_PI * 256.0 * 441.0 / 44100.0;
    EXPECT_NEAR(cur.mvStatPhase[1], 0.25 + phi, 1e-4);
    EXPECT_NEAR(cur.mvStatCplx[1].re, std::cos(phi), 1e-4);
    EXPECT_NEAR(cur.mvStatCplx[1].im, std::sin(phi), 1e-4);
    EXPECT_NEAR(cur.mTrStrength, c.strength, 1e-6) << c.p << " " << c.evalStrength;
  }
}

TEST(TransientStationary, FirstFrameZeroesTheStationarySpectrumAndQuietFramesHaveNoStrength) {
  auto fft = bareFft(8, 2.0f);
  fillVec(fft->mvTDStrengthBands, {BinRange{1, 2, false}});
  AnaFrame cur;
  cur.mBD.resize(10);
  cur.updateViews();
  cur.mAmp[1] = 3.0f;
  cur.mAmp[2] = 4.0f;
  cur.mvAmpCopy.resize(5, 2.0f);
  cur.mvIsTransC.resize(5, std::uint8_t{0});
  cur.mvIsTransC[1] = 1;
  fft->statCarryAndStrength(cur, nullptr);  // no transient state: nothing happens
  EXPECT_EQ(cur.mvAmpCopy[2], 2.0f);
  EXPECT_EQ(cur.mTrStrength, 0.0f);
  cur.mTrActive = true;
  fft->statCarryAndStrength(cur, nullptr);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(cur.mvAmpCopy[k], 0.0f);
  EXPECT_NEAR(cur.mTrStrength, 3.0f / 5.0f, 1e-6);  // sqrt(9 / 25)
}

}  // namespace
