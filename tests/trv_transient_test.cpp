// Transient preservation end to end: a click train over a steady tone, stretched by trv with and
// without -P. Every figure is measured on the written file against the generated input: where
// the clicks land, how much of their energy runs ahead of them, and the level of the tone
// between them. Sounds whose channels have attacks of their own are measured channel by channel
// against the same channel processed alone, and their transient and f0 data against the lone
// channel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using trv_test::interleave;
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

  // Runs trv on `input` (written as <tag>.wav in `format`) with `options` between the analysis
  // and the output file <tag>-out.<extension>, which it returns.
  std::string run(const Sound& input, const std::vector<std::string>& options,
                  const std::string& tag, const std::string& extension = "wav",
                  int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    const std::string in = dir.path() + "/" + tag + ".wav";
    const std::string out = dir.path() + "/" + tag + "-out." + extension;
    EXPECT_TRUE(trv_test::writeSound(in, input, format));
    std::vector<std::string> args{"-S" + in, "-A", "-quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(out);
    test_support::RunOptions opts;
    opts.keepOutput = false;
    const test_support::ProgramRun result = test_support::runProgram(TRV_PROGRAM, args, opts);
    EXPECT_EQ(result.status, 0) << tag << ": " << result.err;
    return out;
  }
  Sound runSound(const Sound& input, const std::vector<std::string>& options,
                 const std::string& tag) {
    Sound s;
    EXPECT_TRUE(trv_test::readSound(run(input, options, tag), s)) << tag;
    return s;
  }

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

// A tone whose harmonics come in one after the other over its first 60 ms (a brass note) holds
// attacks a few frames apart: under a strong stretch each is placed by its own onset, and a
// later one, placed back towards its frame, must still overlap the grains that an earlier one
// moved ahead (the run stopped with "the synthesis windows do not overlap" at -D4). The run
// ends with the whole stretched note, its body at the input's level.
TEST_F(TrvTransients, AttacksFramesApartUnderAStrongStretchKeepTheGrainsOverlapping) {
  Sound brass;
  brass.channels = 1;
  brass.sampleRate = 32000;
  const auto n = static_cast<std::size_t>(1.2 * brass.sampleRate);
  brass.samples.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / brass.sampleRate;
    const double bright = std::min(1.0, t / 0.06);
    double x = 0.0;
    for (int k = 1; 262.0 * k < 16000.0; ++k) {
      x += std::sin(2.0 * trv_test::kPi * 262.0 * k * t) / std::pow(k, 0.8) *
           std::min(1.0, t / (0.01 + 0.002 * k)) * std::pow(bright, k / 6.0);
    }
    brass.samples[i] = 0.3 * x * std::exp(-std::max(0.0, t - 0.9) / 0.05);
  }
  const auto rms = [](const std::vector<double>& x, double from, double to, int rate) {
    double e = 0.0;
    const auto a = static_cast<std::size_t>(from * rate);
    const auto b = std::min(x.size(), static_cast<std::size_t>(to * rate));
    for (std::size_t i = a; i < b; ++i) e += x[i] * x[i];
    return 10.0 *
           std::log10(std::max(e / static_cast<double>(std::max<std::size_t>(1, b - a)), 1e-300));
  };
  const double body = rms(brass.samples, 0.3, 0.8, brass.sampleRate);
  for (const char* mode : {"-P1", "-P2"}) {
    SCOPED_TRACE(mode);
    const Sound out = stretch(brass, {mode, "-D4", "-Z"});
    ASSERT_EQ(out.channels, 1);
    EXPECT_NEAR(static_cast<double>(out.frames()), 4.0 * n, 1024.0);
    const std::vector<double> x = out.channel(0);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_NEAR(rms(x, 4 * 0.3, 4 * 0.8, brass.sampleRate), body, 1.0);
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

// ---- Hits over a held sound, at the start, and read back from frames ----

// The hits of the held-sound rows: a burst of noise with a 3 kHz ping, rising over 0.5 ms,
// at 0.5 (fixed seed), at places that fall each elsewhere on the frame grid.
const std::vector<double> kHeldHitTimes{0.3100, 0.5813, 0.8629, 1.1741, 1.4356};

// A held sound of `seconds` at `rate` with the noise hits added: five partials of 220 Hz at
// 0.15 / k (a tone), or three notes of 196, 247 and 294 Hz of four partials each (a chord); the
// envelope of either beats once a period of their partials' spacing (4.5 ms, 20 ms).
Sound heldSoundWithHits(bool chord, int rate, double seconds) {
  Sound s;
  s.sampleRate = rate;
  const auto n = static_cast<std::size_t>(seconds * rate);
  s.samples.assign(n, 0.0);
  const double weights[] = {1.0, 0.5, 0.3, 0.2};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    if (chord) {
      for (const double f : {196.0, 247.0, 294.0}) {
        for (int k = 1; k <= 4; ++k) {
          v += 0.09 * weights[k - 1] * std::sin(2.0 * trv_test::kPi * f * k * t + 0.9 * k * k + f);
        }
      }
    } else {
      for (int k = 1; k <= 5; ++k) {
        v += 0.15 / k * std::sin(2.0 * trv_test::kPi * 220.0 * k * t + 0.9 * k * k);
      }
    }
    s.samples[i] = v;
  }
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const auto length = static_cast<std::size_t>(0.06 * rate);
  for (const double at : kHeldHitTimes) {
    const auto i0 = static_cast<std::size_t>(std::lround(at * rate));
    for (std::size_t k = 0; k < length && i0 + k < n; ++k) {
      const double t = static_cast<double>(k) / rate;
      s.samples[i0 + k] += 0.5 *
                           (noise(gen) * std::exp(-80.0 * t) +
                            std::sin(2.0 * trv_test::kPi * 3000.0 * t) * std::exp(-60.0 * t)) *
                           std::min(1.0, t / 0.0005);
    }
  }
  return s;
}

// The onset of the hit about `at` seconds of x: the first sample from 40 ms before it on at which
// the third difference (where the held sounds lie far under the hits) reaches a tenth of its
// largest within 40 ms of it.
double hitOnset(const std::vector<double>& x, int rate, double at) {
  const std::vector<double> y = highPass(x);
  const auto from = static_cast<std::size_t>(std::lround((at - 0.04) * rate));
  const auto to = std::min(y.size(), static_cast<std::size_t>(std::lround((at + 0.04) * rate)));
  double top = 0.0;
  for (std::size_t i = from; i < to; ++i) top = std::max(top, std::fabs(y[i]));
  std::size_t i = from;
  while (i < to && std::fabs(y[i]) < 0.1 * top) ++i;
  return static_cast<double>(i) / rate;
}

// Hits over a held sound whose envelope beats over the periods of its partials (a tone of five
// partials, a chord; 24 to 96 kHz), at places all over the frame grid, stretched with -P1 and
// -P2 from -D2 to -D8: each hit starts within 3 ms before and 5 ms after where the time map puts
// the input's, and no more sound runs ahead of it than the held sound holds (the energy 3 to
// 20 ms before the mapped onset at most 5 dB over the input's before its own). A rise of the held
// sound's envelope taken for the attack placed such hits up to 19 ms early, at full level where
// the held sound alone should be (up to 10 dB over it).
TEST_F(TrvTransients, HitsOverAHeldSoundStartOnTheTimeMap) {
  struct Case {
    bool chord;
    int rate;
    std::vector<std::string> options;
    double stretch;
  };
  const Case cases[] = {
      {false, 44100, {"-P1", "-D2"}, 2.0}, {false, 44100, {"-P1", "-D8"}, 8.0},
      {false, 96000, {"-P2", "-D5"}, 5.0}, {true, 48000, {"-P1", "-D4"}, 4.0},
      {true, 48000, {"-P2", "-D5"}, 5.0},  {true, 24000, {"-P1", "-D3"}, 3.0},
  };
  int row = 0;
  for (const Case& c : cases) {
    std::string name = c.chord ? "chord" : "tone";
    for (const std::string& o : c.options) name += " " + o;
    SCOPED_TRACE(name + " at " + std::to_string(c.rate) + " Hz");
    const Sound in = heldSoundWithHits(c.chord, c.rate, 1.75);
    std::vector<std::string> options = c.options;
    options.push_back("-Z");
    const Sound out = runSound(in, options, "held" + std::to_string(row++));
    ASSERT_EQ(out.channels, 1);
    const std::vector<double> x = in.channel(0);
    const std::vector<double> y = out.channel(0);
    for (const double at : kHeldHitTimes) {
      SCOPED_TRACE(at);
      const double onset = hitOnset(x, c.rate, at);
      const double mapped = c.stretch * onset;
      const double placed = hitOnset(y, c.rate, mapped);
      EXPECT_GE(placed - mapped, -0.003);
      EXPECT_LE(placed - mapped, 0.005);
      const auto before = [&](const std::vector<double>& v, double t) {
        return energy(v, std::lround((t - 0.020) * c.rate), std::lround(0.017 * c.rate));
      };
      EXPECT_LT(dB(before(y, mapped) / before(x, onset)), 5.0);
    }
  }
}

// A chord of three pure tones (16-bit, 44.1 and 48 kHz), whose envelope swells and falls back
// over tens of milliseconds as its partials beat, and which the detection takes for attacks here
// and there under -P1 -D2: the frames written with -OS7 read no such attack's onset (the fifth
// value of a frame's transient summary) more than 5 ms before its peak (the second). Read from
// the first swell the window held, falling back before the one the attack was found in, the
// onset lay 7 to 8 ms before the peak, and the grain was moved by as much.
TEST_F(TrvTransients, SwellsOfABeatingChordAreNotReadFromAnEarlierSwell) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    Sound chord;
    chord.sampleRate = rate;
    const auto n = static_cast<std::size_t>(1.2 * rate);
    chord.samples.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      for (const double f : {261.6, 329.6, 392.0}) {
        chord.samples[i] += 0.15 * std::sin(2.0 * trv_test::kPi * f * t);
      }
    }
    const std::string data = run(chord, {"-P1", "-D2", "-OS7"}, "chord" + std::to_string(rate),
                                 "sdif", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<test_support::SdifFrame> frames;
    ASSERT_TRUE(test_support::readSdif(data, frames));
    int attacks = 0;
    for (const test_support::SdifFrame& f : frames) {
      for (const test_support::SdifMatrix& m : f.matrices) {
        // The cut start is an attack of its own, out of silence.
        if (m.signature != "XG77" || m.values.size() < 5 || f.time < 0.05) continue;
        ++attacks;
        EXPECT_LE(m.values[1] - m.values[4], 0.005) << "attack at " << f.time << " s";
      }
    }
    EXPECT_GT(attacks, 0);
  }
}

