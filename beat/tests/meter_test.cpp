// The meter analysis pieces against worked values: chroma map, running median, analysis window,
// frame grids, the two bar-position features; and the driver's progress budget and
// floating-point guard.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "beat/api/compute_beats.h"
#include "beat/meter_features.h"
#include "common/analysis_window.h"
#include "common/pitch_class_map.h"
#include "common/row_median_filter.h"

namespace {

using oscorbeat::BeatCandidate;

TEST(ChromaMap, BinsAndWeightsAtTheAnalysisRate) {
  kelvo::KelvoMatrix<double> w;
  kelvo::KelvoMatrix<int> idx;
  int first = -1;
  oscorcommon::buildPitchClassMap(4096, 11025.0, 77.0, 1500.0, w, idx, first);
  EXPECT_EQ(first, 29);
  ASSERT_EQ(idx.ncols(), 529);
  EXPECT_EQ(idx.data()[0], 3);
  EXPECT_EQ(idx.data()[1], 4);
  EXPECT_NEAR(w.data()[0], 0.995979, 1e-6);
  EXPECT_NEAR(w.data()[1], 0.004021, 1e-6);
  EXPECT_EQ(idx.data()[2], 3);
  EXPECT_NEAR(w.data()[2], 0.134339, 1e-6);
  EXPECT_NEAR(w.data()[3], 0.865661, 1e-6);

  oscorcommon::buildPitchClassMap(64, 11025.0, 77.0, 1500.0, w, idx, first);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(idx.ncols(), 8);
  EXPECT_EQ(idx.data()[0], 1);
  EXPECT_EQ(idx.data()[1], 2);
  EXPECT_EQ(idx.data()[4], 3);  // bin 3: class 12
  EXPECT_EQ(idx.data()[5], 0);  // upper class 1 wraps to the first listed class
  EXPECT_NEAR(w.data()[4], 0.027038, 1e-5);

  oscorcommon::buildPitchClassMap(16, 11025.0, 77.0, 1500.0, w, idx, first);
  ASSERT_EQ(idx.ncols(), 2);
  EXPECT_EQ(idx.data()[1], 1);  // the upper index equals the list length
  oscorcommon::buildPitchClassMap(4, 11025.0, 77.0, 1500.0, w, idx, first);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(idx.ncols(), 0);
}

TEST(RowMedian, WorkedRows) {
  struct Case {
    std::vector<double> row;
    int k;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, 3, {1, 2, 1}},
      {{1, 5, 2, 8}, 3, {1, 2, 5, 2}},
      {{4, 6, 8}, 2, {2, 5, 7}},
      {{1, 2, 3, 4, 5}, 4, {0.5, 1.5, 2.5, 3.5, 3.5}},
      {{0, 7, 0, 0}, 3, {0, 0, 0, 0}},
      {{1, 2}, 1, {1, 2}},
      {{1, 2}, 3, {1, 2}},
  };
  for (const Case& c : cases) {
    kelvo::KelvoMatrix<double> m;
    m.resize(1, static_cast<int>(c.row.size()));
    std::copy(c.row.begin(), c.row.end(), m.data());
    oscorcommon::medianFilterRows(m, c.k);
    EXPECT_EQ(std::vector<double>(m.data(), m.data() + m.size()), c.expected) << c.k;
  }
}

TEST(AnalysisWindow, OddLengthScaledToSumTwo) {
  kelvo::engine::KelvoVector<double> w;
  int half = 0;
  oscorcommon::makeAnalysisWindow(0, 2046, half, w);
  EXPECT_EQ(w.size(), 2045);
  EXPECT_EQ(half, 1022);
  oscorcommon::makeAnalysisWindow(1, 5, half, w);
  EXPECT_EQ(half, 2);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(w.data()[i], 0.4);
  oscorcommon::makeAnalysisWindow(3, 3, half, w);
  EXPECT_DOUBLE_EQ(w.data()[0], 0.5);
  EXPECT_DOUBLE_EQ(w.data()[1], 1.0);
}

TEST(FrameGrid, TimesToFrames) {
  oscorbeat::FrameTimeGrid g;
  oscorbeat::FrameCentres c;
  c.first = 220;
  c.step = 221;
  c.count = 10;
  c.last = 220 + 9 * 221;
  g.fill(c, 11025.0);
  EXPECT_EQ(g.firstFrameTime, 221.0 / 11025.0);
  EXPECT_EQ(g.frameIndexAt(g.firstFrameTime), 0);
  EXPECT_EQ(g.frameIndexAt(g.lastFrameTime), 9);
  EXPECT_EQ(g.frameIndexAt(std::nan("")), 0);
  EXPECT_EQ(g.frameIndexAt(g.firstFrameTime + 2.0 / g.frameRate), 2);
}

