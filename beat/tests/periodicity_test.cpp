/*
 * Checks how an onset curve becomes a matrix of tempo strength over time. The tests follow the
 * stages in order: tempo and lag grids, the merged tempo axis, the division into windows, the DFT
 * and autocorrelation kernels, and the complete computation on a click track. In the result rows
 * are tempi and columns are windows, and the axis joins autocorrelation lags at low tempi to DFT
 * bins at high tempi. The last test covers progress reports and the state left behind by a cancel.
 */
#include "beat/periodicity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "beat/onset_function.h"
#include "beat/periodicity_grids.h"
#include "beat/periodicity_spectra.h"
#include "beat/tests/test_signals.h"
#include "kelvo/kelvo_error.h"

namespace {

constexpr double kFrameRate = 11025.0 / 64.0;

// Sets up the grids for a window of N frames and keeps them beside their setup, so that a test can
// hand both to the kernels.
struct Grids {
  oscorbeat::PeriodicitySetup setup;
  std::vector<double> tempoGrid, lagGrid, binPeriods, lagTempi;
  explicit Grids(int N) {
    oscorbeat::setupPeriodicityGrids(setup, kFrameRate, N, tempoGrid, lagGrid, binPeriods, lagTempi,
                                     nullptr);
  }
};

TEST(PeriodicityGrids, WorkedExample) {
  // One DFT bin is 60 * 172.265625 / 8192 = 1.2617 BPM and lag L stands for 10335.9375 / L BPM.
  // Bins 8 to 951 therefore span 10.09 to 1199.89 BPM and lags 1033 to 9 span 10.01 to 1148.44
  // BPM.
  Grids g(1377);
  EXPECT_EQ(g.setup.fftSize, 8192);
  EXPECT_EQ(g.setup.dftBins.first, 8);
  EXPECT_EQ(g.setup.dftBins.last, 951);
  EXPECT_EQ(g.setup.splineBins.last, 990);
  EXPECT_EQ(g.setup.acfLags.first, 9);
  EXPECT_EQ(g.setup.acfLags.last, 1033);
  EXPECT_EQ(g.setup.splineLags.first, 9);
  EXPECT_EQ(g.setup.splineLags.last, 1376);
  EXPECT_NEAR(g.tempoGrid.front(), 10.0937, 1e-4);
  EXPECT_NEAR(g.tempoGrid.back(), 1199.8873, 1e-4);
  EXPECT_NEAR(g.lagTempi.front(), 7.5116, 1e-4);
  EXPECT_NEAR(g.lagTempi.back(), 1148.4375, 1e-9);
  EXPECT_TRUE(std::is_sorted(g.binPeriods.begin(), g.binPeriods.end()));
  // The periods ascend, so the longest comes last. It is divided by the double epsilon in place of
  // zero, which keeps it finite and the list sorted.
  EXPECT_DOUBLE_EQ(g.binPeriods.back(), (8192 / kFrameRate) / 2.220446049250313e-16);

  oscorbeat::MergedTempoAxis axis;
  std::vector<double> merged;
  oscorbeat::buildMergedTempoAxis(axis, g.tempoGrid, g.lagGrid, merged);
  // Both offsets are 83, but into different grids: lag 9 + 83 = 92 and bin 8 + 83 = 91. The lags
  // 1033 to 92 give 942 tempi up to 112.35 BPM, and the bins 91 to 951 give 861 tempi from 114.82
  // BPM. Near this join the step between neighbouring lags has grown to about one bin, so the axis
  // has the finer grid on either side.
  EXPECT_EQ(axis.lagFirst, 83);
  EXPECT_EQ(axis.lagCount, 942);
  EXPECT_EQ(axis.dftPart.first, 83);
  EXPECT_EQ(axis.dftPart.count(), 861);
  ASSERT_EQ(merged.size(), 1803u);
  EXPECT_NEAR(merged.front(), 10.0057, 1e-4);
  EXPECT_NEAR(merged[941], 112.3471, 1e-4);
  EXPECT_NEAR(merged[942], 114.8157, 1e-4);
  EXPECT_NEAR(merged.back(), 1199.8873, 1e-4);
  EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end()));
}