// Hits at full scale over a held sound (the noise hits of the rows above, clipped at full scale
// as a recording takes them), stretched 3 to 8 times under -P1 and -P2 at 22.05 to 48 kHz: no
// sample of the stretched sound goes more than 1 dB over the input's largest, and each hit keeps
// the level the plain stretch gives it over its first 30 ms (within 1 dB). The grains after an
// attack go on from the phases of the attack's frame; where those met in phase over the hit's
// first window, its stretched sound rose up to 2.6 dB over full scale (1.23 to 1.35).
TEST_F(TrvTransients, HitsAtFullScaleOverAHeldSoundKeepTheirLevel) {
  struct Case {
    bool chord;
    int rate;
    std::string preserve;
    std::string stretch;
    double factor;
  };
  const Case cases[] = {
      {false, 44100, "-P1", "-D6", 6.0},
      {true, 48000, "-P1", "-D3", 3.0},
      {false, 22050, "-P2", "-D5", 5.0},
      {true, 44100, "-P2", "-D8", 8.0},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chord ? "chord " : "tone ") + c.preserve + " " + c.stretch + " at " +
                 std::to_string(c.rate) + " Hz");
    Sound in = heldSoundWithHits(c.chord, c.rate, 1.75);
    double largest = 0.0;
    for (double& v : in.samples) {
      v = std::clamp(v, -1.0, 1.0);
      largest = std::max(largest, std::fabs(v));
    }
    ASSERT_EQ(largest, 1.0);
    const std::string tag = "full" + std::to_string(row++);
    const std::vector<double> y = runSound(in, {c.preserve, c.stretch, "-Z"}, tag).channel(0);
    const std::vector<double> plain = runSound(in, {c.stretch, "-Z"}, tag + "plain").channel(0);
    double top = 0.0;
    for (const double v : y) top = std::max(top, std::fabs(v));
    EXPECT_LT(20.0 * std::log10(top / largest), 1.0);
    const std::vector<double> x = in.channel(0);
    for (const double at : kHeldHitTimes) {
      SCOPED_TRACE(at);
      const long from = std::lround(c.factor * hitOnset(x, c.rate, at) * c.rate);
      const long span = std::lround(0.030 * c.factor * c.rate);
      EXPECT_NEAR(dB(energy(y, from, span) / energy(plain, from, span)), 0.0, 1.0);
    }
  }
}