// The chromagram's frame maximum gives what the running maximum from the first value gives, at
// lengths around the eight-value steps, with a NaN, an infinity or a zero in every place: NaN when
// the first value is NaN, later NaNs skipped.
TEST(ChromaFrames, LargestPowerIsTheRunningMaximum) {
  std::uint32_t seed = 5u;
  auto power = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    const double x = static_cast<double>(seed >> 8) / 16777216.0;
    return x * x * 100.0;
  };
  for (int n : {1, 2, 7, 8, 9, 16, 17, 24, 33, 301}) {
    for (const double special : {std::nan(""), HUGE_VAL, 0.0}) {
      for (int place = -1; place < n; ++place) {
        std::vector<double> p(static_cast<std::size_t>(n));
        for (double& v : p) v = power();
        if (place >= 0) p[static_cast<std::size_t>(place)] = special;
        double M = p[0];
        for (int k = 1; k < n; ++k) M = (M < p[k]) ? p[k] : M;
        const double got = oscorbeat::largestPower(p.data(), n);
        if (std::isnan(M)) {
          EXPECT_TRUE(std::isnan(got)) << n << " " << place;
        } else {
          EXPECT_EQ(got, M) << n << " " << place << " " << special;
        }
      }
    }
  }
}

kelvo::KelvoVector<double> silence(int n) {
  return kelvo::KelvoVector<double>(n, 0.0);
}

TEST(LowBandFeature, GeometryAndUniformWeights) {
  oscorcommon::ProgressSegment progress;
  oscorbeat::LowBandRatioFeature one(silence(441), 11025.0, 4, nullptr, progress);
  EXPECT_EQ(one.bandEnergies.ncols(), 1);
  EXPECT_EQ(one.grid.firstFrameTime, 221.0 / 11025.0);
  EXPECT_NEAR(one.grid.frameRate, 11025.0 / 221.0, 1e-12);
  oscorbeat::LowBandRatioFeature two(silence(441 + 221), 11025.0, 4, nullptr, progress);
  EXPECT_EQ(two.bandEnergies.ncols(), 2);
  // Silence: ratios 0, scores 1, the uniform weight 1 / (B + eps).
  std::vector<double> w(4, 1.0);
  two.weightBarPositions(BeatCandidate{0.03, 0.5, 0.0}, w.data());
  for (double v : w) EXPECT_DOUBLE_EQ(v, 1.0 / (4 + 2.220446049250313e-16));
  // No frames at all: the same uniform weight, nothing read.
  oscorbeat::LowBandRatioFeature none(silence(100), 11025.0, 3, nullptr, progress);
  EXPECT_EQ(none.bandEnergies.ncols(), 0);
  std::vector<double> w3(3, 1.0);
  none.weightBarPositions(BeatCandidate{1.0, 0.5, 0.0}, w3.data());
  for (double v : w3) EXPECT_DOUBLE_EQ(v, 1.0 / (3 + 2.220446049250313e-16));
}

TEST(LowBandFeature, LowBandDownbeatWins) {
  // A soft 3 kHz tone throughout and a long low kick from t = 1.0 s (60 Hz, decaying over
  // 0.3 s): a candidate at 1.4 s with a period of 0.2 s is beat 3 of a bar that begins on the
  // kick. Its positions 0 and 1 put the downbeat in the kick's tail, which holds as much energy
  // below 150 Hz, for its share of the window, as the kick itself: only the rise at the kick's
  // onset tells the bar. One rise among the four positions weighs three times (less the floors
  // of the sound's mean low band and of its mean rise) what each position without one does, and
  // the tail counts as nothing.
  std::vector<double> x(22050, 0.0);
  for (int i = 0; i < 22050; ++i) {
    const double t = i / 11025.0;
    x[static_cast<std::size_t>(i)] = 0.01 * std::sin(2 * M_PI * 3000.0 * t);
    if (t >= 1.0) {
      x[static_cast<std::size_t>(i)] += std::sin(2 * M_PI * 60.0 * t) * std::exp(-(t - 1.0) / 0.3);
    }
  }
  kelvo::KelvoVector<double> signal(22050);
  std::copy(x.begin(), x.end(), signal.data());
  oscorcommon::ProgressSegment progress;
  oscorbeat::LowBandRatioFeature f(signal, 11025.0, 4, nullptr, progress);
  std::vector<double> w(4, 1.0);
  f.weightBarPositions(BeatCandidate{1.4, 0.2, 0.0}, w.data());
  const double others = std::max({w[0], w[1], w[3]});
  EXPECT_GT(w[2], 2.5 * others);
  EXPECT_LE(w[2], 3.0 * others);
  EXPECT_NEAR(w[0], w[3], 0.01);
  EXPECT_NEAR(w[1], w[3], 0.01);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12);
  // A candidate two periods after the start of the sound: the implied downbeat of position 3
  // lies in the zeros before it, where no window tells anything, and the candidate keeps the
  // uniform weight instead of a downbeat on the sound's first beat.
  std::vector<double> late(22050, 0.0);
  std::copy(x.begin() + 7000, x.end(), late.begin() + 7000);
  kelvo::KelvoVector<double> lateSignal(22050);
  std::copy(late.begin(), late.end(), lateSignal.data());
  oscorbeat::LowBandRatioFeature g(lateSignal, 11025.0, 4, nullptr, progress);
  std::vector<double> u(4, 1.0);
  g.weightBarPositions(BeatCandidate{1.0, 0.2, 0.0}, u.data());
  for (double v : u) EXPECT_DOUBLE_EQ(v, 1.0 / (4 + 2.220446049250313e-16));
  // A low drone throughout and nothing else: the low band rises nowhere, and no position is
  // preferred.
  kelvo::KelvoVector<double> drone(22050);
  for (int i = 0; i < 22050; ++i) drone[i] = 0.3 * std::sin(2 * M_PI * 55.0 * i / 11025.0);
  oscorbeat::LowBandRatioFeature h(drone, 11025.0, 3, nullptr, progress);
  std::vector<double> d(3, 1.0);
  h.weightBarPositions(BeatCandidate{1.4, 0.3, 0.0}, d.data());
  for (double v : d) EXPECT_NEAR(v, 1.0 / 3, 0.01);
}