TEST(PeriodicityGrids, FftSizesAndDegenerateGrids) {
  // The transform length is four times the next power of two: 1024 stays 1024 and gives 4096, 1025
  // goes up to 2048 and gives 8192.
  EXPECT_EQ(Grids(1024).setup.fftSize, 4096);
  EXPECT_EQ(Grids(1025).setup.fftSize, 8192);
  EXPECT_EQ(Grids(1).setup.fftSize, 4);
  oscorbeat::MergedTempoAxis axis;
  std::vector<double> merged;
  const std::vector<double> one = {1.0};
  const std::vector<double> two = {0.1, 0.2};
  // A grid with a single value is refused on either side.
  EXPECT_THROW(oscorbeat::buildMergedTempoAxis(axis, one, two, merged), kelvo::error);
  EXPECT_THROW(oscorbeat::buildMergedTempoAxis(axis, two, one, merged), kelvo::error);
  EXPECT_NEAR(oscorbeat::medianOf({1.0, 2.0}), 1.5, 0.0);
  EXPECT_EQ(oscorbeat::medianOf({3.0, 1.0, 2.0}), 2.0);
  EXPECT_TRUE(std::isnan(oscorbeat::medianOf({})));
}

// Eight seconds are 1378.125 frames, which gives a window of 1377. A shorter curve gets the
// largest odd length below its own, such as 499 for 500. The hop is 86 frames, so a second window
// first fits at 1377 + 86 = 1463. A curve of 173 frames is too short to run.
TEST(PeriodicityWindows, CountsAndLengths) {
  struct Case {
    int n;
    bool runs;
    int N;
    int count;
  };
  const Case cases[] = {{173, false, 0, 0},    {174, true, 173, 1},   {500, true, 499, 1},
                        {1377, true, 1375, 1}, {1378, true, 1377, 1}, {1462, true, 1377, 1},
                        {1463, true, 1377, 2}, {5000, true, 1377, 43}};
  for (const Case& c : cases) {
    oscorbeat::PeriodicityWindows w;
    ASSERT_EQ(oscorbeat::periodicityWindows(c.n, kFrameRate, 8.0, 0.5, w), c.runs) << c.n;
    // The window fields are not checked when the function reports that there is nothing to run.
    if (!c.runs) continue;
    EXPECT_EQ(w.windowLength, c.N) << c.n;
    EXPECT_EQ(w.count, c.count) << c.n;
    EXPECT_EQ(w.hop, 86);
  }
}

