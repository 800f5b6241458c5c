// Two-input mixing with trv: cross synthesis of a harmonic source with a resonant noise, and
// every mixer kind the help lists, run end to end on generated sounds. Each run has a time
// limit, so a run that does not end fails instead of stalling.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

namespace {

using trv_test::Sound;

constexpr int kMixRate = 44100;
constexpr std::int64_t kMixFrames = 88200;  // 2 s

// The source: harmonics of 220 Hz with amplitudes 1/sqrt(k) up to 8 kHz.
Sound harmonicSource() {
  Sound s;
  s.samples.resize(kMixFrames);
  for (std::int64_t i = 0; i < kMixFrames; ++i) {
    double v = 0.0;
    for (int k = 1; 220.0 * k < 8000.0; ++k) {
      v += std::sin(2.0 * trv_test::kPi * 220.0 * k * i / kMixRate) / std::sqrt(k);
    }
    s.samples[static_cast<std::size_t>(i)] = 0.05 * v;
  }
  return s;
}

// White noise (fixed seed) through one resonance at `resonance` Hz.
Sound resonantNoise(double resonance) {
  Sound s;
  s.samples.resize(kMixFrames);
  const double r = std::exp(-trv_test::kPi * 150.0 / kMixRate);
  const double a1 = 2.0 * r * std::cos(2.0 * trv_test::kPi * resonance / kMixRate);
  const double a2 = -r * r;
  std::uint64_t state = 987654321u;
  double y1 = 0.0;
  double y2 = 0.0;
  for (std::int64_t i = 0; i < kMixFrames; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double x = static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    const double y = x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    s.samples[static_cast<std::size_t>(i)] = 0.01 * y;
  }
  return s;
}

double magnitudeAt(const std::vector<double>& x, double f) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, 22050, 32768, f, kMixRate, re, im);
  return std::hypot(re, im);
}

class TrvMix : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trv_test::writeSound(path("source.wav"), harmonicSource(),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(trv_test::writeSound(path("filter1000.wav"), resonantNoise(1000.0),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(trv_test::writeSound(path("filter3000.wav"), resonantNoise(3000.0),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // trv -S<source> -A -s<filter> -a <options> -Z <out>, interrupted after 60 s; the output
  // read back (empty when the run failed).
  Sound mix(const std::string& filter, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-S" + path("source.wav"), "-A", "-s" + path(filter), "-a"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-Z");
    args.push_back(path("out.wav"));
    std::remove(path("out.wav").c_str());
    test_support::RunOptions run;
    run.keepOutput = false;
    run.interruptAfterMs = 60000;
    const test_support::ProgramRun result = test_support::runProgram(TRV_PROGRAM, args, run);
    Sound out;
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.status != 0 || !trv_test::readSound(path("out.wav"), out)) return Sound{};
    return out;
  }

  trv_test::TempDirectory dir;
};

TEST_F(TrvMix, CrossSynthesisKeepsTheSourcePitchAndTakesTheFilterEnvelope) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(180));
  // Amplitudes: the product of the two spectra; frequencies: the source's.
  const std::vector<std::string> product{"-Gcross", "-X0", "-x0",        "-Y1",
                                         "-y0",     "-q1", "-cross_exp", "1"};
  double low[2];
  double high[2];
  int i = 0;
  for (const char* filter : {"filter1000.wav", "filter3000.wav"}) {
    SCOPED_TRACE(filter);
    const Sound out = mix(filter, product);
    ASSERT_EQ(out.frames(), kMixFrames);
    const std::vector<double> x = out.channel(0);
    low[i] = magnitudeAt(x, 880.0) + magnitudeAt(x, 1100.0);
    high[i] = magnitudeAt(x, 2860.0) + magnitudeAt(x, 3080.0);
    // The source's harmonics stand out of the noise between them.
    const double near = i == 0 ? 1100.0 : 3080.0;
    EXPECT_GT(magnitudeAt(x, near), 8.0 * magnitudeAt(x, near - 110.0));
    EXPECT_GT(magnitudeAt(x, near), 8.0 * magnitudeAt(x, near + 110.0));
    ++i;
  }
  EXPECT_GT(low[0], 5.0 * high[0]);
  EXPECT_GT(high[1], 5.0 * low[1]);
}

TEST_F(TrvMix, EveryMixerKindAndCrossOptionRunsToTheEnd) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(600));
  {
    std::ofstream params(path("cross.txt"));
    params << "0 1 0 1 0 0\n1 0 1 1 0 0\n";  // time, then the five cross values
  }
  struct Case {
    std::vector<std::string> options;
    double length;  // output frames over input frames
  };
  const Case cases[] = {
      {{"-Gcross"}, 1.0},
      {{"-Gcross", path("cross.txt")}, 1.0},
      {{"-Gcross", "-Afft", "-afft"}, 1.0},
      {{"-Gcross", "-X0", "-x1", "-Y1", "-y0"}, 1.0},
      {{"-Gcross", "-cross_exp", "0.3"}, 1.0},
      {{"-Gcross", "-Pn"}, 1.0},
      {{"-Gcross", "-nmt"}, 1.0},
      {{"-Gcross", "-P0"}, 1.0},
      {{"-Gcross", "-P1"}, 1.0},
      {{"-Gcross", "-P1", "-cross_ps", "0.25"}, 1.0},
      {{"-Gcross", "-P1", "-D2"}, 2.0},
      {{"-Gcross", "-D2"}, 2.0},
      {{"-Gadd"}, 1.0},
      {{"-Gmul"}, 1.0},
      {{"-Gamul"}, 1.0},
      {{"-Gpmul"}, 1.0},
      {{"-Gmul", "-atenv_inv"}, 1.0},
      {{"-Gamul", "-alpc_inv"}, 1.0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    const Sound out = mix("filter1000.wav", c.options);
    // Within four output hops (128 input samples each) of the stretched input: a
    // transient-preserving run ends a few hops early.
    const double expected = c.length * kMixFrames;
    EXPECT_GE(out.frames(), expected - 4.0 * 128.0 * c.length);
    EXPECT_LE(out.frames(), expected + 4.0 * 128.0 * c.length);
    bool finite = true;
    for (double v : out.samples) finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite);
    EXPECT_GT(trv_test::rms(out.samples, 22050, 66150), 1e-3);
  }
}

}  // namespace
