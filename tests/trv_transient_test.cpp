// Transient preservation end to end: a click train over a steady tone, stretched by trv with and
// without -P. Every figure is measured on the written file against the generated input: where
// the clicks land, how much of their energy runs ahead of them, and the level of the tone
// between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;

constexpr int kRate = 44100;
constexpr double kToneFreq = 440.0;
constexpr double kToneAmp = 0.3;
constexpr double kClickAmp = 0.8;
// The clicks of the input, seconds.
const std::vector<double> kClickTimes{0.40, 0.70, 1.00, 1.30};
constexpr double kInputSeconds = 1.6;

// A steady tone with short clicks on top: each click is a 1 ms burst of alternating samples
// under a decaying envelope, so that nearly all its energy lies far above the tone.
Sound clickTrain() {
  Sound s;
  s.channels = 1;
  s.sampleRate = kRate;
  const auto n = static_cast<std::size_t>(kInputSeconds * kRate);
  s.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.samples[i] = kToneAmp * std::sin(2.0 * trv_test::kPi * kToneFreq * i / kRate);
  }
  for (double t : kClickTimes) {
    const auto at = static_cast<std::size_t>(std::lround(t * kRate));
    for (std::size_t k = 0; k < 44 && at + k < n; ++k) {
      s.samples[at + k] += kClickAmp * ((k % 2) != 0u ? -1.0 : 1.0) * std::exp(-0.15 * k);
    }
  }
  return s;
}

// Third difference: the tone falls by about 72 dB, the clicks keep most of their energy.
std::vector<double> highPass(const std::vector<double>& x) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t i = 3; i < x.size(); ++i) y[i] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
  return y;
}

// Energy of y over [from, from + len) samples (clamped to the signal).
double energy(const std::vector<double>& y, long from, long len) {
  double e = 0.0;
  for (long i = std::max(from, 0L); i < std::min(from + len, static_cast<long>(y.size())); ++i) {
    e += y[i] * y[i];
  }
  return e;
}

double dB(double ratio) {
  return 10.0 * std::log10(std::max(ratio, 1e-300));
}

// Level of the tone in dB relative to the input's, over [from, to) seconds.
double toneLevel(const std::vector<double>& x, double from, double to) {
  const auto a = static_cast<std::size_t>(from * kRate);
  const auto b = static_cast<std::size_t>(to * kRate);
  return 20.0 * std::log10(trv_test::rms(x, a, b) / (kToneAmp / std::sqrt(2.0)));
}

// Amplitude of the tone in dB relative to the input's, by projection on the tone's frequency
// under a Hann window of `len` samples starting at `from`.
double toneAmplitudeDb(const std::vector<double>& x, long from, long len) {
  long double re = 0.0L, im = 0.0L, wsum = 0.0L;
  for (long i = 0; i < len; ++i) {
    const long n = from + i;
    if (n < 0 || n >= static_cast<long>(x.size())) continue;
    const long double w = 0.5L - 0.5L * std::cos(2.0L * trv_test::kPi * (i + 0.5L) / len);
    const long double ph = 2.0L * trv_test::kPi * kToneFreq * n / kRate;
    re += w * x[n] * std::cos(ph);
    im += w * x[n] * std::sin(ph);
    wsum += w;
  }
  const double amp = static_cast<double>(2.0L * std::sqrt(re * re + im * im) / wsum);
  return 20.0 * std::log10(std::max(amp, 1e-12) / kToneAmp);
}

class TrvTransients : public ::testing::Test {
 protected:
  trv_test::TempDirectory dir;

