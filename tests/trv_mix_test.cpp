// Two-input mixing with trv: cross synthesis of a harmonic source with a resonant noise, every
// mixer kind the help lists, and the two inputs kept in time, run end to end on generated
// sounds. Each run has a time limit, so a run that does not end fails instead of stalling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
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

// Harmonics of `f0` (amplitudes 1/sqrt(k), up to 3 kHz) sounding in the spans of `spans`
// (seconds) of a 0.9 s sound, in `channels` equal channels.
Sound harmonicSpans(double f0, const std::vector<std::pair<double, double>>& spans, int channels) {
  Sound s;
  s.channels = channels;
  const std::int64_t frames = 39690;  // 0.9 s
  s.samples.assign(static_cast<std::size_t>(frames * channels), 0.0);
  for (const auto& [on, off] : spans) {
    for (std::int64_t i = std::llround(on * kMixRate); i < std::llround(off * kMixRate); ++i) {
      double v = 0.0;
      for (int k = 1; f0 * k < 3000.0; ++k) {
        v += std::sin(2.0 * trv_test::kPi * f0 * k * i / kMixRate) / std::sqrt(k);
      }
      for (int c = 0; c < channels; ++c) {
        s.samples[static_cast<std::size_t>(i * channels + c)] = 0.05 * v;
      }
    }
  }
  return s;
}

// The level of `x` every 8 samples: the RMS over 401 samples (one period of 110 Hz, of which
// the test tones are harmonics, so that their sum does not beat), less its mean.
std::vector<double> levelCurve(const std::vector<double>& x) {
  constexpr std::size_t kHalf = 200;
  std::vector<double> energy(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) energy[i + 1] = energy[i] + x[i] * x[i];
  std::vector<double> level;
  for (std::size_t c = kHalf; c + kHalf < x.size(); c += 8) {
    level.push_back(std::sqrt((energy[c + kHalf + 1] - energy[c - kHalf]) / (2 * kHalf + 1)));
  }
  double mean = 0.0;
  for (double v : level) mean += v;
  mean /= std::max<std::size_t>(level.size(), 1);
  for (double& v : level) v -= mean;
  return level;
}

// The delay of `x` against `reference` in samples (a multiple of 8, within 1024): the shift
// that best matches their level curves.
int levelDelay(const std::vector<double>& x, const std::vector<double>& reference) {
  const std::vector<double> a = levelCurve(x);
  const std::vector<double> b = levelCurve(reference);
  const int n = static_cast<int>(std::min(a.size(), b.size()));
  int best = 0;
  double bestMatch = -1e300;
  for (int d = -128; d <= 128; ++d) {
    double match = 0.0;
    for (int i = std::max(0, d); i < std::min(n, n + d); ++i) match += a[i] * b[i - d];
    if (match > bestMatch) {
      bestMatch = match;
      best = d;
    }
  }
  return best * 8;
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
    return run(args);
  }

  // trv <args> -Z <out>, interrupted after 60 s; the output read back (empty when the run
  // failed).
  Sound run(std::vector<std::string> args) {
    args.push_back("-Z");
    args.push_back(path("out.wav"));
    std::remove(path("out.wav").c_str());
    test_support::RunOptions limits;
    limits.keepOutput = false;
    limits.interruptAfterMs = 60000;
    const test_support::ProgramRun result = test_support::runProgram(TRV_PROGRAM, args, limits);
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
    // As long as the stretched input, to the sample.
    EXPECT_EQ(out.frames(), std::llround(c.length * kMixFrames));
    bool finite = true;
    for (double v : out.samples) finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite);
    EXPECT_GT(trv_test::rms(out.samples, 22050, 66150), 1e-3);
  }
}

// An analysis that looks ahead (transient preservation, which -P1 brings to both inputs of a
// cross synthesis) delivers its frames later than it takes them. Whichever chain waits, the
// mixer pairs the frames of one time and loses none: the mix is as long as the first input's own
// run, and a sound in bursts, mixed as either input with a steady one, keeps the level curve
// of its own run, undelayed.
TEST_F(TrvMix, BothInputsStayAlignedAndNoFrameIsLost) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(300));
  constexpr int kHalfHop = 64;  // half the analysis step, in samples
  for (int channels : {1, 2}) {
    const std::string n = std::to_string(channels);
    ASSERT_TRUE(trv_test::writeSound(
        path("bursts" + n + ".wav"),
        harmonicSpans(220.0, {{0.1, 0.25}, {0.4, 0.48}, {0.62, 0.8}}, channels),
        SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(trv_test::writeSound(path("steady" + n + ".wav"),
                                     harmonicSpans(330.0, {{0.0, 0.9}}, channels),
                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  }
  // The bursts alone, plain and with transient preservation.
  const Sound plain = run({"-S" + path("bursts1.wav"), "-A"});
  const Sound preserved = run({"-S" + path("bursts1.wav"), "-A", "-P1"});
  ASSERT_GT(plain.frames(), 0);
  ASSERT_EQ(preserved.frames(), plain.frames());

  const std::vector<std::string> product{"-Gcross", "-X0", "-x0", "-q1", "-cross_exp", "1"};
  const std::vector<std::string> sum{"-Gcross", "-X1", "-x1", "-q0"};
  struct Case {
    std::vector<std::string> options;
    int channels;
  };
  std::vector<Case> cases;
  for (const auto& mixer : {product, sum}) {
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"-p1"}, {"-P1"}, {"-P1", "-nmt"}}) {
      Case c{mixer, 1};
      c.options.insert(c.options.end(), more.begin(), more.end());
      cases.push_back(c);
    }
  }
  cases.push_back({{"-Gcross", "-X1", "-x1", "-q0", "-P1"}, 2});
  cases.push_back({{"-Gadd", "-X1", "-x1"}, 1});
  cases.push_back({{"-Gmul"}, 1});

  for (const Case& c : cases) {
    for (const bool burstsFirst : {true, false}) {
      const std::string n = std::to_string(c.channels);
      const std::string bursts = path("bursts" + n + ".wav");
      const std::string steady = path("steady" + n + ".wav");
      std::vector<std::string> args{"-S" + (burstsFirst ? bursts : steady), "-A",
                                    "-s" + (burstsFirst ? steady : bursts), "-a"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      std::string name;
      for (const std::string& o : c.options) name += o + " ";
      SCOPED_TRACE(name + std::to_string(c.channels) + " channels, bursts as input " +
                   (burstsFirst ? "1" : "2"));
      const Sound out = run(args);
      ASSERT_EQ(out.channels, c.channels);
      EXPECT_EQ(out.frames(), plain.frames());
      // The bursts' analysis preserves transients with -P1, and as input 2 also with -p1.
      const auto has = [&](const char* o) {
        return std::find(c.options.begin(), c.options.end(), o) != c.options.end();
      };
      const Sound& own = has("-P1") || (!burstsFirst && has("-p1")) ? preserved : plain;
      for (int ch = 0; ch < c.channels; ++ch) {
        EXPECT_LE(std::abs(levelDelay(out.channel(ch), own.channel(0))), kHalfHop)
            << "channel " << ch;
      }
    }
  }
}

}  // namespace