TEST(PeriodicitySpectra, ConstantSegmentGivesZerosAndKernelsAreIndependent) {
  Grids g(1377);
  oscorbeat::DftPeriodicityContext dft;
  oscorbeat::AcfPeriodicityContext acf;
  oscorbeat::initDftPeriodicityContext(dft, g.setup);
  oscorbeat::initAcfPeriodicityContext(acf, g.setup);
  EXPECT_EQ(dft.lastBin, 2047);
  EXPECT_EQ(acf.fftSize, 16384);
  // The work buffer has room for the larger transform but holds no values yet.
  EXPECT_TRUE(g.setup.work.empty());
  EXPECT_GE(g.setup.work.capacity(), 16384u);
  double sum = 0.0;
  for (double w : dft.window) sum += w;
  EXPECT_NEAR(sum, 2.0, 1e-12);
  EXPECT_DOUBLE_EQ(dft.window.front(), dft.window.back());

  // The DFT kernel writes its own tempo grid first and the lag grid second; the autocorrelation
  // kernel takes the two the other way round.
  std::vector<double> a(g.tempoGrid.size()), b(g.lagGrid.size()), c(g.lagGrid.size()),
      d(g.tempoGrid.size());
  // Without its mean a constant segment has no energy, and dividing by the lag 0 value would be 0
  // / 0. The outputs must be exact zeros, not NaN.
  std::vector<double> ones(1377, 1.0);
  oscorbeat::computeDftPeriodicity(dft, ones, a, b);
  oscorbeat::computeAcfPeriodicity(acf, ones, c, d);
  for (const auto* v : {&a, &b, &c, &d}) {
    for (double x : *v) ASSERT_EQ(x, 0.0);
  }

  // A pulse train of period 43 frames: autocorrelation maxima near the multiples of 43, and the
  // same outputs whichever kernel runs first.
  std::vector<double> pulses(1377, 0.0);
  for (int i = 5; i < 1377; i += 43) pulses[static_cast<std::size_t>(i)] = 1.0;
  // The copies only provide vectors of the right size.
  std::vector<double> a1 = a, b1 = b, c1 = c, d1 = d;
  oscorbeat::computeAcfPeriodicity(acf, pulses, c1, d1);
  oscorbeat::computeDftPeriodicity(dft, pulses, a1, b1);
  std::vector<double> a2 = a, b2 = b, c2 = c, d2 = d;
  oscorbeat::computeDftPeriodicity(dft, pulses, a2, b2);
  oscorbeat::computeAcfPeriodicity(acf, pulses, c2, d2);
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(d1, d2);
  // Output index 0 is the first lag, 9, so lag 43 is found at index 34.
  const int lag43 = 43 - g.setup.acfLags.first;
  for (int j = lag43 - 5; j <= lag43 + 5; ++j) {
    if (j != lag43) {
      EXPECT_GT(c1[static_cast<std::size_t>(lag43)], c1[static_cast<std::size_t>(j)]);
    }
  }
  // A naive autocorrelation of the mean-removed pulses at lag 43.
  long double mean = 0.0L;
  for (double v : pulses) mean += v;
  mean /= 1377.0L;
  long double r0 = 0.0L, r43 = 0.0L;
  for (int i = 0; i < 1377; ++i) r0 += (pulses[i] - mean) * (pulses[i] - mean);
  for (int i = 0; i + 43 < 1377; ++i) r43 += (pulses[i] - mean) * (pulses[i + 43] - mean);
  // The reference divides by the lag 0 sum with no correction for the fewer products at lag 43,
  // 1334 against 1377.
  EXPECT_NEAR(c1[static_cast<std::size_t>(lag43)], static_cast<double>(r43 / r0), 1e-12);
  for (double v : a1) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

// Sums each tempo row over the windows and returns the tempo with the largest sum inside lo to hi.
// The earlier row wins a tie, and the result is 0 if no axis value lies in the range.
double bestTempoOf(const kelvo::KelvoVector<double>& axis, const kelvo::KelvoMatrix<double>& P,
                   double lo, double hi) {
  double best = -1.0, bestTempo = 0.0;
  for (int i = 0; i < axis.size(); ++i) {
    if (axis[i] < lo || axis[i] > hi) continue;
    double s = 0.0;
    for (int k = 0; k < P.ncols(); ++k) s += P(i, k);
    if (s > best) {
      best = s;
      bestTempo = axis[i];
    }
  }
  return bestTempo;
}

TEST(Periodicity, ClickTrackPeaksAtItsTempo) {
  const std::vector<double> x = beattest::clickTrack(120.0, 14.0);
  kelvo::KelvoVector<double> times, onset;
  oscorcommon::ProgressSegment progress;
  const double rate =
      oscorbeat::computeOnsetFunction(oscorbeat::SampleView{x.data(), static_cast<int>(x.size())},
                                      11025.0, times, onset, nullptr, progress);
  kelvo::KelvoVector<double> windowTimes, axis;
  kelvo::KelvoMatrix<double> P;
  ASSERT_EQ(oscorbeat::computePeriodicity(oscorbeat::SampleView{onset.data(), onset.size()}, rate,
                                          8.0, 0.5, windowTimes, axis, P, nullptr, progress),
            1);
  ASSERT_EQ(axis.size(), 1803);
  EXPECT_EQ(P.nrows(), 1803);
  const int expectedWindows = (onset.size() - 1377) / 86 + 1;
  EXPECT_EQ(P.ncols(), expectedWindows);
  EXPECT_FALSE(windowTimes.iscol());
  // The time of a window is its middle: frame 689 of 1377 counted from 1, about 4 s.
  EXPECT_DOUBLE_EQ(windowTimes[0], 689.0 * (1.0 / rate));
  // Over the metrical range: 120 BPM or a metrical multiple of it.
  const double tempo = bestTempoOf(axis, P, 40.0, 500.0);
  const double ratio = tempo / 120.0;
  // A regular click track is periodic at multiples of its tempo as well, so the strongest row may
  // be one of these. The distance is relative to the candidate.
  const double candidates[] = {0.5, 1.0, 2.0, 3.0};
  double nearest = 1e9;
  for (double c : candidates) nearest = std::min(nearest, std::fabs(ratio - c) / c);
  EXPECT_LT(nearest, 0.01) << "tempo " << tempo;
  // Around 120 itself the maximum lies within 1 %.
  EXPECT_NEAR(bestTempoOf(axis, P, 100.0, 140.0), 120.0, 1.2);
}

// Too short a curve is reported by a return value of 0, not by an exception, and the output
// objects keep their empty state.
TEST(Periodicity, ShortCurveLeavesResultsUntouched) {
  std::vector<double> onset(173, 1.0);
  kelvo::KelvoVector<double> windowTimes, axis;
  kelvo::KelvoMatrix<double> P;
  oscorcommon::ProgressSegment progress;
  EXPECT_EQ(oscorbeat::computePeriodicity(oscorbeat::SampleView{onset.data(), 173}, kFrameRate, 8.0,
                                          0.5, windowTimes, axis, P, nullptr, progress),
            0);
  EXPECT_EQ(axis.size(), 0);
  EXPECT_EQ(P.nrows(), 0);
}

}  // namespace