// A hit at a file's first sample (noise cut on its onset: decaying over 15 ms from its first
// sample, or rising over 2 ms and decaying over 40 ms as a brush stroke does) keeps its start
// under -P1 as the plain stretch does: none of its first three 4 ms blocks more than 4 dB under
// the plain run's, at -D2 to -D8 and 22.05 to 48 kHz. Placed where it reached a tenth of its
// level, a rising stroke's grain held its rise unstretched and the time map's stretch of it
// before it held the silence before the sound (-11.7 dB at 32 kHz under -D6); where its peak lay
// further in than its grain could be moved, it began a window late (-18.6 dB at 44.1 kHz, -D8).
TEST_F(TrvTransients, AHitAtTheFirstSampleKeepsItsStart) {
  struct Case {
    int rate;
    double rise;   // seconds
    double decay;  // seconds
    std::vector<std::string> stretches;
  };
  const Case cases[] = {
      {44100, 0.0, 0.015, {"-D2", "-D4", "-D8"}},  {32000, 0.0, 0.015, {"-D2", "-D4", "-D8"}},
      {32000, 0.002, 0.04, {"-D3", "-D6", "-D8"}}, {44100, 0.002, 0.04, {"-D8"}},
      {48000, 0.002, 0.04, {"-D4", "-D8"}},        {22050, 0.0, 0.04, {"-D8"}},
  };
  int row = 0;
  for (const Case& c : cases) {
    Sound cut;
    cut.sampleRate = c.rate;
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (int i = 0; i < c.rate * 3 / 10; ++i) {
      const double t = static_cast<double>(i) / c.rate;
      const double rise = c.rise > 0.0 ? std::min(1.0, t / c.rise) : 1.0;
      cut.samples.push_back(noise(gen) * rise * std::exp(-t / c.decay));
    }
    const std::string tag = "cut" + std::to_string(row++);
    for (const std::string& stretch : c.stretches) {
      SCOPED_TRACE(std::to_string(c.rate) + " Hz, rise " + std::to_string(c.rise) + " s, " +
                   stretch);
      const std::vector<double> kept =
          runSound(cut, {"-P1", stretch, "-Z"}, tag + "kept").channel(0);
      const std::vector<double> plain = runSound(cut, {stretch, "-Z"}, tag + "plain").channel(0);
      const long block = std::lround(0.004 * c.rate);
      for (long b = 0; b < 3; ++b) {
        EXPECT_GT(dB(energy(kept, b * block, block) / energy(plain, b * block, block)), -4.0)
            << "block " << b;
      }
    }
  }
}

