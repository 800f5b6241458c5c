/*
 * Checks vibrato-style modulation of segment factors and the printing of segments and modulators.
 * A modulator is built from a frequency range, a depth range and a redraw period; a redraw picks
 * new values within those ranges, and applyModulation then multiplies factor arrays along a list
 * of time points. Phase, last factor and countdown stay in the modulator between calls, so
 * consecutive blocks join and the order of calls matters. Expected values come from the sine
 * formula, with depth in 1200ths of an octave, or from lrand48 seeded with 1.
 */
#include "engine/util/segdescr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/util/tests/test_support.h"

namespace {

using namespace trv_2_99_115;

const double kPi = 3.141592653589793;

kelvo::KelvoVectorDC<double> doublesOf(const std::vector<double>& values) {
  kelvo::KelvoVectorDC<double> v;
  v.resize(static_cast<int>(values.size()));
  for (int i = 0; i < v.size(); ++i) v[i] = values[i];
  return v;
}

TEST(ModulationRandom, DrawsTheSequenceOfTheLibraryGeneratorSeededWithOne) {
  // The generator keeps its own state: it is built before srand48 runs and advances beside lrand48
  // without disturbing it. If both drew from one shared state, each would skip the other's values
  // and the comparison would fail.
  ModulationRandom random;
  srand48(1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(random.next(), lrand48()) << i;
}

TEST(ModulationRandom, RedrawScalesTheDrawsIntoTheRangesPitchFirst) {
  ModulationParams params;
  params.pitch = makeModulator(4.0, 6.0, 10.0, 50.0, 0.5, "pitch");
  params.envelope = makeModulator(1.0, 3.0, 0.0, 0.0, 2.0, "envelope");
  EXPECT_EQ(params.pitch.countdown, 0.0);
  srand48(1);
  // Separate declarators are evaluated in order, so r1, r2 and r3 are the first three draws. The
  // order is part of the contract: pitch rate, pitch depth, then envelope rate.
  const double r1 = static_cast<double>(lrand48()), r2 = static_cast<double>(lrand48()),
               r3 = static_cast<double>(lrand48());
  // lrand48 returns values from 0 to 2^31 - 1, so this factor maps a draw into [0, 1). A pitch
  // rate therefore lies from 4 up to but not including 6 Hz, before the conversion to radians per
  // second.
  const double scale = std::ldexp(1.0, -31);
  updateRandomModulation(params.pitch, params.random);
  updateRandomModulation(params.envelope, params.random);
  EXPECT_DOUBLE_EQ(params.pitch.rate, (4.0 + 2.0 * scale * r1) * 2 * kPi);
  EXPECT_DOUBLE_EQ(params.pitch.depth, 10.0 + 40.0 * scale * r2);
  EXPECT_DOUBLE_EQ(params.envelope.rate, (1.0 + 2.0 * scale * r3) * 2 * kPi);
  EXPECT_EQ(params.envelope.depth, 0.0);  // fixed depth: no draw
  EXPECT_EQ(params.pitch.countdown, 0.5);
  EXPECT_EQ(params.envelope.countdown, 2.0);

  // The countdown is re-armed until positive.
  params.pitch.countdown = -1.2;
  // Three periods are needed here: -1.2 + 0.5 gives -0.7, then -0.2, then 0.3. Adding a single
  // period would leave the countdown negative.
  updateRandomModulation(params.pitch, params.random);
  EXPECT_NEAR(params.pitch.countdown, 0.3, 1e-12);
}

TEST(Modulator, StartingStatesAndTheRefusedPeriod) {
  // With both ranges closed to one value nothing is ever drawn, so the period of 3.0 is dropped:
  // redrawPeriod becomes 0 and the countdown rests at 1 instead of the 0 a random modulator starts
  // with.
  const Modulator fixed = makeModulator(5.0, 5.0, 20.0, 20.0, 3.0, "pitch");
  EXPECT_EQ(fixed.redrawPeriod, 0.0);
  EXPECT_EQ(fixed.countdown, 1.0);
  EXPECT_DOUBLE_EQ(fixed.rate, 10 * kPi);
  EXPECT_EQ(fixed.depth, 20.0);
  EXPECT_EQ(fixed.factor, 1.0);
  EXPECT_EQ(makeModulator(0.0, 0.0, 0.0, 0.0, 0.0, "envelope").rate, 0.0);

  util_test::loadTestMessages();
  // One open range, frequency or depth, is enough to require a positive period, while the fixed
  // modulator above accepts 0. NaN is included because it compares false with everything, so a
  // plain "period <= 0" check would let it through.
  for (double period : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(period);
    EXPECT_THROW(makeModulator(1.0, 2.0, 0.0, 0.0, period, "pitch"), ParameterError);
    EXPECT_THROW(makeModulator(1.0, 1.0, 0.0, 10.0, period, "pitch"), ParameterError);
  }
  // A period that is not positive reaching the redraw anyway is added once, never looped.
  Modulator m = fixed;
  // The copied redrawPeriod is 0, so adding it leaves -3 unchanged. A loop waiting for a positive
  // countdown would never end.
  m.countdown = -3.0;
  ModulationRandom random;
  updateRandomModulation(m, random);
  EXPECT_EQ(m.countdown, -3.0);
}

TEST(ApplyModulation, FactorsFollowTheClosedForm) {
  ModulationParams params;
  // A depth of 1200 is one octave, which reduces the pitch factor to 2^sin(phase).
  params.pitch = makeModulator(1.0, 1.0, 1200.0, 1200.0, 0.0, "pitch");
  params.envelope = makeModulator(0.0, 0.0, 0.0, 0.0, 0.0, "envelope");
  // Sample rate 4, time factor 1: the point at 1 sample is a quarter period in, phase pi/2.
  const auto times = doublesOf({0.0, 1.0, 2.0, 3.0});
  std::vector<double> T = {1, 1, 1, 1}, V = {1, 1, 1, 1};
  applyModulation(params, times, 4.0, 1.0, T.data(), V.data());
  // Point 0 is left out because it takes the factor carried in from the previous call, which is 1
  // for a new modulator. The other points get 2, 1 and 0.5.
  for (int i = 1; i < 4; ++i) {
    const double expected = std::pow(2.0, std::sin(2 * kPi * 0.25 * i));
    EXPECT_NEAR(T[i], expected, 1e-12 * expected) << i;
    EXPECT_NEAR(V[i], expected, 1e-12 * expected) << i;  // envelope rate 0 follows the pitch
  }
  EXPECT_NEAR(T[1], 2.0, 1e-12);
  // Phase after 0.75 s at 1 Hz: 3 pi / 2, wrapped to -pi / 2; the last factor is carried.
  EXPECT_NEAR(params.pitch.phase, -kPi / 2, 1e-12);
  EXPECT_NEAR(params.pitch.factor, 0.5, 1e-12);
  EXPECT_EQ(params.pitch.countdown, 1.0);  // never redrawn: does not move

  // A block of one point spans no time, so it shows the carry alone: 3.0 times the stored 0.5
  // gives 1.5. The phase is still wrapped, from 7.0 to about 0.717.
  std::vector<double> T2 = {3.0}, V2 = {5.0};
  params.pitch.phase = 7.0;
  applyModulation(params, doublesOf({10.0}), 4.0, 1.0, T2.data(), V2.data());
  EXPECT_NEAR(T2[0], 1.5, 1e-12);
  EXPECT_NEAR(V2[0], 5.0 * params.envelope.factor, 1e-12);
  EXPECT_NEAR(params.pitch.phase, 7.0 - 2 * kPi, 1e-12);
}

TEST(ApplyModulation, EnvelopeModulationMovesAgainstThePitchAndCountdownsAdvance) {
  ModulationParams params;
  params.pitch = makeModulator(1.0, 2.0, 100.0, 100.0, 5.0, "pitch");
  params.envelope = makeModulator(0.5, 0.5, 300.0, 300.0, 0.0, "envelope");
  params.pitch.rate = 2 * kPi;  // as a redraw might have left it
  // Only differences from the first time count. Time factor 2 over sample rate 8 makes each sample
  // 0.25 s, so the points lie 0.25 s and 0.75 s into the block.
  const auto times = doublesOf({8.0, 9.0, 11.0});
  std::vector<double> T = {1, 1, 1}, V = {1, 1, 1};
  applyModulation(params, times, 8.0, 2.0, T.data(), V.data());
  for (int i = 1; i < 3; ++i) {
    const double g = 0.25 * (times[i] - times[0]);
    const double o = std::sin(2 * kPi * g) * 100.0;
    EXPECT_NEAR(T[i], std::pow(2.0, o / 1200.0), 1e-12) << i;
    // The envelope offset is subtracted from the pitch offset before the power is taken. At 0.25 s
    // the pitch gives 100 and the envelope about 212.1, so V is 2^(-112.1 / 1200).
    EXPECT_NEAR(V[i], std::pow(2.0, (o - std::sin(kPi * g) * 300.0) / 1200.0), 1e-12) << i;
  }
  // The open frequency range makes this modulator random, so its countdown starts at 0 and loses
  // the 0.75 s of the block. The envelope is fixed and keeps its 1.
  EXPECT_NEAR(params.pitch.countdown, 0.0 - 0.75, 1e-12);
  EXPECT_EQ(params.envelope.countdown, 1.0);
}

TEST(ApplyModulation, RepeatedTimePointsRepeatThePreviousFactors) {
  ModulationParams params;
  params.pitch = makeModulator(1.0, 1.0, 600.0, 600.0, 0.0, "pitch");
  struct Case {
    std::vector<double> times;
    std::vector<double> expected;  // in units of the modulation at t: f(t) = 2^(sin(2 pi t/4)/2)
  };
  auto f = [](double t) { return std::pow(2.0, std::sin(2 * kPi * t / 4.0) * 0.5); };
  const Case cases[] = {
      {{0, 1, 1, 2}, {1.0, 1.0, f(1), f(2)}},  // the repeat steps the factors back one point
      {{0, 0, 1}, {1.0, 1.0, f(1)}},           // repeat at the second point: the first is kept
      {{0, 2, 1}, {1.0, f(2), f(2)}},          // an unordered point counts as a repeat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.times));
    // Each case needs a fresh copy, since applyModulation leaves its final phase and factor in the
    // parameters and would pass them on to the next case.
    ModulationParams p = params;
    std::vector<double> T(c.times.size(), 1.0), V(c.times.size(), 1.0);
    applyModulation(p, doublesOf(c.times), 4.0, 1.0, T.data(), V.data());
    for (std::size_t i = 0; i < T.size(); ++i) EXPECT_NEAR(T[i], c.expected[i], 1e-12) << i;
  }
}

TEST(SegmentPrint, LinesAndEmptyCases) {
  SegmentDescriptorList list;
  testing::internal::CaptureStderr();
  printSegmentDescriptors(list, 2.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "<list empty>\n");

  SegmentDescriptor a;
  a.start = 0.5;
  a.end = 1.5;
  a.o2vs = 2.0;
  a.stretch = doublesOf({1.0, 3.0});
  a.transposition = doublesOf({0.5, 0.25});
  a.time = doublesOf({10.0, 20.0, 30.0});
  SegmentDescriptor b = a;
  b.time.resize(0);
  list = {&a, &b};
  testing::internal::CaptureStderr();
  // The scale applies to the time values in parentheses, 10 and 30 becoming 5 and 15, and not to
  // start or end. An empty time vector prints -1 unscaled.
  printSegmentDescriptors(list, 0.5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "start 0.500000 (5.000000) end 1.500000 (15.000000) stretch 1.000000-3.000000 "
            "transp 0.500000-0.250000 o2vs 2.000000\n"
            "start 0.500000 (-1.000000) end 1.500000 (-1.000000) stretch 1.000000-3.000000 "
            "transp 0.500000-0.250000 o2vs 2.000000\n");
}

TEST(ModulationPrint, OnlyModulatorsWithARateInKeyOrder) {
  util_test::loadTestMessages();
  ModulationParams params;
  params.pitch = makeModulator(4.0, 6.0, 10.0, 10.0, 1.0, "pitch");
  util_test::PrintCapture capture;
  printModulationParams(params);
  const std::string out = capture.take();
  SCOPED_TRACE(out);
  const auto random = out.find(":random-pitch-freq");
  const auto fixed = out.find(":fixed-pitch-amp");
  // Presence is checked before order because npos is the largest position: a missing second key
  // would otherwise pass the comparison.
  EXPECT_NE(random, std::string::npos);
  EXPECT_NE(fixed, std::string::npos);
  EXPECT_LT(random, fixed);
  EXPECT_EQ(out.find("-env-"), std::string::npos);

  ModulationParams none;
  printModulationParams(none);
  // The earlier take() emptied the capture, so this sees only what the second print wrote.
  EXPECT_EQ(capture.take(), "");
}

}  // namespace