TEST(LowBandFeature, AKickOffTheBeatOrASnareDoesNotMarkTheBar) {
  // Bars of 2 s at 120 BPM: a kick (55 Hz swept down from 150 Hz, decaying over 80 ms) on beat 1
  // and on the "and" of four, an eighth before the next bar, and snares (noise and a 200 Hz
  // tone) on 2 and 4. A candidate on beat 2 of the second bar finds the rise of the low band at
  // its position 1, the kick on beat 1: the kick an eighth before it does not take that rise
  // away, and the snares' low band does not make beat 2 a downbeat.
  const int n = 4 * 11025;
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  std::uint32_t seed = 7u;
  auto hit = [&](double at, bool kick) {
    const int first = static_cast<int>(std::lround(at * 11025.0));
    for (int i = 0; i < 4410 && first + i < n; ++i) {
      const double s = i / 11025.0;
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
      x[static_cast<std::size_t>(first + i)] +=
          kick ? 0.9 * std::sin(2 * M_PI * (55.0 * s + 95.0 * (1 - std::exp(-s * 40)) / 40)) *
                     std::exp(-s / 0.08)
               : 0.3 * noise * std::exp(-s / 0.06) +
                     0.25 * std::sin(2 * M_PI * 200.0 * s) * std::exp(-s / 0.05);
    }
  };
  for (double bar : {0.0, 2.0}) {
    hit(bar, true);
    hit(bar + 1.75, true);
    hit(bar + 0.5, false);
    hit(bar + 1.5, false);
  }
  kelvo::KelvoVector<double> signal(n);
  std::copy(x.begin(), x.end(), signal.data());
  oscorcommon::ProgressSegment progress;
  oscorbeat::LowBandRatioFeature f(signal, 11025.0, 4, nullptr, progress);
  std::vector<double> w(4, 1.0);
  f.weightBarPositions(BeatCandidate{2.5, 0.5, 0.0}, w.data());
  EXPECT_GT(w[1], 2.0 * std::max({w[0], w[2], w[3]}));
  // Kicks on every "and" and the same snares: no kick falls on a beat, and what the snares spill
  // into the low band, a small share of the kicks' onsets, marks no beat either.
  std::fill(x.begin(), x.end(), 0.0);
  for (double bar : {0.0, 2.0}) {
    for (double kick : {0.25, 0.75, 1.25, 1.75}) hit(bar + kick, true);
    hit(bar + 0.5, false);
    hit(bar + 1.5, false);
  }
  std::copy(x.begin(), x.end(), signal.data());
  oscorbeat::LowBandRatioFeature g(signal, 11025.0, 4, nullptr, progress);
  std::vector<double> u(4, 1.0);
  g.weightBarPositions(BeatCandidate{2.5, 0.5, 0.0}, u.data());
  EXPECT_LT(*std::max_element(u.begin(), u.end()), 1.2 * *std::min_element(u.begin(), u.end()));
}