// A click over a held tone within the last window of the sound is played once under -P1 and -P2,
// then the tone goes on: the run less the same run on the tone alone holds the click within 2 ms
// of where the time map puts it and nothing from 3 ms after it on. Read anew from each frame past
// the end of the sound, the click came back every synthesis step less the analysis step (2.5 to
// 5.8 ms apart in these rows), up to 0.23 over the tone of 0.3.
TEST_F(TrvTransients, AClickNearTheEndOfAHeldToneIsPlayedOnce) {
  struct Case {
    int rate;
    double before;  // seconds from the click to the end of the sound
    const char* mode;
    const char* stretch;
  };
  const Case cases[] = {
      {44100, 0.003, "-P1", "-D8"}, {44100, 0.006, "-P1", "-D4"}, {44100, 0.010, "-P2", "-D5"},
      {22050, 0.003, "-P1", "-D6"}, {22050, 0.006, "-P2", "-D8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.before) +
                 " s before the end, " + c.mode + " " + c.stretch);
    Sound tone;
    tone.sampleRate = c.rate;
    const int n = c.rate * 2 / 5;
    for (int i = 0; i < n; ++i) {
      tone.samples.push_back(kToneAmp * std::sin(2.0 * trv_test::kPi * kToneFreq * i / c.rate));
    }
    Sound click = tone;
    const long at = n - std::lround(c.before * c.rate);
    click.samples[at] += 0.6;
    click.samples[at + 1] -= 0.3;
    const std::vector<std::string> options{c.mode, c.stretch, "-Z"};
    const std::vector<double> held = runSound(tone, options, "tone").channel(0);
    const std::vector<double> x = runSound(click, options, "click").channel(0);
    ASSERT_EQ(x.size(), held.size());
    const double factor = std::stod(std::string(c.stretch + 2));
    const long placed = std::lround(factor * at);
    const long ms = c.rate / 1000;
    ASSERT_LT(placed + 3 * ms, static_cast<long>(x.size()));
    double attack = 0.0;
    for (long i = placed - 2 * ms; i < placed + 2 * ms; ++i) {
      attack = std::max(attack, std::fabs(x[i] - held[i]));
    }
    double after = 0.0;
    for (long i = placed + 3 * ms; i < static_cast<long>(x.size()); ++i) {
      after = std::max(after, std::fabs(x[i] - held[i]));
    }
    EXPECT_GT(attack, 0.15);
    EXPECT_LT(after, 0.06);
  }
}

// Analysis frames written under -P1 (-OS7) and read back with -isdata S resynthesise as the
// direct run does: a triangle note cut at its start and two later attacks, every 20 ms within
// 0.1 dB of the direct run and their difference 40 dB under it, stretched or not (read back, the
// attacks kept the amplitude restart of the analysis and came up to 3 dB louder, 30 dB apart from
// the direct run).
TEST_F(TrvTransients, FramesWrittenUnderTransientPreservationReadBackAsTheDirectRun) {
  Sound notes;
  notes.sampleRate = kRate;
  const auto n = static_cast<std::size_t>(1.3 * kRate);
  notes.samples.assign(n, 0.0);
  const double starts[][2] = {{0.0, 220.0}, {0.45, 330.0}, {0.9, 262.0}};
  for (const auto& note : starts) {
    for (auto i = static_cast<std::size_t>(note[0] * kRate); i < n; ++i) {
      const double t = static_cast<double>(i) / kRate - note[0];
      double v = 0.0;
      for (int k = 0; k < 6; ++k) {
        v += ((k % 2) != 0 ? -1.0 : 1.0) *
             std::sin(2.0 * trv_test::kPi * note[1] * (2 * k + 1) * t) /
             ((2 * k + 1) * (2 * k + 1));
      }
      notes.samples[i] += 0.4 * v * std::exp(-3.0 * t) * std::min(1.0, t / 0.001);
    }
  }
  const std::string in = dir.path() + "/notes.wav";
  ASSERT_TRUE(trv_test::writeSound(in, notes, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const auto trv = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "-quiet");
    test_support::RunOptions opts;
    opts.keepOutput = false;
    const test_support::ProgramRun r = test_support::runProgram(TRV_PROGRAM, args, opts);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{"-P1"}, {"-P1", "-D2"}, {"-P2", "-D3"}}) {
    std::string name;
    for (const std::string& o : line) name += o + " ";
    SCOPED_TRACE(name);
    const std::string frames = dir.path() + "/notes.sdif";
    const std::string direct = dir.path() + "/direct.wav";
    const std::string back = dir.path() + "/back.wav";
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), line.begin(), line.end());
    args.push_back("-OS7");
    args.push_back(frames);
    trv(args);
    args = {"-S" + in, "-A"};
    args.insert(args.end(), line.begin(), line.end());
    args.push_back("-Z");
    args.push_back(direct);
    trv(args);
    args = {"-isdata", "S", "-S" + frames};
    args.insert(args.end(), line.begin(), line.end());
    args.push_back("-Z");
    args.push_back(back);
    trv(args);
    Sound a;
    Sound b;
    ASSERT_TRUE(trv_test::readSound(direct, a));
    ASSERT_TRUE(trv_test::readSound(back, b));
    ASSERT_EQ(a.samples.size(), b.samples.size());
    const std::vector<double> x = a.channel(0);
    const std::vector<double> y = b.channel(0);
    const long block = kRate / 50;
    for (long s = 0; s + block <= static_cast<long>(x.size()); s += block) {
      const double ex = energy(x, s, block);
      if (ex < 1e-6 * block) continue;
      EXPECT_NEAR(dB(energy(y, s, block) / ex), 0.0, 0.1) << "20 ms from " << s;
    }
    double apart = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) apart += (x[i] - y[i]) * (x[i] - y[i]);
    EXPECT_LT(dB(apart / energy(x, 0, static_cast<long>(x.size()))), -40.0);
  }
}

// ---- Channels with attacks of their own ----

// One channel of a generated sound: its samples at `rate` for `seconds`, and the time of its
// first attack (negative: the channel has none, or sounds from the start).
struct Part {
  std::function<std::vector<double>(int rate, double seconds)> samples;
  double onset = -1.0;
};