namespace {

TEST(Periodicity, ProgressPerWindowAndCancel) {
  struct Sink {
    std::vector<double> at;
    int refuseAfter = 1 << 30;
  } sink;
  oscorcommon::ProgressCallback cb;
  cb.user = &sink;
  cb.callback = [](void* u, double p) {
    auto* s = static_cast<Sink*>(u);
    s->at.push_back(p);
    // The position is stored before the comparison, so with refuseAfter at 2 the second report is
    // the one refused.
    return static_cast<int>(s->at.size()) < s->refuseAfter;
  };
  oscorcommon::ProgressSegment progress;
  progress.target = &cb;
  progress.offset = 0.25;
  progress.span = 0.5;
  // Three hops beyond one window make exactly four windows, hence four reports, each an eighth
  // further on.
  std::vector<double> onset(1377 + 3 * 86, 0.0005);
  for (std::size_t i = 0; i < onset.size(); i += 40) onset[i] = 1.0;
  kelvo::KelvoVector<double> windowTimes, axis;
  kelvo::KelvoMatrix<double> P;
  const oscorbeat::SampleView view{onset.data(), static_cast<int>(onset.size())};
  ASSERT_EQ(oscorbeat::computePeriodicity(view, kFrameRate, 8.0, 0.5, windowTimes, axis, P, nullptr,
                                          progress),
            1);
  ASSERT_EQ(sink.at.size(), 4u);
  EXPECT_DOUBLE_EQ(sink.at[0], 0.25 + 0.5 / 4);
  EXPECT_DOUBLE_EQ(sink.at[3], 0.75);

  // A cancel after the second window: the columns done so far are kept, the rest stay 0, and
  // the tempo axis still holds the DFT grid rather than the merged axis.
  sink.at.clear();
  sink.refuseAfter = 2;
  kelvo::KelvoVector<double> times2, axis2;
  kelvo::KelvoMatrix<double> P2;
  EXPECT_THROW(oscorbeat::computePeriodicity(view, kFrameRate, 8.0, 0.5, times2, axis2, P2, nullptr,
                                             progress),
               oscorcommon::cancel_exception);
  ASSERT_EQ(P2.ncols(), 4);
  for (int r = 0; r < P2.nrows(); ++r) {
    EXPECT_EQ(P2(r, 0), P(r, 0));
    EXPECT_EQ(P2(r, 3), 0.0);
  }
  // Bins 8 to 951 are 944 values, against 1803 on a finished axis.
  EXPECT_EQ(axis2.size(), 944);
}

}  // namespace
