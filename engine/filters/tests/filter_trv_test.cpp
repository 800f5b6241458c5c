// trv with filters end to end on generated sounds: every figure is measured on the written file
// against the generated one (tone levels by demodulation, tone frequencies by phase advance).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/filters/tests/binary_template.h"
#include "engine/filters/tests/filter_trv_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;

using FilterRun = test_support::ProgramRun;

using filter_trv::runTrv;

// Two seconds of a sum of tones (frequency, amplitude), mono, 44.1 kHz.
Sound tones(const std::vector<std::pair<double, double>>& parts) {
  Sound s;
  s.samples.resize(88200);
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    double v = 0.0;
    for (const auto& [f, a] : parts) v += a * std::sin(2.0 * trv_test::kPi * f * i / s.sampleRate);
    s.samples[i] = v;
  }
  return s;
}

// The steady part of a two-second sound, away from its ends.
constexpr std::size_t kBegin = 8192;
constexpr std::size_t kEnd = 88200 - 8192;

// Level in dB (re amplitude 1) of the tone at f over the steady part.
double toneDb(const std::vector<double>& x, double f) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, kBegin, kEnd - kBegin, f, 44100.0, re, im);
  return 20.0 * std::log10(std::hypot(re, im) + 1e-300);
}

class FilterTrv : public filter_trv::TrvFilterTest {};