// Plucked notes: six harmonics of f0 under an exponential decay, each starting out of the
// sound before it (silence before the first).
Part plucks(double f0, std::vector<double> onsets, double amp = 0.5) {
  return {[=](int rate, double seconds) {
            std::vector<double> x(static_cast<std::size_t>(seconds * rate), 0.0);
            for (double t0 : onsets) {
              for (std::size_t n = static_cast<std::size_t>(std::lround(t0 * rate)); n < x.size();
                   ++n) {
                const double t = static_cast<double>(n) / rate - t0;
                double v = 0.0;
                for (int h = 1; h <= 6 && h * f0 < rate / 2.2; ++h) {
                  v += std::sin(2.0 * trv_test::kPi * h * f0 * t) / h;
                }
                x[n] += amp * 0.62 * v * std::exp(-6.0 * t) * std::min(1.0, t * rate / 8.0);
              }
            }
            return x;
          },
          onsets.front()};
}

Part silence() {
  return {[](int rate, double seconds) {
    return std::vector<double>(static_cast<std::size_t>(seconds * rate), 0.0);
  }};
}

// A sawtooth of 220 Hz at 0.3 from `onset` on, silent before.
Part sawtoothFrom(double onset) {
  return {[=](int rate, double seconds) {
            std::vector<double> x(static_cast<std::size_t>(seconds * rate), 0.0);
            for (std::size_t n = 0; n < x.size(); ++n) {
              const double t = static_cast<double>(n) / rate - onset;
              if (t >= 0.0) x[n] = 0.3 * (2.0 * std::fmod(220.0 * t, 1.0) - 1.0);
            }
            return x;
          },
          onset};
}

// Gaussian noise of 0.1 rms (fixed seed), from the start.
Part noise() {
  return {[](int rate, double seconds) {
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0.0, 0.1);
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    for (double& v : x) v = d(gen);
    return x;
  }};
}

// A sine of 330 Hz at 0.3 on an offset of 0.2, from the start.
Part sineOnDc() {
  return {[](int rate, double seconds) {
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n) {
      x[n] = 0.2 + 0.3 * std::sin(2.0 * trv_test::kPi * 330.0 * static_cast<double>(n) / rate);
    }
    return x;
  }};
}

// Another instrument's hit at `at` over steady noise: a 2 ms burst of noise (fixed seed) over
// gaussian noise of 0.02 rms, the burst unlike any pluck.
Part tickOverNoise(double at) {
  return {[=](int rate, double seconds) {
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0.0, 0.02);
    for (double& v : x) v = d(gen);
    std::mt19937 burst(12);
    std::normal_distribution<double> b(0.0, 1.0);
    const auto s0 = static_cast<std::size_t>(std::lround(at * rate));
    for (std::size_t n = s0; n < x.size() && n < s0 + static_cast<std::size_t>(0.002 * rate); ++n) {
      x[n] += 0.25 * b(burst) * std::exp(-static_cast<double>(n - s0) / (0.0005 * rate));
    }
    return x;
  }};
}

// A marimba note of 523.25 Hz from `at` on: its fundamental and the partial at 3.93 times it,
// each decaying at its own rate.
Part marimba(double at) {
  return {[=](int rate, double seconds) {
            std::vector<double> x(static_cast<std::size_t>(seconds * rate), 0.0);
            for (auto n = static_cast<std::size_t>(std::lround(at * rate)); n < x.size(); ++n) {
              const double t = static_cast<double>(n) / rate - at;
              const double w = 2.0 * trv_test::kPi * 523.25 * t;
              x[n] = 0.5 *
                     (std::sin(w) * std::exp(-8.0 * t) +
                      0.3 * std::sin(3.93 * w) * std::exp(-30.0 * t)) *
                     std::min(1.0, t * rate / 10.0);
            }
            return x;
          },
          at};
}

double energyOf(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) e += x[i] * x[i];
  return e;
}

double peakOf(const std::vector<double>& x) {
  double p = 0.0;
  for (double v : x) p = std::max(p, std::fabs(v));
  return p;
}