  // Runs trv on `input` with `options` between the analysis and the output file; `err` (when
  // given) receives what the run wrote on standard error.
  Sound stretch(const Sound& input, const std::vector<std::string>& options,
                std::string* err = nullptr) {
    const std::string in = dir.path() + "/in.wav";
    const std::string out = dir.path() + "/out.wav";
    EXPECT_TRUE(trv_test::writeSound(in, input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(out);
    test_support::RunOptions run;
    run.keepOutput = false;
    const test_support::ProgramRun result = test_support::runProgram(TRV_PROGRAM, args, run);
    EXPECT_EQ(result.status, 0) << result.err;
    if (err != nullptr) *err = result.err;
    Sound s;
    EXPECT_TRUE(trv_test::readSound(out, s)) << result.err;
    return s;
  }
};

struct ClickMeasure {
  double peakTime = 0.0;   // seconds, centre of the loudest millisecond
  double preEchoDb = 0.0;  // energy 15..5 ms before the peak against the peak millisecond
  double echoDb = 0.0;     // loudest other millisecond within 60 ms against the peak millisecond
};

// Looks for the click expected at `expected` seconds of `x` in a +-60 ms window.
ClickMeasure measureClick(const std::vector<double>& x, double expected) {
  const std::vector<double> y = highPass(x);
  const long ms = kRate / 1000;
  const long centre = std::lround(expected * kRate);
  long best = centre - 60 * ms;
  double bestE = -1.0;
  for (long s = centre - 60 * ms; s <= centre + 60 * ms; s += ms / 4) {
    const double e = energy(y, s, ms);
    if (e > bestE) {
      bestE = e;
      best = s;
    }
  }
  ClickMeasure m;
  m.peakTime = (best + 0.5 * ms) / kRate;
  m.preEchoDb = dB(energy(y, best - 15 * ms, 10 * ms) / 10.0 / bestE);
  double other = 0.0;
  for (long s = centre - 60 * ms; s <= centre + 60 * ms; s += ms / 4) {
    if (std::abs(s - best) < 4 * ms) continue;
    other = std::max(other, energy(y, s, ms));
  }
  m.echoDb = dB(other / bestE);
  return m;
}

// The loudest high-passed millisecond of `x` as energy, the first and last 0.1 s (where the
// tone itself starts and stops) left out.
double loudestMillisecond(const std::vector<double>& x) {
  const std::vector<double> y = highPass(x);
  const long ms = kRate / 1000;
  double best = 0.0;
  for (long s = kRate / 10; s + ms <= static_cast<long>(y.size()) - kRate / 10; s += ms / 4) {
    best = std::max(best, energy(y, s, ms));
  }
  return best;
}

// The tone of a stretched channel: level between the clicks within 0.2 dB of the input's, and
// its amplitude, measured every 100 samples over 1002-sample windows (clicks included), never
// more than 0.2 dB away from it: never silent, never pumped.
void expectSteadyTone(const std::vector<double>& x, double gainDb, double factor = 2.0) {
  const double edges[] = {0.1, 0.4, 0.7, 1.0, 1.3, 1.55};
  for (int i = 0; i + 1 < 6; ++i) {
    const double a = factor * edges[i] + 0.06;
    const double b = factor * edges[i + 1] - 0.06;
    EXPECT_NEAR(toneLevel(x, a, b), gainDb, 0.2) << a << " .. " << b << " s";
  }
  double lo = 1e9;
  double hi = -1e9;
  for (long s = kRate / 10; s + 1002 < static_cast<long>(x.size()) - kRate / 10; s += 100) {
    const double a = toneAmplitudeDb(x, s, 1002);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  EXPECT_NEAR(lo, gainDb, 0.2);
  EXPECT_NEAR(hi, gainDb, 0.2);
}

// Stretched by 2 with transient preservation, every click lands once, at twice its time, with
// nothing of it running ahead; the tone underneath goes on untouched. Without preservation the
// tone is the same, whatever the clicks become. Unstretched, preservation keeps the clicks where
// they were.
TEST_F(TrvTransients, ClickTrainOverToneStretchedTwice) {
  const Sound mono = clickTrain();
  // Two channels: the click train, and the same at half the level.
  Sound stereo;
  stereo.channels = 2;
  for (double v : mono.samples) {
    stereo.samples.push_back(v);
    stereo.samples.push_back(0.5 * v);
  }
  struct Case {
    const char* name;
    const Sound* input;
    std::vector<std::string> options;
    bool preserved;
    double factor;
  };
  const Case cases[] = {
      {"mono -P1", &mono, {"-P1", "-D2", "-Z"}, true, 2.0},
      {"mono -P2", &mono, {"-P2", "-D2", "-Z"}, true, 2.0},
      {"stereo -P1", &stereo, {"-P1", "-D2", "-Z"}, true, 2.0},
      {"mono without -P", &mono, {"-D2", "-Z"}, false, 2.0},
      {"mono -P1 unstretched", &mono, {"-P1", "-Z"}, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound out = stretch(*c.input, c.options);
    ASSERT_EQ(out.channels, c.input->channels);
    EXPECT_NEAR(static_cast<double>(out.frames()), c.factor * c.input->frames(), 256.0);
    for (int ch = 0; ch < out.channels; ++ch) {
      SCOPED_TRACE(ch);
      const std::vector<double> x = out.channel(ch);
      expectSteadyTone(x, ch == 0 ? 0.0 : 20.0 * std::log10(0.5), c.factor);
      if (!c.preserved) continue;
      for (double t : kClickTimes) {
        SCOPED_TRACE(t);
        const ClickMeasure m = measureClick(x, c.factor * t);
        EXPECT_NEAR(m.peakTime, c.factor * t, 0.001);
        EXPECT_LT(m.preEchoDb, -20.0);
        EXPECT_LT(m.echoDb, -15.0);  // the click appears once
      }
    }
  }
}

// A click in one channel only: the other channel's tone is neither touched nor given a click.
TEST_F(TrvTransients, ClickInOneChannelLeavesTheOtherAlone) {
  const Sound mono = clickTrain();
  Sound stereo;
  stereo.channels = 2;
  for (std::size_t i = 0; i < mono.samples.size(); ++i) {
    stereo.samples.push_back(mono.samples[i]);
    stereo.samples.push_back(kToneAmp *
                             std::sin(2.0 * trv_test::kPi * kToneFreq * i / kRate + 0.5));
  }
  const Sound out = stretch(stereo, {"-P1", "-D2", "-Z"});
  ASSERT_EQ(out.channels, 2);
  const std::vector<double> clicked = out.channel(0);
  const std::vector<double> plain = out.channel(1);
  expectSteadyTone(clicked, 0.0);
  expectSteadyTone(plain, 0.0);
  for (double t : kClickTimes) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(measureClick(clicked, 2.0 * t).peakTime, 2.0 * t, 0.001);
  }
  EXPECT_LT(dB(loudestMillisecond(plain) / loudestMillisecond(clicked)), -40.0);
}

// The amplitude factor of the transient restart (-td_ampfac) raises the clicks alike whether the
// analysis moves the peaks or the synthesis does (-syntr): both take it from the same settings.
TEST_F(TrvTransients, SynthesisSideRestartTakesTheAmplitudeFactor) {
  const Sound input = clickTrain();
  const std::vector<std::string> transpositions[] = {{}, {"-trans", "300"}};
  for (const std::vector<std::string>& transposition : transpositions) {
    SCOPED_TRACE(transposition.empty() ? "untransposed" : "transposed");
    double gainDb[2];  // the clicks' gain from factor 1 to factor 3: analysis side, synthesis side
    for (int side = 0; side < 2; ++side) {
      double loudest[2];
      for (int f = 0; f < 2; ++f) {
        std::vector<std::string> options{"-P1", "-td_ampfac", f == 0 ? "1" : "3"};
        if (side == 1) options.push_back("-syntr");
        options.insert(options.end(), transposition.begin(), transposition.end());
        options.push_back("-Z");
        const Sound out = stretch(input, options);
        ASSERT_EQ(out.frames(), input.frames());
        const std::vector<double> x = out.channel(0);
        for (double v : x) ASSERT_TRUE(std::isfinite(v));
        loudest[f] = loudestMillisecond(x);
        if (transposition.empty()) {
          EXPECT_NEAR(toneLevel(x, 0.1, 0.34), 0.0, 0.2);  // the tone before the first click
        }
      }
      gainDb[side] = dB(loudest[1] / loudest[0]);
    }
    EXPECT_GT(gainDb[0], 4.0);
    EXPECT_NEAR(gainDb[1], gainDb[0], 1.0);
  }
}

// Harmonic transient-detection bands need a positive band-width factor: "-td_harmbd 5,0" builds
// none, "-td_harmbd 5,1.5" builds them, as the verbose report of the analysis says.
TEST_F(TrvTransients, HarmonicBandsFollowTheirWidthFactor) {
  const Sound input = clickTrain();
  const struct {
    const char* setting;
    const char* state;
  } cases[] = {{"5,0", "off"}, {"5,1.5", "on"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string err;
    const Sound out = stretch(input, {"-P1", "-td_harmbd", c.setting, "-v", "-Z"}, &err);
    EXPECT_EQ(out.frames(), input.frames());
    const std::size_t at = err.find("harmonic detection bands");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find(std::string(": ") + c.state), std::string::npos) << line;
  }
}

}  // namespace
