#include "beat/tempo_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "beat/constant_tempo.h"
#include "beat/periodicity.h"
#include "beat/tempo_observations.h"
#include "beat/tests/analysis_pipeline.h"
#include "beat/tests/test_signals.h"
#include "beat/variable_tempo.h"
#include "kelvo/kelvo_error.h"

namespace {

using Matrix = kelvo::KelvoMatrix<double>;
using Vec = kelvo::KelvoVector<double>;

Vec vecOf(const std::vector<double>& v) {
  Vec x(static_cast<int>(v.size()), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) x[static_cast<int>(i)] = v[i];
  return x;
}

TEST(TempoObservations, BandCandidatesAndPrior) {
  const Vec axis = vecOf(
      {5.0, 10.0, 20.0, 30.0, 30.000001, 60.0, 120.0, 200.0, 249.0, 250.0, 600.0, 1200.0, 1300.0});
  const oscorbeat::TempoBand band = oscorbeat::tempoBand(axis);
  EXPECT_EQ(band.lo, 2);
  EXPECT_EQ(band.hi, 10);
  Matrix P(axis.size(), 2, 1.0);
  for (int c = 0; c < 2; ++c) P(c, 1) = 0.0;
  std::vector<double> range, prior;
  Matrix obs;
  oscorbeat::buildTempoObservations(range, axis, P, 120.0, 0.0, 0, obs, prior, nullptr);
  EXPECT_EQ(range, (std::vector<double>{30.000001, 60.0, 120.0, 200.0, 249.0}));
  EXPECT_EQ(obs.nrows(), 15);
  EXPECT_EQ(obs.ncols(), 2);
  EXPECT_DOUBLE_EQ(prior[2], 1.0);
  EXPECT_DOUBLE_EQ(prior[3], std::exp(-0.5));
  std::vector<double> prior80;
  oscorbeat::buildTempoObservations(range, axis, P, 120.0, 80.0, 22, obs, prior80, nullptr);
  EXPECT_EQ(prior, prior80);
  EXPECT_EQ(obs.nrows(), 5);
  EXPECT_THROW(
      oscorbeat::buildTempoObservations(range, axis, P, 120.0, 80.0, 44, obs, prior, nullptr),
      kelvo::error);
}

TEST(TempoObservations, MeterFormulasOnAHandMadeSpectrum) {
  // Axis 10.5, 11, ..., 1199.5 BPM (step 0.5): every multiple of T = 60 lands on a row.
  std::vector<double> a;
  for (double t = 10.5; t < 1200.0; t += 0.5) a.push_back(t);
  const Vec axis = vecOf(a);
  Matrix P(axis.size(), 1, 0.0);
  auto row = [&](double t) { return static_cast<int>(std::lround((t - 10.5) / 0.5)); };
  const double values[6] = {1.0, 2.0, 8.0, 0.5, 4.0, 3.0};  // T/3, T/2, T, 1.5T, 2T, 3T
  const double mult[6] = {1.0 / 3, 0.5, 1.0, 1.5, 2.0, 3.0};
  double total = 0.0;
  for (int i = 0; i < 6; ++i) {
    P(row(60.0 * mult[i]), 0) = values[i];
    total += values[i];
  }
  std::vector<double> range, prior;
  Matrix obs;
  oscorbeat::buildTempoObservations(range, axis, P, 120.0, 80.0, 0, obs, prior, nullptr);
  const int n = static_cast<int>(range.size());
  const int i60 = static_cast<int>(std::lround((60.0 - range[0]) / 0.5));
  ASSERT_EQ(range[static_cast<std::size_t>(i60)], 60.0);
  EXPECT_DOUBLE_EQ(obs(i60, 0), (2.0 - 1.0 + 8.0 - 0.5 + 4.0 - 3.0) / total);
  EXPECT_DOUBLE_EQ(obs(n + i60, 0), (2.0 - 1.0 + 8.0 - 0.5 - 4.0 + 3.0) / total);
  EXPECT_DOUBLE_EQ(obs(2 * n + i60, 0), (1.0 - 2.0 + 8.0 - 0.5 + 4.0 - 3.0) / total);
  for (int r = 0; r < obs.nrows(); ++r) EXPECT_GE(obs(r, 0), 0.0);
}

TEST(TempoObservations, HalfWayTargetsTakeTheLowerRow) {
  // For T = 60 the target T/3 = 20 lies half-way between 15 and 25: it reads row 15, whose
  // value enters hypothesis 32 with a plus sign.
  const Vec axis = vecOf({15.0, 25.0, 30.0, 60.0, 90.0, 120.0, 180.0});
  Matrix P(axis.size(), 1, 0.0);
  P(0, 0) = 1.0;
  std::vector<double> range, prior;
  Matrix obs;
  oscorbeat::buildTempoObservations(range, axis, P, 120.0, 80.0, 32, obs, prior, nullptr);
  ASSERT_EQ(range.front(), 60.0);
  EXPECT_EQ(obs(0, 0), 1.0);
  // A window whose band sums to 0 yields 0 everywhere.
  Matrix Z(axis.size(), 1, 0.0);
  oscorbeat::buildTempoObservations(range, axis, Z, 120.0, 80.0, 0, obs, prior, nullptr);
  for (int r = 0; r < obs.nrows(); ++r) EXPECT_EQ(obs(r, 0), 0.0);
}

TEST(ConstantTempo, ReportsOncePerCandidate) {
  std::vector<double> a;
  for (double t = 11.0; t < 1199.0; t += 2.0) a.push_back(t);
  const Vec axis = vecOf(a);
  Matrix P(axis.size(), 2, 0.0);
  for (int r = 0; r < axis.size(); ++r) P(r, 0) = P(r, 1) = 1.0 + std::sin(0.1 * r);
  int reports = 0;
  oscorcommon::ProgressCallback cb;
  cb.user = &reports;
  cb.callback = [](void* u, double) {
    ++*static_cast<int*>(u);
    return true;
  };
  oscorcommon::ProgressSegment progress;
  progress.target = &cb;
  progress.span = 1.0;
  int meter = 0;
  oscorbeat::estimateConstantTempo(axis, P, 120.0, 80.0, 0, meter, &progress);
  std::vector<double> range, prior;
  Matrix obs;
  oscorbeat::buildTempoObservations(range, axis, P, 120.0, 80.0, 0, obs, prior, nullptr);
  EXPECT_EQ(reports, static_cast<int>(range.size()));
  EXPECT_DOUBLE_EQ(progress.scale, 1.0 / static_cast<double>(range.size()));
}

double constantTempoOf(const beattest::Periodicities& p, int meterCode, int& meter) {
  return oscorbeat::estimateConstantTempo(p.tempoAxis, p.matrix, 120.0, 80.0, meterCode, meter,
                                          nullptr);
}

TEST(ConstantTempo, ClickTracksFrom60To200Bpm) {
  for (double bpm : {60.0, 80.0, 100.0, 120.0, 140.0, 160.0, 180.0, 200.0}) {
    const beattest::Periodicities p = beattest::analyse(beattest::clickTrack(bpm, 20.0));
    int meter = 0;
    const double tempo = constantTempoOf(p, 0, meter);
    // A plain click track is metrically ambiguous: below 80 BPM the estimate takes the octave
    // nearer the prior (measured: 60 and 70 give 120 and 140). Above it every click track keeps
    // its tempo: the half that the prior would prefer from 160 BPM on holds nothing at its own
    // tempo that the click track's does not.
    double error = std::fabs(tempo - bpm) / bpm;
    if (bpm < 80.0) error = std::min(error, std::fabs(tempo - 2.0 * bpm) / (2.0 * bpm));
    EXPECT_LT(error, 0.01) << bpm << " BPM estimated as " << tempo;
    EXPECT_TRUE(meter == 22 || meter == 23 || meter == 32);
    int forced = 0;
    constantTempoOf(p, 23, forced);
    EXPECT_EQ(forced, 23);
  }
}

// A periodicity spectrum on an axis of 0.5 BPM steps (10.5 to 1199.5 BPM, every multiple of a
// whole tempo on a row) holding only the given levels, in every one of `windows` windows (or in
// every other one, from the first).
struct Level {
  double tempo;
  double value;
  bool everyOtherWindow = false;
};
beattest::Periodicities levelSpectrum(const std::vector<Level>& levels, int windows) {
  beattest::Periodicities p;
  std::vector<double> a;
  for (double t = 10.5; t < 1200.0; t += 0.5) a.push_back(t);
  p.tempoAxis = vecOf(a);
  p.matrix = Matrix(p.tempoAxis.size(), windows, 0.0);
  p.windowTimes = Vec(windows, 0.0);
  for (int w = 0; w < windows; ++w) {
    p.windowTimes[w] = 4.0 + 0.5 * w;
    for (const Level& l : levels) {
      if (l.everyOtherWindow && w % 2 != 0) continue;
      p.matrix(static_cast<int>(std::lround((l.tempo - 10.5) / 0.5)), w) = l.value;
    }
  }
  return p;
}

// A beat accented in twos (or threes) shows its accent cycle, strong, and the beat, weaker: the
// observations of the beat and of its half (or third) are then equal, by their formulas. The
// tempo is the faster reading while the slower lies below 0.9 x the preferred tempo; a plain
// click track (one level) keeps its tempo, whose double holds nothing; a forced meter chooses
// within its own hypothesis. A faint double counts when it holds in every window (the kicks
// between loud snares), not when it comes and goes (noise). A groove of three levels (accent
// cycle 50, beat 100, eighths 200 BPM) under a preferred 200 BPM takes its eighths once their
// observations, weighted by the prior, come near the beat's. It is never read at 150 BPM: the
// observation of beats in threes there reads the accent cycle as its bar, but the spectrum holds
// nothing at 75, 150, 300 or 450 BPM (and the prior's 0.82 at 150 would outweigh both readings).
// Constant and variable tempo alike, within one step of the axis (the parabola through
// neighbours that read the accent cycle from one side only moves the vertex).
TEST(TempoMultiple, TheFasterOfTwoAlikeReadingsIsTheBeat) {
  struct Case {
    std::vector<Level> levels;
    double preferred;
    int meterCode;
    double tempo;
  };
  const Case cases[] = {
      {{{95.0, 0.69}, {190.0, 0.18}}, 120.0, 0, 190.0},       // the prior alone gives 95
      {{{80.0, 0.69}, {160.0, 0.18}}, 120.0, 0, 160.0},       // the prior alone: a tie
      {{{70.0, 0.69}, {210.0, 0.18}}, 120.0, 0, 210.0},       // accents in threes
      {{{100.0, 0.69}, {200.0, 0.18}}, 120.0, 22, 200.0},     // forced 4/4
      {{{95.0, 0.69}, {190.0, 0.18}}, 100.0, 0, 95.0},        // 95 is not below 90
      {{{110.0, 0.69}, {220.0, 0.18}}, 120.0, 0, 110.0},      // 110 is not below 108
      {{{90.0, 1.0}}, 120.0, 0, 90.0},                        // clicks at 90: 180 holds nothing
      {{{160.0, 1.0}}, 120.0, 0, 160.0},                      // clicks at 160: 80 holds nothing
      {{{87.0, 0.69}, {174.0, 0.02}}, 120.0, 0, 174.0},       // a faint double in every window
      {{{87.0, 0.69}, {174.0, 0.02, true}}, 120.0, 0, 87.0},  // ... in every other one
      {{{50.0, 0.57}, {100.0, 0.27}, {200.0, 0.16}}, 200.0, 0, 200.0},  // weighted alike
      {{{50.0, 0.57}, {100.0, 0.27}, {200.0, 0.16}}, 120.0, 0, 100.0},  // 100 is not below 108
      {{{50.0, 0.7}, {100.0, 0.2}, {200.0, 0.1}}, 200.0, 0, 100.0},     // the eighths too faint
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.levels.front().tempo) + " preferred " +
                             std::to_string(c.preferred) + " meter " + std::to_string(c.meterCode) +
                             " to " + std::to_string(c.tempo);
    const beattest::Periodicities p = levelSpectrum(c.levels, 3);
    int meter = 0;
    EXPECT_NEAR(oscorbeat::estimateConstantTempo(p.tempoAxis, p.matrix, c.preferred, 80.0,
                                                 c.meterCode, meter, nullptr),
                c.tempo, 0.5)
        << what;
    std::vector<double> tempi;
    oscorcommon::ProgressSegment progress;
    oscorbeat::estimateVariableTempo(p.tempoAxis, p.matrix, c.preferred, 80.0, c.meterCode, tempi,
                                     &meter, progress);
    ASSERT_EQ(tempi.size(), 3u);
    for (double t : tempi) EXPECT_NEAR(t, c.tempo, 0.5) << what;
  }
}