// Each channel of a multichannel sound with -P1 or -P2 sounds as that channel processed alone,
// whatever the other channels hold (attacks of their own 30 ms or more away, another
// instrument's hit or note within a few milliseconds, a copy 4 ms later, silence, noise, a
// steady tone): the same samples (their rms distance to the lone run, relative to it), peaks
// no higher, no more energy before its attack than alone (and little at all: 3 ms before the
// stretched attack); at any rate, stretch and transposition. With -icps the channels' phases are
// coupled as documented, but no channel gets a higher peak or more sound before its attack than
// alone.
TEST_F(TrvTransients, ChannelsWithAttacksOfTheirOwnSoundAsAlone) {
  struct Case {
    const char* name;
    int rate;
    double seconds;
    std::vector<Part> parts;
    std::vector<std::string> options;
    double factor;          // the stretch
    bool coupled;           // -icps
    bool sanitized = true;  // run in a sanitizer build (the others repeat its code)
  };
  // Plucked patterns of their own, 40 ms or more apart across the channels.
  const std::vector<Part> patterns = {plucks(220.0, {0.01, 0.7, 1.3}),
                                      plucks(330.0, {0.05, 0.45, 0.85, 1.25, 1.65}),
                                      plucks(165.0, {0.2, 0.9}), plucks(495.0, {0.3, 0.6, 1.5})};
  const Case cases[] = {
      {"stereo at 8 kHz, attacks 30 ms apart, -P1 -D2",
       8000,
       1.0,
       {plucks(200.0, {0.3}), plucks(300.0, {0.33})},
       {"-P1", "-D2", "-Z"},
       2.0,
       false},
      {"stereo at 96 kHz, attacks 30 ms apart, -P1 -D2 -M0.1s",
       96000,
       0.6,
       {plucks(200.0, {0.2}), plucks(300.0, {0.23})},
       {"-P1", "-D2", "-M0.1s", "-Z"},
       2.0,
       false},
      {"stereo beside a silent channel, -P1 unstretched",
       44100,
       1.0,
       {silence(), plucks(330.0, {0.2, 0.6})},
       {"-P1", "-Z"},
       1.0,
       false},
      {"four channels: sawtooth from 0.2 s, silence, noise, a sine on DC, -P1 -D2",
       44100,
       1.0,
       {sawtoothFrom(0.2), silence(), noise(), sineOnDc()},
       {"-P1", "-D2", "-Z"},
       2.0,
       false},
      {"stereo of its own patterns, -P2 -D1.5 and a transposition",
       44100,
       2.0,
       {patterns[0], patterns[1]},
       {"-P2", "-D1.5", "-trans", "300", "-Z"},
       1.5,
       false},
      {"four channels of their own patterns, -P1 -D2",
       44100,
       2.0,
       patterns,
       {"-P1", "-D2", "-Z"},
       2.0,
       false},
      {"a pluck and another instrument's tick over noise 2 ms after it, -P1 -D2",
       44100,
       0.7,
       {plucks(220.0, {0.3}), tickOverNoise(0.302)},
       {"-P1", "-D2", "-Z"},
       2.0,
       false},
      {"a pluck and a marimba note 0.5 ms after it, -P1 -D2",
       44100,
       0.7,
       {plucks(220.0, {0.3}), marimba(0.3005)},
       {"-P1", "-D2", "-Z"},
       2.0,
       false,
       false},
      {"a high pluck and its copy 4 ms later, -P1 -D2: no hit heard within 3 ms",
       44100,
       0.7,
       {plucks(880.0, {0.3}), plucks(880.0, {0.304}, 0.4)},
       {"-P1", "-D2", "-Z"},
       2.0,
       false},
      {"a pluck and its copy 3.2 ms later at 32 kHz, -P1 -D1.5: beyond 3 ms, at any stretch",
       32000,
       0.7,
       {plucks(220.0, {0.3}), plucks(220.0, {0.3032}, 0.4)},
       {"-P1", "-D1.5", "-Z"},
       1.5,
       false,
       false},
      {"stereo beside a silent channel, -P1 -icps",
       44100,
       1.0,
       {silence(), plucks(330.0, {0.2, 0.6})},
       {"-P1", "-icps", "-Z"},
       1.0,
       true},
      {"four channels of their own patterns, -P2 -icps -D1.5",
       44100,
       2.0,
       patterns,
       {"-P2", "-icps", "-D1.5", "-Z"},
       1.5,
       true},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kSanitized && !c.sanitized) continue;
    const std::string tag = "row" + std::to_string(row++);
    std::vector<std::vector<double>> channels;
    for (const Part& p : c.parts) channels.push_back(p.samples(c.rate, c.seconds));
    const Sound together = runSound(interleave(channels, c.rate), c.options, tag);
    ASSERT_EQ(together.channels, static_cast<int>(channels.size()));
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch + 1));
      const Sound alone =
          runSound(interleave({channels[ch]}, c.rate), c.options, tag + "-" + std::to_string(ch));
      const std::vector<double> x = together.channel(static_cast<int>(ch));
      const std::vector<double> y = alone.channel(0);
      ASSERT_EQ(x.size(), y.size());
      double distance = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) distance += (x[i] - y[i]) * (x[i] - y[i]);
      const double level = energyOf(y, 0, y.size());
      if (!c.coupled) {
        EXPECT_LE(std::sqrt(distance / std::max(level, 1e-30)), 1e-6);
      }
      EXPECT_LE(peakOf(x), (c.coupled ? 1.01 : 1.0 + 1e-6) * peakOf(y) + 1e-9);
      const double onset = c.parts[ch].onset;
      if (onset <= 0.0) continue;
      // The energy ahead of the stretched attack, as a share of the channel's.
      const auto before = static_cast<std::size_t>((c.factor * onset - 0.003) * c.rate);
      const double ahead = energyOf(x, 0, before) / energyOf(x, 0, x.size());
      const double aheadAlone = energyOf(y, 0, before) / level;
      EXPECT_LE(ahead, (c.coupled ? 1.1 : 1.0 + 1e-6) * aheadAlone + 1e-9);
      EXPECT_LT(ahead, 2e-3);
    }
  }
}

// The first sample of x above a fifth of its peak (the size of x if none is).
std::size_t onsetIndex(const std::vector<double>& x) {
  const double threshold = 0.2 * peakOf(x);
  std::size_t i = 0;
  while (i < x.size() && std::fabs(x[i]) < threshold) ++i;
  return i;
}

// The delay of channel c of `s` after channel 0, seconds: the lag, from -1 ms to `longest`,
// at which c best matches channel 0 from 3 ms before to 10 ms after channel 0's first sample
// above a fifth of its peak (normalised correlation).
double delayAfterFirst(const Sound& s, int c, double longest) {
  const std::vector<double> x = s.channel(0);
  const std::vector<double> y = s.channel(c);
  const auto on = static_cast<long>(onsetIndex(x));
  const long from = on - 3 * s.sampleRate / 1000;
  const long to = on + 10 * s.sampleRate / 1000;
  double best = -2.0;
  long lag = 0;
  for (long l = -s.sampleRate / 1000; l <= std::lround(longest * s.sampleRate); ++l) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (long n = std::max(from, -l);
         n < to && n < static_cast<long>(x.size()) && n + l < static_cast<long>(y.size()); ++n) {
      xy += x[n] * y[n + l];
      xx += x[n] * x[n];
      yy += y[n + l] * y[n + l];
    }
    const double r = xy / std::sqrt(xx * yy + 1e-300);
    if (r > best) {
      best = r;
      lag = l;
    }
  }
  return static_cast<double>(lag) / s.sampleRate;
}