TEST(ChromaFeature, UniformFactorAndShortSignal) {
  oscorcommon::ProgressSegment progress;
  oscorbeat::ChromaChangeFeature f(silence(1000), 11025.0, 3, -0.5, 0.0, 0.5, nullptr, progress);
  EXPECT_EQ(f.chromagram.ncols(), 0);
  EXPECT_EQ(f.grid.lastFrame, -1);
  std::vector<double> w(3, 1.0);
  f.weightBarPositions(BeatCandidate{2.0, 0.5, 0.0}, w.data());
  for (double v : w) EXPECT_EQ(v, 0.3333333432674408);
  oscorbeat::ChromaChangeFeature g(silence(11025), 11025.0, 4, -0.5, 0.0, 0.5, nullptr, progress);
  EXPECT_EQ(g.chromagram.ncols(), 27);
  EXPECT_EQ(g.chromagram.nrows(), 12);
  std::vector<double> w4(4, 1.0);
  g.weightBarPositions(BeatCandidate{0.5, 0.1, 0.0}, w4.data());
  for (double v : w4) EXPECT_EQ(v, 0.25);
}

TEST(ChromaFeature, HarmonyChangeMarksTheDownbeat) {
  // C major for 2 s, then F sharp major: a candidate at 2.0 s with period 0.5 s finds the
  // change at position 0, which it favours over three times over the positions two beats away
  // and twice over the one whose windows hold half of the change (the changes raised by the
  // floor of 0.35 before they are scaled).
  const int n = 4 * 11025;
  kelvo::KelvoVector<double> signal(n);
  for (int i = 0; i < n; ++i) {
    const double t = i / 11025.0;
    const double root = t < 2.0 ? 261.63 : 369.99;
    signal[i] = std::sin(2 * M_PI * root * t) + std::sin(2 * M_PI * root * 1.26 * t) +
                std::sin(2 * M_PI * root * 1.5 * t);
  }
  oscorcommon::ProgressSegment progress;
  oscorbeat::ChromaChangeFeature f(signal, 11025.0, 4, -0.5, 0.0, 0.5, nullptr, progress);
  std::vector<double> w(4, 1.0);
  f.weightBarPositions(BeatCandidate{2.0, 0.25, 0.0}, w.data());
  EXPECT_GT(w[0], 3.0 * std::max(w[2], w[3]));
  EXPECT_GT(w[0], 1.8 * w[1]);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-9);
  // One chord throughout, with a click on every beat: the mean chroma hardly changes anywhere
  // and no position is preferred (scaled as they stand, changes of some 1e-5 would choose one).
  kelvo::KelvoVector<double> drone(n);
  for (int i = 0; i < n; ++i) {
    const double t = i / 11025.0;
    drone[i] = std::sin(2 * M_PI * 220.0 * t) + std::sin(2 * M_PI * 277.18 * t) +
               std::sin(2 * M_PI * 329.63 * t) + (i % 2756 < 20 ? 0.5 : 0.0);
  }
  oscorbeat::ChromaChangeFeature g(drone, 11025.0, 4, -0.5, 0.0, 0.5, nullptr, progress);
  std::vector<double> d(4, 1.0);
  g.weightBarPositions(BeatCandidate{2.0, 0.25, 0.0}, d.data());
  for (double v : d) EXPECT_NEAR(v, 0.25, 0.02);
}

TEST(ProgressBudget, ReadWeightsAndStageRanges) {
  const auto b = oscorbeat::progressBudget(11025, true, true, 0);
  const double T = (4.0 + 70 + 7 + 20) / 0.99;
  EXPECT_DOUBLE_EQ(b.readSpan, 4.0 / T);
  EXPECT_NEAR(b.onsetOffset, 0.0392, 5e-5);
  EXPECT_NEAR(b.periodicityOffset, 0.7253, 5e-5);
  EXPECT_NEAR(b.lastOffset, 0.7940, 5e-5);
  EXPECT_NEAR(b.lastOffset + b.lastSpan, 0.99, 1e-12);
  const auto b44 = oscorbeat::progressBudget(44100, false, false, 0);
  EXPECT_NEAR(b44.readSpan * (12.1 + 70 + 7 + 16) / 0.99, 12.1, 1e-9);
  const auto b48 = oscorbeat::progressBudget(48000, false, true, 22);
  EXPECT_NEAR(b48.readSpan * (1284.1 + 70 + 7 + 5) / 0.99, 1284.1, 1e-9);
}

TEST(FloatingPointGuard, SetsAndRestoresTheControlBits) {
  const unsigned before = _mm_getcsr();
  unsigned short cwBefore = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cwBefore));
  {
    oscorbeat::FloatingPointGuard guard;
    EXPECT_EQ(_mm_getcsr() & 0xE000u, 0x8000u);
    unsigned short cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    EXPECT_EQ(cw & 0x0F00u, 0x0200u);
  }
  EXPECT_EQ(_mm_getcsr(), before);
  unsigned short cwAfter = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cwAfter));
  EXPECT_EQ(cwAfter, cwBefore);
}

}  // namespace