TEST(ConstantTempo, SilenceAndTooFewCandidates) {
  std::vector<double> a;
  for (double t = 11.0; t < 1199.0; t += 2.0) a.push_back(t);
  const Vec axis = vecOf(a);
  Matrix zero(axis.size(), 3, 0.0);
  int meter = 0;
  const double tempo = oscorbeat::estimateConstantTempo(axis, zero, 120.0, 80.0, 0, meter, nullptr);
  std::vector<double> range, prior;
  Matrix obs;
  oscorbeat::buildTempoObservations(range, axis, zero, 120.0, 80.0, 0, obs, prior, nullptr);
  EXPECT_EQ(tempo, range[14]);
  EXPECT_EQ(meter, 22);

  const Vec shortAxis = vecOf({10.5, 40.0, 50.0, 60.0, 70.0, 500.0});
  Matrix flat(shortAxis.size(), 2, 0.0);
  try {
    oscorbeat::estimateConstantTempo(shortAxis, flat, 120.0, 80.0, 0, meter, nullptr);
    FAIL();
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(), "kelvo error: min/max_elem called for empty vector \n");
  }
}

// Observations built as the periodicity analysis hands over each window's column hold the bits of
// those of the whole matrix: every window's column, and the row sums in window order.
TEST(TempoObservations, WindowByWindowGivesTheBitsOfTheMatrix) {
  const std::vector<double> x = beattest::tempoStep(100.0, 130.0, 7.0, 14.0);
  const beattest::Periodicities p = beattest::analyse(x);
  for (const int meterCode : {0, 23}) {
    for (const bool keep : {true, false}) {
      oscorbeat::ObservationColumns columns(meterCode, keep);
      Vec windowTimes;
      Vec axis;
      oscorcommon::ProgressSegment progress;
      oscorbeat::computePeriodicity(oscorbeat::SampleView{p.onset.data(), p.onset.size()},
                                    p.frameRate, 8.0, 0.5, windowTimes, axis, columns, nullptr,
                                    progress);
      const oscorbeat::TempoObservations whole =
          oscorbeat::observeTempi(p.tempoAxis, p.matrix, meterCode, true);
      ASSERT_EQ(columns.cells(), static_cast<long long>(p.matrix.size()));
      const oscorbeat::TempoObservations& streamed = *columns.observations;
      ASSERT_EQ(streamed.windowsAdded, p.matrix.ncols());
      EXPECT_EQ(streamed.tempoRange, whole.tempoRange);
      EXPECT_EQ(streamed.rowSums, whole.rowSums);
      EXPECT_EQ(streamed.rows,
                (meterCode == 0 ? 3 : 1) * static_cast<int>(whole.tempoRange.size()));
      if (keep) {
        ASSERT_EQ(streamed.observationMatrix.size(), whole.observationMatrix.size());
        for (int i = 0; i < streamed.observationMatrix.size(); ++i) {
          ASSERT_EQ(streamed.observationMatrix.data()[i], whole.observationMatrix.data()[i]) << i;
        }
      } else {
        EXPECT_EQ(streamed.observationMatrix.size(), 0);
      }
    }
  }
}