// A hit heard in several channels within 3 ms (a spaced pair of microphones, or a chain of them)
// keeps its delays between the channels under a stretch, wherever the frames of the analysis part
// it: at every rate, window and stretch, with -P1 and -P2, however many frames the analysis hop
// leaves between the copies, up to 3 ms itself. Decided channel by channel (-td_nosync) the second
// channel's attack may fall a frame later and the delay grows. The first row measures the delay
// between the channels' onsets (their first sample above a fifth of the channel's peak), the others
// by correlation.
TEST_F(TrvTransients, AHitInBothChannelsKeepsItsDelayBetweenThem) {
  struct Case {
    const char* what;
    int rate;
    std::vector<double> delays;  // of each channel after the first, seconds
    std::vector<std::string> options;
    double stretch;
    std::vector<double> starts;  // the hit's times in the first channel, within one hop
    bool sanitized = true;       // run in a sanitizer build (the others repeat its code)
  };
  const Case cases[] = {
      {"1 ms, -P1 -D2", 44100, {0.0, 0.001}, {"-P1", "-D2"}, 2.0, {0.300, 0.3008, 0.3015, 0.3023}},
      {"2 ms, -P1 -D3", 44100, {0.0, 0.002}, {"-P1", "-D3"}, 3.0, {0.300, 0.3015}},
      {"3 ms at 22.05 kHz, -P2 -D3 -M512",
       22050,
       {0.0, 0.003},
       {"-P2", "-D3", "-M512"},
       3.0,
       {0.300, 0.3007},
       false},
      {"3 ms at 32 kHz, -P1 -D3", 32000, {0.0, 0.003}, {"-P1", "-D3"}, 3.0, {0.300, 0.3037}, false},
      {"2 ms at 96 kHz, -P1 -D1.5 -M4096",
       96000,
       {0.0, 0.002},
       {"-P1", "-D1.5", "-M4096"},
       1.5,
       {0.300667},
       false},
      {"a chain of four channels 2 ms apart, -P1 -D3",
       44100,
       {0.0, 0.002, 0.004, 0.006},
       {"-P1", "-D3"},
       3.0,
       {0.300}},
  };
  // Output time of the first sample of channel c above a fifth of the channel's peak.
  const auto onsetOf = [](const Sound& s, int c) {
    return static_cast<double>(onsetIndex(s.channel(c))) / s.sampleRate;
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kSanitized && !c.sanitized) {
      ++row;
      continue;
    }
    int grown = 0;
    for (const double t0 : c.starts) {
      SCOPED_TRACE(t0);
      std::vector<std::vector<double>> channels;
      for (std::size_t ch = 0; ch < c.delays.size(); ++ch) {
        channels.push_back(
            plucks(220.0, {t0 + c.delays[ch]}, ch == 0 ? 0.5 : 0.4).samples(c.rate, 0.6));
      }
      const Sound in = interleave(channels, c.rate);
      std::vector<std::string> options = c.options;
      options.push_back("-Z");
      const Sound together = runSound(in, options, "hit" + std::to_string(row));
      ASSERT_EQ(together.channels, in.channels);
      for (int ch = 1; ch < in.channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        const double delay = onsetOf(in, ch) - onsetOf(in, 0);
        ASSERT_NEAR(delay, c.delays[static_cast<std::size_t>(ch)], 1e-4);
        if (row == 0) {
          EXPECT_NEAR(onsetOf(together, ch) - onsetOf(together, 0), delay, 2.5e-4);
        } else {
          EXPECT_NEAR(delayAfterFirst(together, ch, c.stretch * delay + 0.0015), delay, 3e-4);
        }
      }
      if (row != 0) continue;
      options.insert(options.begin(), "-td_nosync");
      const Sound apart = runSound(in, options, "hitapart");
      if (onsetOf(apart, 1) - onsetOf(apart, 0) > onsetOf(in, 1) - onsetOf(in, 0) + 1e-3) ++grown;
    }
    if (row++ == 0) {
      EXPECT_GT(grown, 0);  // the frame boundary does part the hit at some of these times
    }
  }
}

// The frames of a data file run forward in time, and every transient ends no earlier than it
// begins (its end marker carries the id of its begin marker).
void expectForwardInTime(const std::vector<test_support::SdifFrame>& frames) {
  std::vector<std::pair<double, double>> begins;  // id, time
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const test_support::SdifFrame& f = frames[i];
    if (i > 0) {
      EXPECT_GE(f.time, frames[i - 1].time) << "frame " << i;
    }
    for (const test_support::SdifMatrix& m : f.matrices) {
      if (m.signature == "1BEG") begins.emplace_back(m.values[0], f.time);
      if (m.signature != "1END") continue;
      const auto begin = std::find_if(begins.begin(), begins.end(),
                                      [&](const auto& b) { return b.first == m.values[0]; });
      ASSERT_NE(begin, begins.end()) << "an end without its begin, frame " << i;
      EXPECT_GE(f.time, begin->second) << "frame " << i;
    }
  }
}

