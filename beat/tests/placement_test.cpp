// Beat placement pieces against values worked out by hand: template grids and rendering,
// convolution, candidate geometry, step counts, transition normalisers, the end selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "beat/beat_placement.h"

namespace {

using oscorbeat::BarTemplate;
using oscorbeat::BeatCandidate;
using oscorbeat::BeatPlacementState;

// The value is 11025 / 64, which a double holds exactly, so frame counts such as 344.53125 can be
// compared for equality.
constexpr double kFrameRate = 172.265625;

kelvo::KelvoVector<double> vec(std::initializer_list<double> values) {
  kelvo::KelvoVector<double> v(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v[i++] = x;
  return v;
}

// A path with one row, time 0 and the tempo, which holds for the whole signal.
kelvo::KelvoMatrix<double> constantPath(double beatsPerSecond) {
  kelvo::KelvoMatrix<double> path;
  path.resize(1, 2);
  path.data()[0] = 0.0;
  path.data()[1] = beatsPerSecond;
  return path;
}

// The grids are in frames for a bar of one second, so a beat in 4/4 is 43.07 frames. Beats leave
// out the start and the end of the span, which makes 7 for two bars. Pre-beats sit at nine tenths
// of a beat, subdivisions halfway, and midpoints at a quarter and three quarters.
TEST(BarTemplateGrids, WorkedExampleFourFour) {
  const BarTemplate t(kFrameRate, 4, 2, 0.0);
  EXPECT_EQ(t.templateBars, 2.0);
  EXPECT_EQ(t.wholeBars, 2);
  EXPECT_EQ(t.spanFrames, 344.53125);
  EXPECT_EQ(t.subdivisionWeight, -0.14);
  EXPECT_EQ(t.midpointWeight, -0.05);
  struct Row {
    // A reference into the template, so t has to outlive the rows.
    const std::vector<double>& grid;
    std::size_t count;
    double first, second, third, last;
  };
  const Row rows[] = {
      {t.beatGrid, 7, 43.06640625, 86.1328125, 129.19921875, 301.46484375},
      {t.preBeatGrid, 8, 38.759765625, 81.826171875, 124.892578125, 340.224609375},
      {t.subdivisionGrid, 8, 21.533203125, 64.599609375, 107.666015625, 322.998046875},
      {t.midpointGrid, 16, 10.7666015625, 32.2998046875, 53.8330078125, 333.7646484375},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(r.grid.size(), r.count);
    EXPECT_DOUBLE_EQ(r.grid[0], r.first);
    EXPECT_DOUBLE_EQ(r.grid[1], r.second);
    EXPECT_DOUBLE_EQ(r.grid[2], r.third);
    EXPECT_DOUBLE_EQ(r.grid.back(), r.last);
  }
}

TEST(BarTemplateGrids, CountsAndDefaults) {
  const BarTemplate t(kFrameRate, 3, 3, 4.0);
  EXPECT_EQ(t.spanFrames, 689.0625);
  EXPECT_EQ(t.beatGrid.size(), 11u);
  EXPECT_EQ(t.preBeatGrid.size(), 12u);
  EXPECT_EQ(t.subdivisionGrid.size(), 24u);
  EXPECT_EQ(t.midpointGrid.size(), 36u);
  // The penalty is shared within a beat. One subdivision point weighs -0.14 and two weigh -0.07
  // each; two midpoints weigh -0.05 each and three weigh a third of -0.1.
  EXPECT_DOUBLE_EQ(t.subdivisionWeight, -0.07);
  EXPECT_DOUBLE_EQ(t.midpointWeight, -0.1 / 3);
  // Zero, a negative number and NaN all select the default of two bars.
  for (double bars : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(BarTemplate(kFrameRate, 4, 2, bars).wholeBars, 2);
  // Two and a half bars are ten beats. The tenth falls on the end of the span and is left out, so
  // nine remain.
  const BarTemplate partial(kFrameRate, 4, 2, 2.5);
  EXPECT_EQ(partial.wholeBars, 3);
  EXPECT_EQ(partial.beatGrid.size(), 9u);
  // With one subdivision there is no point between the beats.
  EXPECT_TRUE(BarTemplate(kFrameRate, 4, 1, 0.0).subdivisionGrid.empty());
}

TEST(BarTemplateRender, WorkedExampleValueForValue) {
  BarTemplate t(kFrameRate, 4, 2, 0.0);
  // The old size and values must not show in the result, which has 2 bars * 2 s * 172.265625 = 689
  // frames.
  kelvo::KelvoVector<double> out = vec({9, 9, 9});
  t.render(2.0, out);
  ASSERT_EQ(out.size(), 689);
  ASSERT_EQ(t.smoothingWindow.size(), 11);
  // A Hann window without its zero end points: entry j is (1 - cos(2 pi (j + 1) / 12)) / 2, so the
  // middle entry is 1 and a lone comb value keeps its full height.
  const double window[] = {0.0669872981, 0.25, 0.5, 0.75, 0.9330127019, 1.0,
                           0.9330127019, 0.75, 0.5, 0.25, 0.0669872981};
  for (int j = 0; j < 11; ++j) EXPECT_NEAR(t.smoothingWindow[j], window[j], 1e-9);
  // The downbeat of 0.45 multiplied by the falling half of the window, for example 0.45 * 0.75 =
  // 0.3375 two frames after the peak at index 1.
  const double begin[] = {0.41986, 0.45, 0.41986, 0.3375, 0.225, 0.1125, 0.03014, 0.0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], begin[i], 1e-5) << i;
  // The comb value at index k peaks at index k + 1: the downbeat of bar 2 (index 345) at 346,
  // the pre-beat at 78 reaches its trough at 79.
  EXPECT_NEAR(out[346], 0.45, 1e-12);
  EXPECT_NEAR(out[79], -0.2, 1e-12);
  // The same bar duration gives the same values whatever `out` held.
  kelvo::KelvoVector<double> again;
  t.render(2.0, again);
  for (int i = 0; i < out.size(); ++i) ASSERT_EQ(again[i], out[i]);
}

// L is the template's duration in frames, rounded. In these rows m is the beat length in frames
// over four times the subdivision, rounded and then lowered to an odd number: 64.6 / 8 gives 8 and
// so 7, and 86.1 / 12 gives 7. An odd length gives the window a single middle entry.
TEST(BarTemplateRender, WindowLengthsAndSpans) {
  struct Case {
    int beatsPerBar, subdivision;
    double bars, barDuration;
    int L, m;
  };
  const Case cases[] = {
      {4, 2, 0.0, 1.0, 345, 5},   {4, 2, 0.0, 1.5, 517, 7},  {4, 2, 0.0, 3.0, 1034, 15},
      {4, 2, 4.0, 2.0, 1378, 11}, {3, 3, 4.0, 1.5, 1034, 7},
  };
  for (const Case& c : cases) {
    BarTemplate t(kFrameRate, c.beatsPerBar, c.subdivision, c.bars);
    kelvo::KelvoVector<double> out;
    t.render(c.barDuration, out);
    EXPECT_EQ(out.size(), c.L);
    EXPECT_EQ(t.smoothingWindow.size(), c.m);
  }
}

TEST(Convolution, FullLinearConvolution) {
  kelvo::KelvoVector<double> a(4);
  oscorbeat::conv(vec({1, 2, 3}), vec({1, 1}), a);
  EXPECT_EQ(std::vector<double>(a.data(), a.data() + 4), (std::vector<double>{1, 3, 5, 3}));
  oscorbeat::conv(vec({1, 1}), vec({1, 2, 3}), a);
  EXPECT_EQ(std::vector<double>(a.data(), a.data() + 4), (std::vector<double>{1, 3, 5, 3}));
  // A result vector that is too long is cut to 1 + 3 - 1 = 3 elements, while one that is too short
  // is an error and is not grown. The caller has to provide the room.
  kelvo::KelvoVector<double> b(5);
  oscorbeat::conv(vec({2}), vec({1, 2, 3}), b);
  ASSERT_EQ(b.size(), 3);
  EXPECT_EQ(std::vector<double>(b.data(), b.data() + 3), (std::vector<double>{2, 4, 6}));
  kelvo::KelvoVector<double> shortA = vec({7, 7, 7});
  // The error also writes a line to stderr; the capture started here must be collected again
  // below.
  testing::internal::CaptureStderr();
  EXPECT_THROW(oscorbeat::conv(vec({1, 2, 3}), vec({1, 1}), shortA), kelvo::error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "result vector contains only 3 instead of 4 elements\n");
  EXPECT_EQ(shortA[0], 7.0);
}

TEST(TempoPath, InterpolationAndEnds) {
  kelvo::KelvoMatrix<double> path;
  path.resize(3, 2);
  // The matrix is stored by columns, so these are the times 1, 2, 4 followed by the tempi 2, 3, 1.
  // Between rows the tempo is linear, at 3.0 it is (3 + 1) / 2, and outside the path the end
  // values hold.
  const double values[] = {1.0, 2.0, 4.0, 2.0, 3.0, 1.0};
  std::copy(values, values + 6, path.data());
  EXPECT_EQ(oscorbeat::interpolateTempoPath(path, 0.0), 2.0);
  EXPECT_EQ(oscorbeat::interpolateTempoPath(path, 1.0), 2.0);
  EXPECT_EQ(oscorbeat::interpolateTempoPath(path, 1.5), 2.5);
  EXPECT_EQ(oscorbeat::interpolateTempoPath(path, 3.0), 2.0);
  EXPECT_EQ(oscorbeat::interpolateTempoPath(path, 9.0), 1.0);
}

TEST(BeatCandidates, GeometryOfOneConstantTempo) {
  // Onset pulses every 86 frames (120 bpm): one template, 9-frame hops, 14-frame span.
  kelvo::KelvoVector<double> onset(1000, 0.0005);
  for (int i = 20; i < 1000; i += 86) onset[i] = 1.0;
  std::vector<BeatCandidate> c;
  oscorcommon::ProgressSegment progress;
  progress.span = 1.0;
  oscorbeat::computeBeatCandidates(onset, kFrameRate, constantPath(2.0), 0.05, 32, 4, 2, 0.0, c,
                                   0.0, 1e-14, nullptr, progress);
  // One progress step per anchor: (1000 - 2) / 9 + 1 = 111 hops.
  EXPECT_DOUBLE_EQ(progress.scale, 1.0 / ((1000 - 2) / 9 + 1));
  ASSERT_FALSE(c.empty());
  for (std::size_t i = 0; i < c.size(); ++i) {
    // The period is the inverse of the path's tempo, 1 / 2.0 s.
    EXPECT_EQ(c[i].period, 0.5);
    if (i > 0) {
      // Two candidates must never lie closer together than a millisecond.
      EXPECT_GE(c[i].time - c[i - 1].time, 0.001);
    }
  }
  // The template's first beat peaks one frame after its anchor: a pulse on frame p gives the
  // time (p + 1 - 1 + 1) / rate for the anchor p - 1.
  bool found = false;
  for (const auto& cand : c) found = found || std::fabs(cand.time - 106.0 / kFrameRate) < 1e-12;
  EXPECT_TRUE(found);

  std::vector<BeatCandidate> none;
  kelvo::KelvoVector<double> tiny(1, 1.0);
  oscorbeat::computeBeatCandidates(tiny, kFrameRate, constantPath(2.0), 0.05, 32, 4, 2, 0.0, none,
                                   0.0, 1e-14, nullptr, progress);
  EXPECT_TRUE(none.empty());
  // 0.001 s is 0.17 frames and rounds to a hop of 0, which could never advance through the curve,
  // so the call has to throw.
  EXPECT_THROW(oscorbeat::computeBeatCandidates(onset, kFrameRate, constantPath(2.0), 0.001, 32, 4,
                                                2, 0.0, none, 0.0, 1e-14, nullptr, progress),
               kelvo::error);
}

TEST(BeatCandidates, HopAndSearchSpan) {
  const int hop = oscorbeat::candidateHop(0.05, kFrameRate);
  EXPECT_EQ(hop, 9);
  // The steps 3 and 9 do not exceed the hop, and both give 14, one and a half hops rounded up. The
  // step 11 exceeds it and becomes the span itself, so a longer period can have a shorter span.
  EXPECT_EQ(oscorbeat::candidateSearchSpan(kFrameRate, 0.5, 32, hop), 14);  // 86 / 32 -> 3
  EXPECT_EQ(oscorbeat::candidateSearchSpan(kFrameRate, 1.7, 32, hop), 14);  // 293 / 32 -> 9
  EXPECT_EQ(oscorbeat::candidateSearchSpan(kFrameRate, 2.0, 32, hop), 11);  // 345 / 32 -> 11
  EXPECT_EQ(oscorbeat::candidateHop(0.002, kFrameRate), 0);
}

TEST(TransitionNormalizers, TwoCandidatesAndUnderflow) {
  BeatPlacementState s;
  s.gaussCoef = -199.99999999999997;
  // The second candidate follows the first by exactly one period, so the only weight is exp(0) = 1
  // and its logarithm is 0. The last candidate has no successor, and its empty sum gives minus
  // infinity.
  s.candidates = {{1.0, 0.5, 0.0}, {1.5, 0.5, 0.0}};
  oscorbeat::computeTransitionNormalizers(s);
  EXPECT_EQ(s.transitionLogNorm[0], 0.0);
  EXPECT_EQ(s.transitionLogNorm[1], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(std::exp(-199.99999999999997 * 4.0), 0.0);
  // The gap of 2.5 s misses the period by 2 s, so the weight is exp(-200 * 4), which underflows to
  // 0. The normaliser must then be minus infinity although a successor exists.
  s.candidates = {{0.0, 0.5, 0.0}, {2.5, 0.5, 0.0}};
  oscorbeat::computeTransitionNormalizers(s);
  EXPECT_EQ(s.transitionLogNorm[0], -std::numeric_limits<double>::infinity());
}

TEST(PlacementCore, StepCountsAndGaussCoefficients) {
  struct Case {
    int frames;
    double rate;
    int steps;
  };
  // The step count is the duration times the tempo, rounded up: 1.0 s * 2 = 2, and 1.2 s * 2 = 2.4
  // gives 3.
  for (const Case& c : {Case{100, 100.0, 2}, Case{120, 100.0, 3}}) {
    BeatPlacementState s;
    kelvo::KelvoVector<double> onset(c.frames, 0.0005);
    oscorcommon::ProgressSegment progress;
    oscorbeat::placeBeatsCore(s, onset, c.rate, 0.0, 22, -1.0, 0.0, constantPath(2.0), false,
                              nullptr, progress);
    EXPECT_EQ(s.stepCount, c.steps);
    // The coefficient is -1 / (2 s^2). The argument -1.0 selects a default width of 0.05 s, which
    // gives -200 up to rounding.
    EXPECT_EQ(s.gaussCoef, -199.99999999999997);
    EXPECT_EQ(s.beatsPerBar, 4);
  }
  BeatPlacementState s;
  kelvo::KelvoVector<double> onset(100, 0.0005);
  oscorcommon::ProgressSegment progress;
  oscorbeat::placeBeatsCore(s, onset, 100.0, 0.0, 32, static_cast<double>(0.01f), 0.0,
                            constantPath(2.0), true, nullptr, progress);
  // The width 0.01f is not exactly 0.01 once widened to double, so the coefficient is only close
  // to -5000.
  EXPECT_NEAR(s.gaussCoef, -5000.0, 1e-3);
  EXPECT_EQ(s.beatsPerBar, 3);
}

TEST(Placement, NothingToPlaceGivesNoBeats) {
  // The vector starts with old entries to show that a call with nothing to place empties it. A
  // curve of one frame and an empty tempo path both count as that.
  kelvo::KelvoVector<double> beats = vec({1, 2});
  oscorcommon::ProgressSegment progress;
  oscorbeat::placeBeats(kelvo::KelvoVector<double>(1, 1.0), kFrameRate, 0.0, 22, -1.0, 0.0,
                        constantPath(2.0), beats, nullptr, progress);
  EXPECT_EQ(beats.size(), 0);
  beats = vec({1});
  oscorbeat::placeBeats(kelvo::KelvoVector<double>(500, 1.0), kFrameRate, 0.0, 22, -1.0, 0.0,
                        kelvo::KelvoMatrix<double>(), beats, nullptr, progress);
  EXPECT_EQ(beats.size(), 0);
}

TEST(Placement, OneStepGivesOneBeat) {
  // 0.4 s of onset at 2 beats per second: a single step, so the end selection has no earlier
  // step; the one beat is the best candidate of step 0.
  kelvo::KelvoVector<double> onset(69, 0.0005);
  onset[10] = 1.0;
  kelvo::KelvoVector<double> beats;
  oscorcommon::ProgressSegment progress;
  oscorbeat::placeBeats(onset, kFrameRate, 0.0, 22, -1.0, 0.0, constantPath(2.0), beats, nullptr,
                        progress);
  EXPECT_EQ(beats.size(), 1);
}

TEST(Placement, PulseTrainGivesItsBeatsAndProgressEndsAtTheSpan) {
  kelvo::KelvoVector<double> onset(1723, 0.0005);  // 10 s
  std::vector<double> truth;
  // Twenty pulses, 86 frames or 0.499 s apart, close to the 0.5 s of the tempo path.
  for (int i = 43; i < 1723; i += 86) {
    onset[i] = 1.0;
    truth.push_back((i + 1) / kFrameRate);
  }
  struct Sink {
    std::vector<double> seen;
    // The callback is a plain function pointer, so the method is static and gets its object
    // through the user argument.
    static bool call(void* user, double position) {
      static_cast<Sink*>(user)->seen.push_back(position);
      return true;
    }
  } sink;
  oscorcommon::ProgressCallback target{&Sink::call, &sink};
  oscorcommon::ProgressSegment progress;
  progress.target = &target;
  progress.offset = 0.25;
  progress.span = 0.5;
  kelvo::KelvoVector<double> beats;
  oscorbeat::placeBeats(onset, kFrameRate, 0.0, 22, -1.0, 0.0, constantPath(2.0), beats, nullptr,
                        progress);
  ASSERT_GE(beats.size(), 18);
  int near = 0;
  for (int i = 0; i < beats.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(beats[i], beats[i - 1]);
    }
    // The true times are about 0.5 s apart, so a beat can match at most one of them within 0.02 s,
    // and near counts matching beats. One beat may miss.
    for (double t : truth) near += std::fabs(beats[i] - t) < 0.02 ? 1 : 0;
  }
  EXPECT_GE(near, beats.size() - 1);
  ASSERT_FALSE(sink.seen.empty());
  EXPECT_NEAR(sink.seen.back(), 0.75, 1e-12);
  // Rounding may make a position fall by a tiny amount, which the tolerance allows.
  for (std::size_t i = 1; i < sink.seen.size(); ++i)
    EXPECT_GE(sink.seen[i], sink.seen[i - 1] - 1e-12);
}

TEST(Placement, RefusedReportCancels) {
  kelvo::KelvoVector<double> onset(1723, 0.0005);
  // The user pointer can be null because this callback never reads it.
  oscorcommon::ProgressCallback target{[](void*, double) { return false; }, nullptr};
  oscorcommon::ProgressSegment progress;
  progress.target = &target;
  progress.span = 1.0;
  kelvo::KelvoVector<double> beats = vec({3});
  EXPECT_THROW(oscorbeat::placeBeats(onset, kFrameRate, 0.0, 22, -1.0, 0.0, constantPath(2.0),
                                     beats, nullptr, progress),
               oscorcommon::cancel_exception);
  // Unlike a call with nothing to place, a cancelled call leaves the old entry in the vector.
  EXPECT_EQ(beats.size(), 1);
}

}  // namespace