TEST(VariableTempo, TracksAStepFrom100To130Bpm) {
  const double switchTime = 15.0;
  const beattest::Periodicities p =
      beattest::analyse(beattest::tempoStep(100.0, 130.0, switchTime, 30.0));
  std::vector<double> tempi;
  int meter = 0;
  oscorcommon::ProgressSegment progress;
  oscorbeat::estimateVariableTempo(p.tempoAxis, p.matrix, 120.0, 80.0, 0, tempi, &meter, progress);
  ASSERT_EQ(static_cast<int>(tempi.size()), p.windowTimes.size());
  // The path follows the change within about a second: every window centred more than 1 s
  // before the switch reads 100 BPM, every window centred more than 1 s after it 130 BPM, and the
  // first window near 130 lies within 1 s of the switch.
  int checked = 0;
  double firstHigh = -1.0;
  for (int w = 0; w < p.windowTimes.size(); ++w) {
    const double t = p.windowTimes[w];
    const double tempo = tempi[static_cast<std::size_t>(w)];
    if (t < switchTime - 1.0) {
      EXPECT_NEAR(tempo, 100.0, 1.0) << "window at " << t;
      ++checked;
    } else if (t > switchTime + 1.0) {
      EXPECT_NEAR(tempo, 130.0, 1.3) << "window at " << t;
      ++checked;
    }
    if (firstHigh < 0.0 && std::fabs(tempo - 130.0) < 1.3) firstHigh = t;
  }
  EXPECT_GE(checked, 40);
  EXPECT_GT(firstHigh, switchTime - 1.0);
  EXPECT_LT(firstHigh, switchTime + 1.0);
}