TEST_F(FilterTrv, ABandFilterRemovesTheToneInItsBandAndKeepsTheOthers) {
  const Sound input = tones({{440.0, 0.3}, {3000.0, 0.3}});
  const double in440 = toneDb(input.samples, 440.0);
  const double in3000 = toneDb(input.samples, 3000.0);
  struct Case {
    const char* line;
    double removed;
    double kept;
  } cases[] = {{"0 2 0 2500 3500\n", 3000.0, 440.0}, {"0 2 1 2500 3500\n", 440.0, 3000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<double> out = process(input, {"-Fbande", dir.write("band.txt", c.line)});
    const double inKept = c.kept == 440.0 ? in440 : in3000;
    const double inRemoved = c.removed == 440.0 ? in440 : in3000;
    EXPECT_NEAR(toneDb(out, c.kept), inKept, 0.2);
    EXPECT_LT(toneDb(out, c.removed), inRemoved - 60.0);
    RecordProperty(c.removed == 3000.0 ? "band_stop_db" : "band_pass_stop_db",
                   std::to_string(toneDb(out, c.removed) - inRemoved));
  }
}

TEST_F(FilterTrv, AFrequencyShiftMovesEveryToneByTheGivenHz) {
  const Sound input = tones({{440.0, 0.3}, {2500.0, 0.2}});
  for (const double hz : {100.0, -200.0}) {
    SCOPED_TRACE(hz);
    std::ostringstream text;
    text << hz;
    const std::vector<double> out = process(input, {"-Ffshift", text.str()});
    for (const auto& [f, a] : {std::pair<double, double>{440.0, 0.3}, {2500.0, 0.2}}) {
      const double moved = trv_test::toneFrequency(out, kBegin, kEnd, f + hz, 44100.0);
      EXPECT_NEAR(moved, f + hz, 0.05) << f;
      EXPECT_NEAR(toneDb(out, f + hz), 20.0 * std::log10(a), 0.5) << f;
      EXPECT_LT(toneDb(out, f), 20.0 * std::log10(a) - 40.0) << f;
    }
  }
}

// Clipping between -60 and -20 dB: the loud tone is capped, the tone below -60 dB disappears;
// with "-norm" the energy stays.
TEST_F(FilterTrv, ClippingCapsTheSpectrum) {
  const Sound input = tones({{440.0, 0.5}, {3000.0, 0.0005}});
  const std::string regions = dir.write("clip.txt", "-60 -20\n");
  const std::vector<double> out = process(input, {"-Fclip", regions});
  const double loud = toneDb(out, 440.0);
  EXPECT_LT(loud, -14.0);
  EXPECT_GT(loud, -22.0);
  EXPECT_LT(toneDb(out, 3000.0), toneDb(input.samples, 3000.0) - 40.0);
  RecordProperty("clipped_tone_db", std::to_string(loud));
  const std::vector<double> norm = process(input, {"-Fclip-norm", regions});
  const double ratio =
      trv_test::rms(norm, kBegin, kEnd) / trv_test::rms(input.samples, kBegin, kEnd);
  EXPECT_NEAR(20.0 * std::log10(ratio), 0.0, 1.0);
  RecordProperty("clip_norm_level_db", std::to_string(20.0 * std::log10(ratio)));
}

// An amplitude template of 0.1 above 2000 Hz lowers the 3000 Hz tone by 20 dB; chained with a
// band filter in Mul both act.
TEST_F(FilterTrv, ATemplateFromAFileScalesItsBinsAndChainsWithABandFilter) {
  const Sound input = tones({{440.0, 0.3}, {1000.0, 0.3}, {3000.0, 0.3}});
  std::vector<float> gains(513);
  for (int k = 0; k < 513; ++k) gains[k] = k * 44100.0 / 1024 > 2000.0 ? 0.1f : 1.0f;
  const std::string tpl = dir.write(
      "tpl.bin", filter_test::BinaryTemplate(1, 44100.0f).frame(0.0f, 513, gains).bytes());
  const std::vector<double> out = process(input, {"-Fgabarit", tpl});
  EXPECT_NEAR(toneDb(out, 3000.0) - toneDb(input.samples, 3000.0), -20.0, 0.3);
  EXPECT_NEAR(toneDb(out, 440.0) - toneDb(input.samples, 440.0), 0.0, 0.2);
  const std::vector<double> both =
      process(input, {"-Fgabarit", tpl, "-Fbande", dir.write("b.txt", "0 2 0 800 1200\n")});
  EXPECT_NEAR(toneDb(both, 3000.0) - toneDb(input.samples, 3000.0), -20.0, 0.3);
  EXPECT_LT(toneDb(both, 1000.0) - toneDb(input.samples, 1000.0), -60.0);
  EXPECT_NEAR(toneDb(both, 440.0) - toneDb(input.samples, 440.0), 0.0, 0.2);
}

// The channels of a stereo sound share the input's template: each chain merges and applies it
// for its own frame, so both channels lose the band and keep the rest.
TEST_F(FilterTrv, EveryChannelOfAStereoSoundIsFilteredAlike) {
  Sound input = tones({{440.0, 0.3}, {3000.0, 0.3}});
  Sound stereo;
  stereo.channels = 2;
  for (std::size_t i = 0; i < input.samples.size(); ++i) {
    stereo.samples.push_back(input.samples[i]);
    stereo.samples.push_back(0.5 * input.samples[i]);
  }
  const std::string in = path("stereo.wav");
  ASSERT_TRUE(trv_test::writeSound(in, stereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string band = dir.write("stop.txt", "0 2 0 2500 3500\n");
  const std::string gains = dir.write("gains.txt", "0 0 2 0 -6 22050 -6\n");
  const FilterRun run = runTrv(
      {"-S" + in, "-A", "-Fbande", band, "-Fbreakpt", gains, "-Z", path("stereo-out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  Sound out;
  ASSERT_TRUE(trv_test::readSound(path("stereo-out.wav"), out));
  ASSERT_EQ(out.channels, 2);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const std::vector<double> x = out.channel(c);
    const double level = 20.0 * std::log10(c == 0 ? 0.3 : 0.15);
    EXPECT_NEAR(toneDb(x, 440.0), level - 6.0, 0.2);
    EXPECT_LT(toneDb(x, 3000.0), level - 60.0);
  }
}

TEST_F(FilterTrv, BadFilterFilesAreRefusedNamingTheFile) {
  const std::string in = path("in.wav");
  ASSERT_TRUE(trv_test::writeSound(in, tones({{440.0, 0.3}}), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  struct Case {
    const char* kind;
    std::string file;
    const char* message;
  } cases[] = {
      {"-Fgabarit", dir.write("short.bin", std::string("\1\0\0\0", 4)), "cannot read the header"},
      {"-Fbande", dir.write("odd.txt", "0 3 1 1 2 3\n"), "odd number of band edges"},
      {"-Fgabarit", path("missing.bin"), "missing.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const FilterRun run = runTrv({"-S" + in, "-A", c.kind, c.file, "-Z", path("bad.wav")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