// The transient markers (-OT) and the f0 of transient-led analysis (-Af0p) of each channel are
// those of the channel analysed alone: the same times and values on the channel's stream, a
// begin and an end marker per transient, and marker numbers that count the channel's own
// transients (the k-th of channel c out of C is numbered c + k C, unique in the file).
TEST_F(TrvTransients, ChannelDataHoldTheChannelsOwnTransientsAndF0) {
  constexpr int kRate = 44100;
  const std::vector<std::vector<double>> channels = {plucks(440.0, {0.3}).samples(kRate, 1.6),
                                                     plucks(660.0, {1.1}).samples(kRate, 1.6),
                                                     silence().samples(kRate, 1.6)};
  struct Data {
    const char* what;
    std::vector<std::string> options;
    const char* frame;
  };
  const Data kinds[] = {{"-OT", {"-P1", "-OT"}, "1MRK"},
                        {"-Af0p", {"-Af0p", "d0.3,fm100,fM1500"}, "1FQ0"}};
  for (const Data& d : kinds) {
    SCOPED_TRACE(d.what);
    std::vector<test_support::SdifFrame> all;
    ASSERT_TRUE(test_support::readSdif(
        run(interleave(channels, kRate), d.options, std::string("data") + d.frame, "sdif"), all));
    expectForwardInTime(all);
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch + 1));
      std::vector<test_support::SdifFrame> alone;
      ASSERT_TRUE(
          test_support::readSdif(run(interleave({channels[ch]}, kRate), d.options,
                                     std::string("data") + d.frame + std::to_string(ch), "sdif"),
                                 alone));
      std::vector<const test_support::SdifFrame*> mine;
      for (const auto& f : all) {
        if (f.signature == d.frame && f.stream == ch) mine.push_back(&f);
      }
      std::size_t own = 0;
      for (const auto& f : alone) own += f.signature == d.frame;
      ASSERT_EQ(mine.size(), own);
      if (ch < 2) {
        EXPECT_GT(own, 0u);
      }
      std::size_t i = 0;
      for (const auto& f : alone) {
        if (f.signature != d.frame) continue;
        const test_support::SdifFrame& m = *mine[i++];
        EXPECT_EQ(m.time, f.time);
        ASSERT_EQ(m.matrices.size(), f.matrices.size());
        for (std::size_t k = 0; k < f.matrices.size(); ++k) {
          const test_support::SdifMatrix& a = m.matrices[k];
          const test_support::SdifMatrix& b = f.matrices[k];
          ASSERT_EQ(a.signature, b.signature);
          ASSERT_EQ(a.values.size(), b.values.size());
          if (a.signature == "1BEG" || a.signature == "1END") {
            // Alone the k-th marker is k; beside two other channels it is ch + 3 k.
            EXPECT_EQ(a.values[0], ch + 3.0 * b.values[0]);
            continue;
          }
          for (std::size_t v = 0; v < a.values.size(); ++v) EXPECT_EQ(a.values[v], b.values[v]);
        }
      }
    }
  }
}

// The transient data of sounds without an attack hold none: a steady sine from its first sample
// on has at most the one transient of its start, and notes that decay into the quantisation
// noise of 16 bits have their own attacks and that of the noise's start. Data of several channels
// whose notes begin within milliseconds of each other run forward in time through the whole file,
// every end after its begin, as readers of the format (epochscan -I) require.
TEST_F(TrvTransients, TransientDataOfSteadyAndCloseSoundsRunForwardInTime) {
  constexpr int kRate = 44100;
  Sound sine;
  sine.sampleRate = kRate;
  for (int n = 0; n < kRate / 2; ++n) {
    sine.samples.push_back(0.5 * std::sin(2.0 * trv_test::kPi * 220.0 * n / kRate));
  }
  // Two low plucked notes at 16 bits, dithered: the notes decay into the quantisation noise.
  std::vector<double> low = plucks(110.0, {0.1, 0.6}).samples(kRate, 1.2);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> lsb(-0.5 / 32768.0, 0.5 / 32768.0);
  for (double& v : low) v += lsb(gen) + lsb(gen);
  Sound notes16;
  notes16.sampleRate = kRate;
  notes16.samples = low;
  const Sound close = interleave({plucks(220.0, {0.3, 0.8}).samples(kRate, 1.2),
                                  plucks(330.0, {0.301, 0.805}).samples(kRate, 1.2),
                                  plucks(165.0, {0.2985, 0.79}).samples(kRate, 1.2),
                                  plucks(495.0, {0.3012, 0.81}).samples(kRate, 1.2)},
                                 kRate);
  struct Case {
    const char* what;
    const Sound* input;
    std::vector<std::string> options;
    const char* frame;
    int most;  // frames of that signature at most
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  };
  const Case cases[] = {
      {"-OT on a steady sine", &sine, {"-P1", "-OT"}, "1MRK", 2},
      {"-OTE on a steady sine", &sine, {"-P1", "-OTE"}, "1MRK", 2},
      // The notes and the start of the noise.
      {"-OT on two dithered 16-bit notes",
       &notes16,
       {"-P1", "-OT"},
       "1MRK",
       6,
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"-OT on four channels of close notes", &close, {"-P1", "-OT"}, "1MRK", 16},
      {"-Af0p on four channels of close notes", &close, {"-Af0p", "d0.3,fm100,fM1500"}, "1FQ0", 8},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test_support::SdifFrame> frames;
    ASSERT_TRUE(test_support::readSdif(
        run(*c.input, c.options, "forward" + std::to_string(row++), "sdif", c.format), frames));
    expectForwardInTime(frames);
    int count = 0;
    for (const auto& f : frames) count += f.signature == c.frame;
    EXPECT_LE(count, c.most);
    if (c.input == &sine) {
      for (const auto& f : frames) EXPECT_LT(f.time, 0.01);  // the start, if anything
    } else {
      EXPECT_GE(count, c.most / 2);
    }
  }
}

}  // namespace