TEST(TempoEstimation, ConstantAndVariablePaths) {
  const beattest::Periodicities p = beattest::analyse(beattest::clickTrack(120.0, 20.0));
  Matrix path;
  int meter = 0;
  oscorbeat::estimateTempo(p.windowTimes, p.tempoAxis, p.matrix, 120.0, 80.0, 32, true, path, meter,
                           nullptr);
  ASSERT_EQ(path.nrows(), 1);
  ASSERT_EQ(path.ncols(), 2);
  EXPECT_EQ(path(0, 0), 0.0);
  EXPECT_NEAR(path(0, 1), 2.0, 0.02);
  EXPECT_EQ(meter, 32);

  oscorbeat::estimateTempo(p.windowTimes, p.tempoAxis, p.matrix, 120.0, 80.0, 0, false, path, meter,
                           nullptr);
  ASSERT_EQ(path.nrows(), p.windowTimes.size());
  ASSERT_EQ(path.ncols(), 2);
  for (int r = 0; r < path.nrows(); ++r) {
    EXPECT_EQ(path(r, 0), p.windowTimes[r]);
    EXPECT_NEAR(path(r, 1), 2.0, 0.03);
  }
}

TEST(TempoEstimation, SharesAndPlacementSettings) {
  using oscorbeat::TrackingMode;
  struct Case {
    TrackingMode mode;
    bool constant;
    int meter;
    double share;
  };
  const Case cases[] = {
      {TrackingMode::beatsAndMeter, true, 22, 0.019999999552965164},
      {TrackingMode::beatsAndMeter, true, 0, 0.05000000074505806},
      {TrackingMode::beatsAndMeter, false, 23, 0.07000000029802322},
      {TrackingMode::beatsAndMeter, false, 0, 0.20000000298023224},
      {TrackingMode::beatsOnly, true, 32, 0.06},
      {TrackingMode::beatsOnly, true, 0, 0.15},
      {TrackingMode::beatsOnly, false, 22, 0.20000000298023224},
      {TrackingMode::beatsOnly, false, 0, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oscorbeat::tempoStageShare(c.mode, c.constant, c.meter), c.share);
  }
  oscorcommon::ProgressSegment s;
  s.offset = 0.7;
  s.span = 0.2;
  s.scale = 5.0;
  const double tempoSpan = oscorbeat::narrowForTempoStage(s, 0.15);
  EXPECT_EQ(s.offset, 0.7);
  EXPECT_EQ(s.span, 0.2 * 0.15);
  EXPECT_EQ(s.scale, 1.0);
  s.scale = 3.0;
  oscorbeat::restForPlacement(s, 0.7, 0.2, tempoSpan);
  EXPECT_EQ(s.offset, 0.7 + 0.2 * 0.15);
  EXPECT_EQ(s.span, 0.2 - 0.2 * 0.15);
  EXPECT_EQ(s.scale, 1.0);

  const oscorbeat::PlacementSettings constant = oscorbeat::placementSettings(true, 0);
  EXPECT_EQ(constant.sigma, 0.009999999776482582);
  EXPECT_EQ(constant.templateBars, 4.0);
  EXPECT_EQ(constant.shortBarProb, 0.0);
  EXPECT_EQ(oscorbeat::placementSettings(false, 0).shortBarProb, -1.0);
  EXPECT_EQ(oscorbeat::placementSettings(false, 23).shortBarProb, 0.0);
  EXPECT_EQ(oscorbeat::placementSettings(false, 0).sigma, -1.0);
  EXPECT_EQ(oscorbeat::placementSettings(false, 0).templateBars, 0.0);
}

}  // namespace
