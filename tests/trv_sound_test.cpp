// trv end to end on sounds the tests generate: plain analysis and resynthesis, time stretching,
// transposition, several channels, threads against -nmt, and refused inputs and outputs. Every
// figure is measured on the written file against the generated one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/pulse_vowel.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

namespace {

using trv_test::Sound;

using TrvRun = test_support::ProgramRun;

// Runs trv with `args` through an argument vector, standard input and output on /dev/null; a
// run that outlasts `timeLimitMs` (> 0) is killed and says so.
TrvRun runTrv(const std::vector<std::string>& args, int timeLimitMs = -1) {
  test_support::RunOptions options;
  options.keepOutput = false;
  options.timeLimitMs = timeLimitMs;
  return test_support::runProgram(TRV_PROGRAM, args, options);
}

// Deterministic noise in [-1, 1) (a 64-bit linear congruential generator).
struct Noise {
  std::uint64_t state;
  explicit Noise(std::uint64_t seed) : state(seed) {}
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  }
};

// A tone of `freq` Hz and amplitude `amp` plus a little noise, the same on every channel when
// `sameChannels`, else with the tone's phase and the noise differing per channel.
Sound toneSound(std::int64_t frames, int channels, double freq, double amp, double noise,
                bool sameChannels = true) {
  Sound s;
  s.channels = channels;
  s.samples.resize(static_cast<std::size_t>(frames * channels));
  Noise rng(12345);
  for (std::int64_t i = 0; i < frames; ++i) {
    const double n = noise * rng.next();
    for (int c = 0; c < channels; ++c) {
      const double phase = sameChannels ? 0.0 : 0.7 * c;
      const double extra = sameChannels ? 0.0 : noise * 0.5 * std::sin(0.013 * i * (c + 1));
      s.samples[static_cast<std::size_t>(i * channels + c)] =
          amp * std::sin(2.0 * trv_test::kPi * freq * i / s.sampleRate + phase) + n + extra;
    }
  }
  return s;
}

class TrvSound : public ::testing::Test {
 protected:
  trv_test::TempDirectory dir;
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Writes `input`, runs trv on it with `options` between the input and the output file, and
  // reads the result back. Fails the test when the run does, or outlasts `timeLimitMs` (> 0).
  Sound process(const Sound& input, int format, const std::vector<std::string>& options,
                const std::string& outName = "out.wav", int timeLimitMs = -1) {
    const std::string in = path("in.wav");
    EXPECT_TRUE(trv_test::writeSound(in, input, format));
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path(outName));
    const TrvRun run = runTrv(args, timeLimitMs);
    EXPECT_FALSE(run.timedOut) << "the run did not end";
    EXPECT_EQ(run.status, 0) << run.err;
    Sound out;
    EXPECT_TRUE(trv_test::readSound(path(outName), out)) << run.err;
    return out;
  }
};

// Default analysis: a 1024-sample window moved by an eighth of it.
constexpr double kHop = 1024.0 / 8.0;

TEST_F(TrvSound, ResynthesisOf16BitSoundsIsIdentical) {
  struct Case {
    const char* name;
    std::int64_t frames;
    int channels;
  } cases[] = {
      {"mono", 88200, 1},          {"stereo", 44100, 2},
      {"odd length", 44101, 1},    {"shorter than one window", 500, 1},
      {"four channels", 22050, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound input = toneSound(c.frames, c.channels, 440.0, 0.5, 0.05, false);
    const std::string in = path("in16.wav");
    ASSERT_TRUE(trv_test::writeSound(in, input, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const TrvRun run = runTrv({"-S" + in, "-A", "-Z", path("out16.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<short> a;
    std::vector<short> b;
    int ca = 0;
    int cb = 0;
    ASSERT_TRUE(trv_test::readShorts(in, a, ca));
    ASSERT_TRUE(trv_test::readShorts(path("out16.wav"), b, cb));
    ASSERT_EQ(cb, ca);
    ASSERT_EQ(b.size(), a.size());
    std::size_t same = 0;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      same += a[i] == b[i];
      worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    EXPECT_GE(static_cast<double>(same), 0.999 * a.size());
    EXPECT_LE(worst, 1);
  }
}

TEST_F(TrvSound, ResynthesisOfAFloatSoundKeepsItAbove100DbSnr) {
  const Sound input = toneSound(66151, 2, 1234.5, 0.4, 0.2, false);
  const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-Z"});
  ASSERT_EQ(out.frames(), input.frames());
  ASSERT_EQ(out.channels, 2);
  long double signal = 0.0L;
  long double error = 0.0L;
  for (std::size_t i = 0; i < input.samples.size(); ++i) {
    const double s = static_cast<float>(input.samples[i]);  // the file holds floats
    signal += s * s;
    error += (out.samples[i] - s) * (out.samples[i] - s);
  }
  EXPECT_GE(10.0 * std::log10(static_cast<double>(signal / std::max(error, 1e-300L))), 100.0);
}

// Length, frequency, level and ripple of a stretched 440 Hz tone, on identical stereo channels.
TEST_F(TrvSound, StretchingKeepsPitchLevelAndLength) {
  const double amp = 0.5;
  const Sound input = toneSound(88200, 2, 440.0, amp, 0.0);
  for (double factor : {2.0, 0.5}) {
    SCOPED_TRACE(factor);
    std::ostringstream d;
    d << "-D" << factor;
    const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {d.str(), "-Z"});
    ASSERT_EQ(out.channels, 2);
    EXPECT_NEAR(static_cast<double>(out.frames()), factor * input.frames(), 2 * kHop);
    const std::vector<double> left = out.channel(0);
    const std::vector<double> right = out.channel(1);
    EXPECT_EQ(left, right);
    // The steady part, away from the ends.
    const std::size_t begin = 4096;
    const std::size_t end = left.size() - 4096;
    const double f = trv_test::toneFrequency(left, begin, end, 440.0, 44100.0);
    EXPECT_NEAR(trv_test::cents(f, 440.0), 0.0, 0.1) << f;
    const double level =
        20.0 * std::log10(trv_test::rms(left, begin, end) / (amp / std::sqrt(2.0)));
    // The phase synchronisation of the analysis keeps the bins of the tone's peak locked, so
    // the stretched tone keeps its level.
    EXPECT_NEAR(level, 0.0, 0.5);
    RecordProperty(factor < 1.0 ? "level_x0.5_db" : "level_x2_db", std::to_string(level));
    const double ripple = trv_test::rippleDb(left, begin, end, f, 44100.0);
    EXPECT_LE(ripple, 0.2);
    const std::string tag = factor < 1.0 ? "x0.5" : "x2";
    RecordProperty("cents_" + tag, std::to_string(trv_test::cents(f, 440.0)));
    RecordProperty("ripple_db_" + tag, std::to_string(ripple));
    RecordProperty("length_error_" + tag,
                   std::to_string(out.frames() - factor * static_cast<double>(input.frames())));
  }
}

TEST_F(TrvSound, StretchingByAParameterFileFollowsItsCurve) {
  // Factor 1 for the first second, 2 from the second second on (linear in between).
  const std::string curve = dir.write("stretch.txt", "0 1\n1 1\n1.2 2\n10 2\n");
  const Sound input = toneSound(88200, 1, 440.0, 0.5, 0.0);
  const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-D" + curve, "-Z"});
  // 1 s + 0.2 s at a mean factor 1.5 + 0.8 s at 2.
  EXPECT_NEAR(out.frames() / 44100.0, 1.0 + 0.3 + 1.6, 2 * kHop / 44100.0);
  const std::vector<double> x = out.channel(0);
  EXPECT_NEAR(
      trv_test::cents(trv_test::toneFrequency(x, 4096, x.size() - 4096, 440.0, 44100.0), 440.0),
      0.0, 0.1);
}

TEST_F(TrvSound, TranspositionMovesTheToneAndKeepsTheDuration) {
  const Sound input = toneSound(88200, 1, 440.0, 0.5, 0.0);
  // Transposition by resampling, in the spectral domain (-transmo 2: the analysis shifts the
  // peaks) and by the automatic choice (-transmo 1: the analysis shifts the peaks of a tone
  // transposed upwards, the resampler transposes one transposed downwards), each alone and
  // together with a stretch. Every road keeps the duration and moves the tone by exactly the
  // asked interval: a road that transposed twice, or compensated a stretch it did not apply,
  // would miss both.
  struct Road {
    const char* name;
    std::vector<std::string> options;
    double lengthFactor;
    double lengthTolerance;  // samples
    double centsTolerance;
  } roads[] = {{"resampling", {}, 1.0, 2 * kHop, 0.1},
               {"resampling_stretched", {"-D1.5"}, 1.5, 2 * kHop, 0.1},
               {"spectral", {"-transmo", "2"}, 1.0, 2 * kHop, 0.1},
               {"spectral_stretched", {"-transmo", "2", "-D1.5"}, 1.5, 2 * kHop, 0.1},
               {"automatic", {"-transmo", "1"}, 1.0, kHop, 0.01},
               {"automatic_stretched", {"-transmo", "1", "-D1.5"}, 1.5, 2 * kHop, 0.1}};
  for (const Road& road : roads) {
    for (int c : {1200, -1200, 700, -700}) {
      SCOPED_TRACE(std::string(road.name) + " " + std::to_string(c));
      std::vector<std::string> options = road.options;
      options.insert(options.end(), {"-trans", std::to_string(c), "-Z"});
      const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options);
      EXPECT_NEAR(static_cast<double>(out.frames()), road.lengthFactor * input.frames(),
                  road.lengthTolerance);
      const std::vector<double> x = out.channel(0);
      const double target = 440.0 * std::exp2(c / 1200.0);
      const double f = trv_test::toneFrequency(x, 4096, x.size() - 4096, target, 44100.0);
      EXPECT_NEAR(trv_test::cents(f, target), 0.0, road.centsTolerance) << f;
      const double level =
          20.0 * std::log10(trv_test::rms(x, 4096, x.size() - 4096) / (0.5 / std::sqrt(2.0)));
      EXPECT_NEAR(level, 0.0, 0.5);
      RecordProperty(std::string("cents_error_") + road.name + "_" + std::to_string(c),
                     std::to_string(trv_test::cents(f, target)));
    }
  }
}

// A transposition keeps the sound where the input has it, in every mode: by resampling (-transmo
// 0, and 1 downwards), whose stretch in the phase vocoder the resampler reads back at the
// input's length, in the spectral domain (-transmo 2, and 1 upwards), by constant amounts and
// along curves. Two swells of a 700 Hz tone, bell-shaped (50 ms from the middle to the points of
// inflection) at two places between the analysis frames, keep the centre of their energy within
// a frame of the input's (along a curve, whose transposition moves the level under a swell by
// some tenths of a percent, within two).
TEST_F(TrvSound, TranspositionKeepsTheSoundWhereTheInputHasIt) {
  Sound input;
  input.sampleRate = 22050;
  input.samples.resize(static_cast<std::size_t>(1.3 * input.sampleRate));
  const double swells[] = {0.4, 0.8137};
  for (std::size_t i = 0; i < input.samples.size(); ++i) {
    const double t = static_cast<double>(i) / input.sampleRate;
    double level = 0.0;
    for (const double at : swells) level += std::exp(-0.5 * std::pow((t - at) / 0.05, 2.0));
    input.samples[i] = 0.5 * level * std::sin(2.0 * trv_test::kPi * 700.0 * t);
  }
  // The centre of the energy within 0.2 s of `at` seconds, in frames.
  const auto centre = [&](const std::vector<double>& x, double at) {
    double sum = 0.0;
    double weighted = 0.0;
    const std::size_t from = static_cast<std::size_t>(std::lround((at - 0.2) * input.sampleRate));
    const std::size_t to = static_cast<std::size_t>(std::lround((at + 0.2) * input.sampleRate));
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
      sum += x[i] * x[i];
      weighted += x[i] * x[i] * static_cast<double>(i);
    }
    return weighted / sum;
  };
  const std::string rising = dir.write("rising.txt", "0 -1200\n0.5 1200\n1.0 -500\n");
  const std::string low = dir.write("low.txt", "0 -1200\n0.5 -300\n1.0 -900\n");
  struct Line {
    std::vector<std::string> options;
    double tolerance;  // frames
    bool sanitized;    // run under the sanitizers too: a row of each road
  };
  std::vector<Line> lines;
  for (const char* mode : {"0", "1", "2"}) {
    for (const char* cents : {"-1200", "-500", "400", "1200"}) {
      lines.push_back({{"-trans", cents, "-transmo", mode}, 1.0, std::string(cents) == "-500"});
    }
  }
  lines.push_back({{"-trans", rising, "-transmo", "0"}, 2.0, true});
  lines.push_back({{"-trans", low, "-transmo", "1"}, 2.0, false});
  for (Line& line : lines) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!line.sanitized) continue;
#endif
    SCOPED_TRACE(line.options[1] + " -transmo " + line.options[3]);
    line.options.push_back("-Z");
    const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, line.options);
    ASSERT_EQ(out.frames(), input.frames());
    const std::vector<double> x = out.channel(0);
    for (const double at : swells) {
      EXPECT_NEAR(centre(x, at), centre(input.samples, at), line.tolerance) << at << " s";
    }
  }
}

// Inter-channel phase synchronisation (-icps) with and without a stretch, on 2 and 4 channels.
// Identical channels stay identical, the tone keeps its level, pitch and the expected length, and
// without a stretch the run is the plain resynthesis. Channels whose tones differ in phase keep
// that difference to float precision; without the synchronisation every channel's phase vocoder
// advances its phases on its own and the difference drifts by some hundredths of a radian.
TEST_F(TrvSound, InterChannelPhaseSyncKeepsTheChannelsRelations) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::string> options;
    double lengthFactor;
  } cases[] = {
      {"stereo", 2, {}, 1.0},
      {"stereo stretched", 2, {"-D2"}, 2.0},
      {"stereo shortened", 2, {"-D0.7"}, 0.7},
      {"four channels", 4, {}, 1.0},
      {"four channels stretched", 4, {"-D2"}, 2.0},
  };
  const double amp = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options{"-icps", "3000"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    options.push_back("-Z");
    const Sound same = toneSound(66150, c.channels, 440.0, amp, 0.0);
    const Sound out = process(same, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options);
    ASSERT_EQ(out.channels, c.channels);
    EXPECT_NEAR(static_cast<double>(out.frames()), c.lengthFactor * same.frames(), 2 * kHop);
    // The measures below read the steady part, 4096 samples away from both ends.
    ASSERT_GT(out.frames(), 3 * 8192);
    const std::vector<double> first = out.channel(0);
    for (int ch = 1; ch < c.channels; ++ch) EXPECT_TRUE(out.channel(ch) == first) << ch;
    const std::size_t begin = 4096;
    const std::size_t end = first.size() - 4096;
    const double f = trv_test::toneFrequency(first, begin, end, 440.0, 44100.0);
    EXPECT_NEAR(trv_test::cents(f, 440.0), 0.0, 0.1) << f;
    const double level =
        20.0 * std::log10(trv_test::rms(first, begin, end) / (amp / std::sqrt(2.0)));
    EXPECT_NEAR(level, 0.0, 0.5);
    if (c.lengthFactor == 1.0) {
      std::vector<std::string> plain(c.options);
      plain.push_back("-Z");
      const Sound reference = process(same, SF_FORMAT_WAV | SF_FORMAT_FLOAT, plain, "plain.wav");
      EXPECT_TRUE(out.samples == reference.samples);
    }

    // The tone of channel k starts 0.7 k radians ahead of channel 0's.
    const Sound shifted = toneSound(66150, c.channels, 440.0, amp, 0.0, false);
    const Sound kept = process(shifted, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options, "shifted.wav");
    ASSERT_EQ(kept.channels, c.channels);
    ASSERT_GT(kept.frames(), 3 * 8192);
    const std::vector<double> base = kept.channel(0);
    double re0 = 0.0;
    double im0 = 0.0;
    trv_test::demodulate(base, begin, 8192, 440.0, 44100.0, re0, im0);
    for (int ch = 1; ch < c.channels; ++ch) {
      double re = 0.0;
      double im = 0.0;
      trv_test::demodulate(kept.channel(ch), begin, 8192, 440.0, 44100.0, re, im);
      // Phase of channel ch relative to channel 0, wrapped to (-pi, pi].
      const double difference = std::atan2(im * re0 - re * im0, re * re0 + im * im0);
      const double expected = std::remainder(0.7 * ch, 2.0 * trv_test::kPi);
      EXPECT_NEAR(difference, expected, 1e-5) << ch;
    }
  }
}

// A sound of `channels` channels in bursts of a 330 Hz tone that start sharply every 0.1 s and
// decay, with a pause of digital silence from 0.3 to 0.42 s; the channels differ in phase.
Sound burstSound(int channels) {
  Sound s = toneSound(44100, channels, 330.0, 0.3, 0.02, false);
  for (std::int64_t i = 0; i < s.frames(); ++i) {
    const double t = static_cast<double>(i) / s.sampleRate;
    const double gain = t >= 0.3 && t < 0.42 ? 0.0 : std::exp(-30.0 * std::fmod(t, 0.1));
    for (int c = 0; c < channels; ++c) {
      s.samples[static_cast<std::size_t>(i * channels + c)] *= gain;
    }
  }
  return s;
}

// Stereo at 16 kHz: decaying 440 Hz plucks (0.4 peak, 50 ms decay) every 50 ms from 0.1 s in
// channel 1, channel 0 silent.
Sound pluckedChannelSound() {
  Sound s;
  s.channels = 2;
  s.sampleRate = 16000;
  s.samples.assign(2 * 32000, 0.0);
  for (int k = 0; k < 38; ++k) {
    const std::int64_t onset = 1600 + 800 * k;
    for (std::int64_t i = onset; i < 32000; ++i) {
      const double t = static_cast<double>(i - onset) / s.sampleRate;
      s.samples[static_cast<std::size_t>(2 * i + 1)] +=
          0.4 * std::sin(2.0 * trv_test::kPi * 440.0 * t) * std::exp(-t / 0.05);
    }
  }
  return s;
}

// Several channels, each its own chain, and two inputs joined by a mixer: threads change nothing
// in the result.
TEST_F(TrvSound, ThreadedRunEqualsSinglePartRun) {
  // A deadlock between the parts fails the test instead of hanging it.
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  const Sound input = toneSound(44100, 4, 330.0, 0.3, 0.1, false);
  // Cross syntheses of the bursts with a shorter steady tone, with transients or phase locking on
  // either input: while the first input pauses, or while the weights of a file give the phases to
  // neither input, the mixer writes into frames that a thread junction hands back.
  const Sound mono = burstSound(1);
  const Sound stereo = burstSound(2);
  // 10 ms of stereo, stretched a hundred times: hundreds of frames cross each junction.
  const Sound shortStereo = toneSound(441, 2, 330.0, 0.3, 0.1, false);
  // Under -P1 the synthesis of the plucked channel leaves out frames around each attack: its
  // channel passes ever fewer frames than the silent one to the resampler's part.
  const Sound plucked = pluckedChannelSound();
  ASSERT_TRUE(trv_test::writeSound(path("second.wav"), toneSound(26460, 1, 220.0, 0.2, 0.05),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  {
    // The phases go to input 1 and to neither input by turns, every 20 ms.
    std::ofstream weights(path("weights.txt"));
    for (int k = 0; k < 50; ++k) {
      for (const double t : {0.02 * k, 0.02 * k + 0.0199}) {
        weights << t << " 1 0 1 " << k % 2 << " 0\n";
      }
    }
  }
  const std::string second = "-s" + path("second.wav");
  // A stereo second input longer than the first, whose mix list makes the right channel 0.8 s
  // longer: on one thread the left channel's second chain waited for the right one's, which
  // decides the second input's frames of both, and only the left channel was walked, for ever.
  ASSERT_TRUE(trv_test::writeSound(path("second2.wav"), toneSound(66150, 2, 220.0, 0.2, 0.05),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // As long as the first input, under -icps: the right channel's synchronisation of the second
  // input's channels waited for frames of the left channel's analysis, which had delivered its
  // end, on every thread count.
  ASSERT_TRUE(trv_test::writeSound(path("second2even.wav"), toneSound(44100, 2, 220.0, 0.2, 0.05),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  {
    std::ofstream list(path("longer.txt"));
    list << path("in.wav") << "\n[1 /0,1]\n[2 /0,2 /0.8,1,0.7]\n";
  }
  // Half a second of stereo whose channels differ. -Ck1 cuts the processed channel into parts
  // that the kept one does not have, so the channels' sound outputs run on different threads;
  // stretched shorter, the processed channel ends first and pads itself to the kept one's length,
  // while the kept one's output hands the frames over. In some runs the hand-over took the output
  // for complete before that padding, and the processed channel's part waited for ever.
  const Sound pair = toneSound(22050, 2, 440.0, 0.4, 0.05, false);
  // A stereo second input whose mix list makes its channels end apart (at 0.5 and 0.7 s), both
  // before the first input: under -icps and transient preservation its channels' analyses, which
  // decide their frames together, deliver a pass apart where one of them runs dry; the channels
  // still mix, synthesise and tie their phases in step on every thread count, also where -e ends
  // the second input before its sound does.
  ASSERT_TRUE(trv_test::writeSound(path("second2short.wav"),
                                   toneSound(22050, 2, 220.0, 0.2, 0.05, false),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  {
    std::ofstream list(path("apart.txt"));
    list << path("second2short.wav") << "\n[2 /0.2,2]\n";
  }
  const std::vector<std::string> apart{"-mixlist", "," + path("apart.txt"),
                                       "-s" + path("second2short.wav"), "-a", "-Gcross"};
  const auto withApart = [&apart](std::vector<std::string> more) {
    more.insert(more.begin(), apart.begin(), apart.end());
    return more;
  };
  struct Case {
    const Sound* input;
    std::vector<std::string> options;
    bool sanitized = true;  // run under the sanitizers too
    int runs = 1;           // runs of the threaded line, each within a time limit
  };
  const Case cases[] = {
      {&input, {"-Z"}},
      {&input, {"-D1.7", "-Z"}},
      {&input, {"-trans", "500", "-Z"}},
      {&input, {"-trans", "500", "-transmo", "2", "-Z"}},
      {&input, {"-P1", "-D1.3", "-Z"}},
      {&input, {"-icps", "3000", "-D2", "-Z"}},
      // Transforms, analysis and synthesis on three threads whatever the processor count.
      {&input, {"-mt", "3", "-D1.7", "-Z"}},
      {&input, {"-mt", "4", "-trans", "500", "-P1", "-Z"}},
      {&mono, {second, "-a", "-Gcross", "-P0", "-p1", "-mt", "8", "-Z"}},
      {&stereo, {second, "-a", "-Gcross", "-P0", "-mt", "2", "-Z"}},
      {&stereo, {second, "-a", "-Gcross", "-P1", "-p1", "-mt", "8", "-Z"}},
      {&mono, {second, "-a", "-Gcross", path("weights.txt"), "-P1", "-mt", "8", "-Z"}},
      // The mono second input's chain serves all four channels, a junction between the
      // analyses and the mixer (an order of the walks; under the sanitizers its code paths are
      // those of the rows above).
      {&input,
       {second, "-a", "-Gcross", "-X0", "-x1", "-Y1", "-y0", "-P1", "-D1.5", "-mt", "8", "-Z"},
       false},
      {&shortStereo, {"-D100", "-mt", "3", "-Z"}},
      {&stereo,
       {"-mixlist", path("longer.txt"), "-s" + path("second2.wav"), "-a", "-Gcross", "-X0", "-x1",
        "-P1", "-D1.5", "-Z"}},
      {&stereo,
       {"-mixlist", path("longer.txt"), "-s" + path("second2even.wav"), "-a", "-Gcross", "-X0.5",
        "-x0.5", "-icps", "-P0", "-trans", "300", "-Z"}},
      {&stereo, withApart({"-X0.5", "-x0.5", "-P1", "-D1.5", "-icps", "-Z"})},
      // (Under the sanitizers the row above takes these rows' code paths.)
      {&stereo, withApart({"-X1", "-x0", "-Y0", "-y1", "-P2", "-D1.5", "-icps", "-mt", "2", "-Z"}),
       false},
      {&stereo, withApart({"-e0.4s", "-X0.5", "-x0.5", "-P0", "-p1", "-D1.5", "-icps", "-Z"}),
       false},
      {&plucked, {"-trans", "1200", "-P1", "-Z"}},
      {&plucked, {"-trans", "1200", "-P1", "-mt", "8", "-Z"}, false},
      {&pair, {"-Ck1", "-D0.8", "-Z"}, true, 12},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.sanitized) continue;
#endif
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    // The last of -mt and -nmt holds: the single-part run names -nmt after a row's -mt.
    std::vector<std::string> single = c.options;
    single.push_back("-nmt");
    const Sound alone = process(*c.input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, single, "nmt.wav");
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      const Sound threaded =
          process(*c.input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.options, "mt.wav", 60000);
      ASSERT_EQ(threaded.channels, c.input->channels);
      ASSERT_GT(threaded.frames(), c.input->frames() / 2);
      EXPECT_GT(trv_test::rms(threaded.channel(threaded.channels - 1), 0, threaded.frames()), 0.01);
      EXPECT_TRUE(threaded.samples == alone.samples);
      if (threaded.samples != alone.samples) break;
    }
  }
}

// The vector paths (eight lanes where the processor runs AVX2, four lanes, portable FFT) give
// the same bits: stretching, transients and transposition, on one thread and on several.
TEST_F(TrvSound, KernelPathsGiveTheSameOutput) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  constexpr const char* kVariable = "LIBFFT_KERNEL_PATH";
  const char* inherited = std::getenv(kVariable);
  const std::string kept = inherited != nullptr ? inherited : "";
  const Sound input = toneSound(44100, 2, 330.0, 0.3, 0.1, false);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-nmt", "-D2", "-Z"},
        std::vector<std::string>{"-nmt", "-P1", "-D2", "-Z"},
        std::vector<std::string>{"-mt", "3", "-trans", "500", "-Z"}}) {
    SCOPED_TRACE(options[1]);
    unsetenv(kVariable);
    const Sound widest = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options, "widest.wav");
    ASSERT_EQ(widest.channels, 2);
    ASSERT_GE(widest.frames(), 44100);
    for (const char* path : {"sse2", "scalar"}) {
      SCOPED_TRACE(path);
      setenv(kVariable, path, 1);
      const Sound forced = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options, "forced.wav");
      EXPECT_TRUE(forced.samples == widest.samples);
    }
  }
  if (inherited != nullptr) {
    setenv(kVariable, kept.c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
}

// The amplitude/phase rows of an -Afft analysis written as text: one block of N/2 + 1 rows
// (amplitude, phase) per frame. A 1 kHz sine (bin 23.2 at N = 1024) puts its peak in bin 23 of
// every full frame, with an amplitude proportional to the sine's.
TEST_F(TrvSound, FftAnalysisDataCarriesTheSineInItsBin) {
  constexpr int kBins = 513;
  auto analyse = [&](double amp, const std::string& name) {
    const std::string in = path(name + ".wav");
    EXPECT_TRUE(trv_test::writeSound(in, toneSound(22050, 1, 1000.0, amp, 0.0),
                                     SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::string out = path(name + ".txt");
    // Rows of amplitude and phase (the spectrum rows default to real and imaginary parts).
    const TrvRun run = runTrv({"-S" + in, "-Afft", "-N1024", "-M1024", "-Oa:amp,phase", out});
    EXPECT_EQ(run.status, 0) << run.err;
    // Rows of numbers, blocks separated by empty lines.
    std::vector<std::vector<std::pair<double, double>>> frames;
    std::ifstream file(out);
    std::string line;
    bool inBlock = false;
    while (std::getline(file, line)) {
      std::istringstream row(line);
      double amplitude = 0.0;
      double phase = 0.0;
      if (!(row >> amplitude >> phase)) {
        inBlock = false;
        continue;
      }
      if (!inBlock) frames.emplace_back();
      inBlock = true;
      frames.back().emplace_back(amplitude, phase);
    }
    return frames;
  };
  const auto loud = analyse(0.5, "loud");
  const auto soft = analyse(0.125, "soft");
  ASSERT_GT(loud.size(), 100u);
  ASSERT_EQ(loud.size(), soft.size());
  // Frames whose window lies wholly inside the sound (the first and last ones are padded).
  for (std::size_t f = 8; f + 8 < loud.size(); ++f) {
    ASSERT_EQ(loud[f].size(), static_cast<std::size_t>(kBins)) << f;
    std::size_t peak = 0;
    for (std::size_t k = 0; k < loud[f].size(); ++k) {
      EXPECT_LE(std::fabs(loud[f][k].second), trv_test::kPi + 1e-6);
      if (loud[f][k].first > loud[f][peak].first) peak = k;
    }
    EXPECT_EQ(peak, 23u) << f;
    EXPECT_NEAR(loud[f][23].first / soft[f][23].first, 4.0, 4e-3) << f;
  }
}

TEST_F(TrvSound, RefusedInputsAndOutputsEndWithAnErrorAndLeaveNoFile) {
  const std::string good = path("good.wav");
  ASSERT_TRUE(trv_test::writeSound(good, toneSound(4410, 1, 440.0, 0.5, 0.0),
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // A folder named like a sound: opened, but not readable as a file (even by root).
  const std::string unreadable = path("unreadable.wav");
  std::filesystem::create_directory(unreadable);
  const std::string text = dir.write("text.wav", "this is not a sound file at all\n");
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::string shown;  // a text the message holds
  } cases[] = {
      {"missing input", path("missing.wav"), path("o1.wav"), "missing.wav"},
      {"unknown format", text, path("o2.wav"), "text.wav"},
      {"unreadable input", unreadable, path("o3.wav"), "unreadable.wav"},
      {"output in a missing folder", good, path("no/such/folder/o4.wav"), "o4.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrvRun run = runTrv({"-S" + c.input, "-A", "-Z", c.output});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(c.output)) << run.err;
  }
}

// In place: the file becomes its frames before the segment, the processed segment exactly as a
// run into a separate file writes it, and then every frame after the segment, moved as it was.
TEST_F(TrvSound, InPlaceProcessingReplacesTheSegmentAndMovesTheTail) {
  struct Case {
    const char* name;
    int channels;
    std::int64_t begin, end;          // -B and -E in samples; end -1: none
    std::vector<std::string> option;  // -D, -H or -trans, or none
  } cases[] = {
      {"same length", 1, 4410, 22050, {}},
      {"shorter output: the file shrinks", 1, 4410, 22050, {"-D0.5"}},
      {"longer output: the file grows", 2, 3000, 12000, {"-D2"}},
      {"no tail", 1, 30000, -1, {"-D1.5"}},
      {"from the first frame", 2, 0, 10000, {"-D0.75"}},
      {"the whole file at a new rate", 2, 0, -1, {"-H22050"}},
      {"a transposition, which ends at another phase than the rest",
       2,
       4410,
       22050,
       {"-trans", "200"}},
  };
  const auto rateOf = [](const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f != nullptr) sf_close(f);
    return info.samplerate;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound input = toneSound(44100, c.channels, 440.0, 0.4, 0.1, false);
    const std::string in = path("inplace.wav");
    ASSERT_TRUE(trv_test::writeSound(in, input, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::string> options{"-B" + std::to_string(c.begin)};
    if (c.end >= 0) options.push_back("-E" + std::to_string(c.end));
    options.insert(options.end(), c.option.begin(), c.option.end());
    options.push_back("-Z");
    std::vector<std::string> separate{"-S" + in, "-A"};
    separate.insert(separate.end(), options.begin(), options.end());
    separate.push_back(path("segment.wav"));
    const TrvRun plain = runTrv(separate);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<short> before, segment, after;
    int channels = 0;
    ASSERT_TRUE(trv_test::readShorts(in, before, channels));
    ASSERT_TRUE(trv_test::readShorts(path("segment.wav"), segment, channels));
    std::vector<std::string> inPlace{"-S" + in, "-A", "-inplace"};
    inPlace.insert(inPlace.end(), options.begin(), options.end());
    const TrvRun run = runTrv(inPlace);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(trv_test::readShorts(in, after, channels));
    ASSERT_EQ(channels, c.channels);
    EXPECT_EQ(rateOf(in), rateOf(path("segment.wav")));
    const std::size_t n = static_cast<std::size_t>(c.channels);
    const std::size_t head = static_cast<std::size_t>(c.begin) * n;
    const std::size_t tailFrom = c.end >= 0 ? static_cast<std::size_t>(c.end) * n : before.size();
    std::vector<short> expected(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(head));
    expected.insert(expected.end(), segment.begin(), segment.end());
    expected.insert(expected.end(), before.begin() + static_cast<std::ptrdiff_t>(tailFrom),
                    before.end());
    ASSERT_EQ(after.size(), expected.size());
    // Where the rest follows, the segment's last 10 ms fade into the input's sound, which reaches
    // the rest's first frame at the fade's end.
    const std::size_t join =
        tailFrom < before.size() ? std::min<std::size_t>(441, segment.size() / n) : 0;
    const std::size_t joinAt = head + segment.size() - join * n;
    // Around the join the sound moves no faster than the segment or the input do elsewhere: no
    // jump where the segment meets the rest.
    const auto largestStep = [n](const std::vector<short>& s, std::size_t from, std::size_t to) {
      int most = 0;
      for (std::size_t i = from + n; i < to; ++i) most = std::max(most, std::abs(s[i] - s[i - n]));
      return most;
    };
    if (join > 0) {
      const int own = std::max(largestStep(segment, 0, segment.size() - join * n),
                               largestStep(before, 0, before.size()));
      const std::size_t rest = head + segment.size();
      EXPECT_LE(largestStep(after, joinAt - n, rest + 64 * n), own * 5 / 4);
    }
    // The fade stays within the level of the two sounds; the rest of the file is the separate
    // run's segment and the input, bit for bit.
    int loudest = 0;
    for (const short v : segment) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    for (const short v : before) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    for (std::size_t k = 0; k < join * n; ++k) {
      EXPECT_LE(std::abs(static_cast<int>(after[joinAt + k])), loudest + 1);
      after[joinAt + k] = expected[joinAt + k];
    }
    EXPECT_TRUE(after == expected);
    EXPECT_NE(segment.size(), 0u);
  }
}

TEST_F(TrvSound, InPlaceProcessingIsRefusedWhereTheFileCannotBeRewritten) {
  const std::string stereo = path("stereo.wav");
  ASSERT_TRUE(trv_test::writeSound(stereo, toneSound(8000, 2, 440.0, 0.4, 0.0),
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::vector<short> before, after;
  int channels = 0;
  ASSERT_TRUE(trv_test::readShorts(stereo, before, channels));
  // One channel of two without keeping the other; an output file besides the input.
  const TrvRun select = runTrv({"-S" + stereo, "-A", "-C2", "-inplace", "-Z"});
  EXPECT_NE(select.status, 0);
  EXPECT_NE(select.err.find("in-place processing of one selected channel"), std::string::npos)
      << select.err;
  const TrvRun both = runTrv({"-S" + stereo, "-A", "-inplace", "-Z", path("other.wav")});
  EXPECT_NE(both.status, 0);
  // A new rate with a segment: the frames kept around it would stay at the old rate.
  const TrvRun rate = runTrv({"-S" + stereo, "-A", "-inplace", "-B0.1", "-H16000", "-Z"});
  EXPECT_NE(rate.status, 0);
  EXPECT_NE(rate.err.find("a segment (-B, -E) would leave the rest of it at 44100 Hz"),
            std::string::npos)
      << rate.err;
  ASSERT_TRUE(trv_test::readShorts(stereo, after, channels));
  EXPECT_TRUE(after == before);
}

// Writes a 16-bit WAV with a broadcast record whose description is `description`.
bool writeBroadcastWav(const std::string& file, const Sound& sound, const char* description) {
  SF_INFO info{};
  info.channels = sound.channels;
  info.samplerate = sound.sampleRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  SF_BROADCAST_INFO b{};
  std::snprintf(b.description, sizeof b.description, "%s", description);
  std::snprintf(b.originator, sizeof b.originator, "%s", "tests");
  const bool set = sf_command(f, SFC_SET_BROADCAST_INFO, &b, sizeof b) == SF_TRUE;
  sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  sf_writef_double(f, sound.samples.data(), sound.frames());
  sf_close(f);
  return set;
}

// The description of a file's broadcast record; empty when it has none.
std::string broadcastDescription(const std::string& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (f == nullptr) return "(unreadable)";
  SF_BROADCAST_INFO b{};
  std::string text;
  if (sf_command(f, SFC_GET_BROADCAST_INFO, &b, sizeof b) == SF_TRUE) {
    text.assign(b.description, strnlen(b.description, sizeof b.description));
  }
  sf_close(f);
  return text;
}

TEST_F(TrvSound, MetaCopiesTheInputsBroadcastRecord) {
  const std::string in = path("bext.wav");
  ASSERT_TRUE(writeBroadcastWav(in, toneSound(8000, 1, 440.0, 0.4, 0.0), "take 7, room B"));
  ASSERT_EQ(broadcastDescription(in), "take 7, room B");
  const TrvRun copied = runTrv({"-S" + in, "-A", "-meta", "1", "-Z", path("meta.wav")});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(broadcastDescription(path("meta.wav")), "take 7, room B");
  const TrvRun plain = runTrv({"-S" + in, "-A", "-Z", path("plain.wav")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(broadcastDescription(path("plain.wav")), "");
}

}  // namespace

namespace {

// A vowel-like sound: harmonics of f0 weighted by a two-formant envelope (formants at 700 and
// 1200 Hz).
double vowelEnvelope(double f) {
  return std::exp(-std::pow((f - 700.0) / 150.0, 2)) +
         0.6 * std::exp(-std::pow((f - 1200.0) / 200.0, 2)) + 0.02;
}

// The vowel-like sound at `rate`, its first partial `firstDb` over (or under) the envelope.
Sound vowelSound(std::int64_t frames, double f0, double rate = 44100.0, double firstDb = 0.0) {
  Sound s;
  s.sampleRate = static_cast<int>(rate);
  s.samples.assign(static_cast<std::size_t>(frames), 0.0);
  for (int h = 1; h * f0 < std::min(8000.0, 0.45 * rate); ++h) {
    const double a = 0.1 * vowelEnvelope(h * f0) * (h == 1 ? std::pow(10.0, firstDb / 20.0) : 1.0);
    for (std::int64_t i = 0; i < frames; ++i) {
      s.samples[static_cast<std::size_t>(i)] +=
          a * std::sin(2.0 * trv_test::kPi * h * f0 * i / rate);
    }
  }
  return s;
}

// How the partials of `out`, `in` transposed by `ratio` with its envelope kept, lie against the
// input's envelope: in 40 ms frames 40 ms apart from 0.1 s to 0.6 s (or 0.1 s before the end),
// the input's partials at k f0 (below 5 kHz) give the envelope, a line in dB over frequency
// through them, held beyond the first and the last; each output partial at k f0 ratio whose input
// partial lies within 30 dB of the strongest, and which lies no higher than the input's last
// partial, is read against the line at its frequency, its error the median over the frames.
// `level`: the median over the frames of the output partials' power against the power the line
// gives them, dB.
struct EnvelopeFit {
  double worst = 0.0;   // the largest error, dB, with its sign
  double median = 0.0;  // the median of the errors' sizes, dB
  double level = 0.0;
};
template <class F0>
EnvelopeFit partialsAgainstEnvelope(const std::vector<double>& in, const std::vector<double>& out,
                                    double rate, double ratio, F0 f0At) {
  const auto length = static_cast<std::size_t>(0.04 * rate);
  const double end =
      std::min(static_cast<double>(std::min(in.size(), out.size())) / rate - 0.1, 0.6);
  auto levelAt = [&](const std::vector<double>& x, std::size_t begin, double f) {
    double re = 0.0, im = 0.0;
    trv_test::demodulate(x, begin, length, f, rate, re, im);
    return 10.0 * std::log10(re * re + im * im + 1e-30);
  };
  std::vector<std::vector<double>> errors;
  std::vector<double> levels;
  for (double t = 0.1; t + 0.04 < end; t += 0.04) {
    const auto begin = static_cast<std::size_t>(t * rate);
    const double f0 = f0At(t + 0.02);
    std::vector<double> freq, db;
    for (int k = 1; k * f0 < std::min(5000.0, 0.45 * rate); ++k) {
      freq.push_back(k * f0);
      db.push_back(levelAt(in, begin, k * f0));
    }
    const double top = *std::max_element(db.begin(), db.end());
    auto line = [&](double f) {
      if (f <= freq.front()) return db.front();
      if (f >= freq.back()) return db.back();
      const std::size_t j = static_cast<std::size_t>(f / f0) - 1;
      const double x = (f - freq[j]) / f0;
      return db[j] + (db[j + 1] - db[j]) * x;
    };
    errors.resize(std::max(errors.size(), freq.size()));
    double power = 0.0, target = 0.0;
    for (std::size_t k = 0; k < freq.size(); ++k) {
      const double f = freq[k] * ratio;
      if (db[k] < top - 30.0 || f > freq.back() || f >= 0.45 * rate) continue;
      const double got = levelAt(out, begin, f);
      errors[k].push_back(got - line(f));
      power += std::pow(10.0, got / 10.0);
      target += std::pow(10.0, line(f) / 10.0);
    }
    if (target > 0.0) levels.push_back(10.0 * std::log10(power / target));
  }
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  EnvelopeFit fit;
  std::vector<double> sizes;
  for (const auto& e : errors) {
    if (e.empty()) continue;
    const double m = median(e);
    if (std::fabs(m) > std::fabs(fit.worst)) fit.worst = m;
    sizes.push_back(std::fabs(m));
  }
  if (!sizes.empty()) fit.median = median(sizes);
  if (!levels.empty()) fit.level = median(levels);
  return fit;
}

// The frequency of the strongest harmonic of f0 (below 4 kHz) in x[begin, begin + 8192), each
// harmonic's amplitude by a Hann-windowed single-frequency DFT in long double.
double strongestHarmonic(const std::vector<double>& x, std::size_t begin, double f0, double sr) {
  const std::size_t n = 8192;
  double best = 0.0;
  double where = 0.0;
  for (int h = 1; h * f0 < 4000.0; ++h) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
      const long double w = 0.5L - 0.5L * std::cos(2.0L * trv_test::kPi * i / n);
      const long double p = 2.0L * trv_test::kPi * h * f0 * i / sr;
      re += w * x[begin + i] * std::cos(p);
      im -= w * x[begin + i] * std::sin(p);
    }
    const double a = static_cast<double>(std::sqrt(re * re + im * im));
    if (a > best) {
      best = a;
      where = h * f0;
    }
  }
  return where;
}

// Transposition with envelope preservation (-transke): the vowel transposed up by 700 cents keeps
// its first formant where it was. The output's harmonics lie 224.7 Hz apart, so the envelope is
// seen only at those points: the strongest one must be the harmonic nearest the input's formant
// peak (674 Hz, within one harmonic spacing of the input's strongest harmonic at 750 Hz), while
// a transposition that moves the envelope puts it at 1124 Hz. The correction envelope is
// estimated and transformed by the analysis; it reaches the sound through the peak processing's
// application of the envelope, which enables this test. Every row's partials lie within 6 dB of
// the line through the input's partials at their frequencies (3 dB in the median), the output's
// level within 6 dB of what that line gives, and no sample beyond full scale: high voices at 16
// and 48 kHz an octave up and down, by default and with -lpcorder 60, with a first partial 6 dB
// over the envelope or 18 dB under it, where the LPC envelope peaks on single partials and dips
// between them (a 560 Hz vowel at 16 kHz an octave down came out 42 dB too loud, 19 times full
// scale, with -lpcorder 60 28 dB and 143 times; its partials moved into the dips 10 to 25 dB
// under the line at ±300 and ±700 cents too).
TEST_F(TrvSound, TranspositionWithEnvelopePreservationKeepsTheFormant) {
  struct Row {
    double f0;
    double rate;
    const char* cents;
    std::vector<std::string> options;
    double firstDb;  // the first partial over the envelope
  } rows[] = {{150.0, 44100.0, "700", {"-Afft", "40t"}, 0.0},
              {560.0, 16000.0, "-1200", {}, 6.0},
              {350.0, 48000.0, "1200", {}, -18.0},
              {440.0, 16000.0, "1200", {"-lpcorder", "60"}, -18.0},
              {700.0, 48000.0, "-1200", {"-lpcorder", "60"}, 6.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.f0) + " Hz at " + std::to_string(r.rate) + ", " + r.cents);
    const bool formant = r.f0 == 150.0;
    const Sound input = vowelSound(static_cast<std::int64_t>((formant ? 2.0 : 0.5) * r.rate), r.f0,
                                   r.rate, r.firstDb);
    const std::vector<double> in = input.channel(0);
    std::vector<std::string> options = r.options;
    options.insert(options.end(), {"-transke", r.cents, "-Z"});
    const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options);
    const std::vector<double> x = out.channel(0);
    ASSERT_EQ(x.size(), in.size());
    const double ratio = std::exp2(std::atof(r.cents) / 1200.0);
    const EnvelopeFit fit =
        partialsAgainstEnvelope(in, x, r.rate, ratio, [&](double) { return r.f0; });
    EXPECT_LE(std::fabs(fit.worst), 6.0) << fit.worst;
    EXPECT_LE(fit.median, 3.0);
    EXPECT_LE(std::fabs(fit.level), 6.0);
    double peak = 0.0;
    for (const double v : x) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0);
    if (!formant) continue;
    const double before = strongestHarmonic(in, 20000, r.f0, 44100.0);
    ASSERT_EQ(before, 750.0);
    const double f1 = r.f0 * ratio;
    const double after = strongestHarmonic(x, 20000, f1, 44100.0);
    EXPECT_LT(std::fabs(after - before), f1) << after;
    // The plain transposition of the same amount moves the formant with the harmonics.
    const Sound moved =
        process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-Afft", "40t", "-trans", "700", "-Z"});
    const double shifted = strongestHarmonic(moved.channel(0), 20000, f1, 44100.0);
    EXPECT_GT(std::fabs(shifted - before), f1) << shifted;
    RecordProperty("strongest_harmonic_after_transposition", std::to_string(after));
  }
}

// The mean LPC envelope of x (order 44 by the autocorrelation method, 2048-sample Hann frames 1024
// apart, frames under 1e-3 rms left out) in dB on a 25 Hz grid up to 5 kHz, less its mean over
// 300-4000 Hz: the shape of the envelope whatever the level.
std::vector<double> lpcEnvelopeShape(const std::vector<double>& x, double rate) {
  const std::size_t n = 2048;
  const int order = 44;
  std::vector<double> sum(200, 0.0), frame(n), r(order + 1), a(order + 1), next(order + 1);
  int frames = 0;
  for (std::size_t s = n; s + 2 * n < x.size(); s += n / 2) {
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      frame[i] = x[s + i] * (0.5 - 0.5 * std::cos(2.0 * trv_test::kPi * i / (n - 1)));
      energy += frame[i] * frame[i];
    }
    if (std::sqrt(energy / n) < 1e-3) continue;
    for (int k = 0; k <= order; ++k) {
      r[k] = 0.0;
      for (std::size_t i = 0; i + k < n; ++i) r[k] += frame[i] * frame[i + k];
    }
    // Levinson-Durbin: a[0] = 1, the prediction error filter of the frame.
    std::fill(a.begin(), a.end(), 0.0);
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= order && error > 0.0; ++i) {
      double acc = r[i];
      for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
      const double k = -acc / error;
      next = a;
      for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
      next[i] = k;
      a = next;
      error *= 1.0 - k * k;
    }
    for (int g = 0; g < 200; ++g) {
      const double w = 2.0 * trv_test::kPi * 25.0 * g / rate;
      double re = 0.0, im = 0.0;
      for (int j = 0; j <= order; ++j) {
        re += a[j] * std::cos(w * j);
        im -= a[j] * std::sin(w * j);
      }
      sum[g] -= 10.0 * std::log10(re * re + im * im + 1e-300);
    }
    ++frames;
  }
  double mean = 0.0;
  int band = 0;
  for (int g = 12; g <= 160; ++g, ++band) mean += sum[g] / std::max(frames, 1);
  for (double& v : sum) v = v / std::max(frames, 1) - mean / band;
  return sum;
}

// The mean size of the difference between the LPC envelope shapes of two sounds over 300-4000 Hz.
double lpcEnvelopeDistance(const std::vector<double>& a, const std::vector<double>& b,
                           double rate) {
  const std::vector<double> ea = lpcEnvelopeShape(a, rate);
  const std::vector<double> eb = lpcEnvelopeShape(b, rate);
  double d = 0.0;
  for (int g = 12; g <= 160; ++g) d += std::fabs(ea[g] - eb[g]);
  return d / 149.0;
}

// The power (dB) of x[begin, begin + length) in [lo, hi) Hz: its Hann-windowed single-frequency
// DFTs, one every rate / length Hz, summed.
double bandDb(const std::vector<double>& x, std::size_t begin, std::size_t length, double lo,
              double hi, double rate) {
  // The DFTs at whole bins of the window read the table of one period's cosines and sines.
  std::vector<double> c(length), s(length), y(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    const double a = 2.0 * trv_test::kPi * static_cast<double>(i) / static_cast<double>(length);
    c[i] = std::cos(a);
    s[i] = std::sin(a);
    const double hann =
        0.5 - 0.5 * std::cos(2.0 * trv_test::kPi * (static_cast<double>(i) + 0.5) / length);
    if (begin + i < x.size()) y[i] = hann * x[begin + i];
  }
  const double step = rate / static_cast<double>(length);
  double power = 0.0;
  for (auto m = static_cast<std::size_t>(std::ceil(lo / step)); m < length / 2 && m * step < hi;
       ++m) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0, j = 0; i < length; ++i, j = (j + m) % length) {
      re += y[i] * c[j];
      im -= y[i] * s[j];
    }
    power += re * re + im * im;
  }
  return 10.0 * std::log10(power + 1e-300);
}

// The loudest 5 ms of x over the median of its middle half's 5 ms stretches, in dB.
double loudestStretchOverBody(const std::vector<double>& x, double rate) {
  const auto stretch = static_cast<std::size_t>(0.005 * rate);
  std::vector<double> db;
  for (std::size_t i = 0; i + stretch <= x.size(); i += stretch) {
    db.push_back(20.0 * std::log10(trv_test::rms(x, i, i + stretch) + 1e-30));
  }
  std::vector<double> body(db.begin() + db.size() / 4, db.begin() + 3 * db.size() / 4);
  std::nth_element(body.begin(), body.begin() + body.size() / 2, body.end());
  return *std::max_element(db.begin(), db.end()) - body[body.size() / 2];
}

// The envelope a transposition keeps on material that is not one strong harmonic series, or
// whose partials reach far under the strongest: the envelope is the input's wherever the input
// has partials, up to 80 dB under the strongest. A 1 kHz tone of partials at 0, -6 and -12 dB
// with every partial above 70 dB down, an octave up: its band above 3.5 kHz held at the last
// strong partial's level came out up to 64 dB over the input's, and must lie within 10 dB of the
// line through the input's partials. A 300 Hz tone whose upper partials lie 31 dB under its first
// one held that one partial alone and its new 600 Hz partial took the first one's level, 31 dB
// over the input's there, where 29 dB under was right: both within 6 dB. Four equal sines of no
// harmonic series, 700 cents down and up, sank 8.6 and 15 dB: their level within 3 and 6 dB.
// A 120 Hz vowel with narrow formants (700, 1220, 2600 and 3300 Hz, 80 to 150 Hz wide), 500 and
// 1200 cents down, whose partials above the last one within 60 dB of the strongest took the
// level of that one: its LPC envelope within 2.5 and 4 dB of the input's (3.9 and 5.1 before).
// Above the last partial the envelope is the input's own level: a flute-like tone (587 Hz, four
// partials 10 dB apart, breath 60 dB under them) an octave down lifted its 2.4-3 kHz and 3-4 kHz
// bands by 30 and 17 dB, where the line was drawn from its last partial to the breath's peaks far
// above; a 200 Hz tone of partials up to 4 kHz over white noise 75 dB under it lifted its 4.4-8.8
// kHz band by 19 dB an octave down and by 47 dB an octave up (its partials moved above the last
// one took that one's level): each band within 6 dB of the input's. The same tone with nothing
// above 4 kHz, an octave up, filled that band to 20 dB under the whole output: at least 40 dB
// under. A high /a/ (880 Hz, vibrato) an octave up, whose kept envelope lies 47 dB under its first
// formant, ends in frames whose weak partials its fade hides, which kept its level: no 5 ms of it
// more than 6 dB over its body, nor of a high /o/ (880 Hz, its second partial 45 dB under its
// first), whose first frames read no series and kept its level, 14 dB over its body. Sines at 0.8
// faded in and out over 30 ms an octave down, at 22.05 and 44.1 kHz, peaked at 1.69 and 1.47 times
// the plain transposition's: within 1.1 times. A close minor triad of /a/ voices (261.6, 311.1, 392
// Hz) an octave down came out 8 dB louder, its lower notes held at the level of a strong partial
// above them: its level within 3 dB of the input's. Moved up 700 and 1200 cents it came out 6.6
// and 4.2 dB weaker, its lower notes given the gain of the strong partial above them (or of the
// weaker line point beside them) where they lay under the line's first strong peak: within 3 dB
// too. At 22.05 kHz an A3 minor triad moved up 700 cents and a close major triad moved up 1900
// cents came out 5.2 and 5.8 dB weaker, their partials read as one voice's series on a comb finer
// than any of their notes, its first slots empty: within 3 dB. A tone of three strong partials
// over weak ones 58 dB under the third, moved down an octave and 500 cents, lifted the weak
// partials moved between the third and the fourth 30 and 16 dB over the band of the fourth: within
// 6 dB.
TEST_F(TrvSound, TranspositionWithEnvelopePreservationKeepsTheInputsEnvelopeEverywhere) {
  const double rate = 44100.0;
  const auto n = static_cast<std::size_t>(rate);
  auto sum = [&](const std::vector<std::pair<double, double>>& partials) {  // Hz, amplitude
    Sound s;
    s.samples.assign(n, 0.0);
    for (const auto& [f, a] : partials) {
      for (std::size_t i = 0; i < n; ++i) {
        s.samples[i] += a * std::sin(2.0 * trv_test::kPi * f * i / rate + 0.1 * f);
      }
    }
    return s;
  };
  auto level = [&](const std::vector<double>& x, std::size_t begin, double f) {
    double re = 0.0, im = 0.0;
    trv_test::demodulate(x, begin, n / 4, f, rate, re, im);
    return 20.0 * std::log10(std::hypot(re, im) + 1e-30);
  };
  auto rmsDb = [](const std::vector<double>& x) {
    return 20.0 * std::log10(trv_test::rms(x, x.size() / 4, 3 * x.size() / 4));
  };
  std::vector<std::pair<double, double>> steep = {{1000.0, 0.3}, {2000.0, 0.15}, {3000.0, 0.075}};
  for (int k = 4; k < 20; ++k) steep.push_back({1000.0 * k, 0.3 * 3.16e-4});
  auto faint = [&](double db) {
    std::vector<std::pair<double, double>> p = {{300.0, 0.3}};
    for (int k = 2; k < 20; ++k) p.push_back({300.0 * k, 0.3 * std::pow(10.0, -db / 20.0)});
    return sum(p);
  };
  const Sound sines = sum({{311.0, 0.2}, {858.0, 0.2}, {1679.0, 0.2}, {2777.0, 0.2}});
  trv_test::VowelSpec spec;
  spec.sampleRate = rate;
  spec.duration = 1.0;
  spec.formants = {{700.0, 80.0}, {1220.0, 90.0}, {2600.0, 120.0}, {3300.0, 150.0}};
  Sound narrow;
  narrow.samples = trv_test::makeVowel(spec).samples;
  // A flute-like tone: 587 Hz with a vibrato, four partials 10 dB apart, breath (white noise) 60
  // dB under them.
  Noise rng(116);
  Sound flute;
  flute.samples.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = 2.0 * trv_test::kPi * 587.0 * t + std::sin(2.0 * trv_test::kPi * 5.0 * t);
    for (int k = 1; k <= 4; ++k)
      flute.samples[i] += 0.2 * std::pow(10.0, -(k - 1) / 2.0) * std::sin(k * phase);
  }
  {
    const double floor = 1e-3 * trv_test::rms(flute.samples, 0, n);
    for (double& v : flute.samples) v += floor * std::sqrt(3.0) * rng.next();
  }
  // A 200 Hz tone of twenty partials falling 2 dB each, up to 4 kHz, alone and over white noise
  // 75 dB under it.
  Sound to4k;
  to4k.samples.assign(n, 0.0);
  for (int k = 1; k <= 20; ++k) {
    const double a = 0.1 * std::pow(10.0, -0.1 * (k - 1));
    for (std::size_t i = 0; i < n; ++i)
      to4k.samples[i] += a * std::sin(2.0 * trv_test::kPi * 200.0 * k * i / rate + k);
  }
  Sound overNoise = to4k;
  {
    const double floor = std::pow(10.0, -75.0 / 20.0) * trv_test::rms(to4k.samples, 0, n);
    for (double& v : overNoise.samples) v += floor * std::sqrt(3.0) * rng.next();
  }
  // Band levels of the whole sound's middle, input against output.
  const std::size_t span = 4096;
  const std::size_t from = n / 2 - span / 2;
  auto bandOver = [&](const std::vector<double>& in, const std::vector<double>& out, double lo,
                      double hi) {
    return bandDb(out, from, span, lo, hi, rate) - bandDb(in, from, span, lo, hi, rate);
  };
  // /a/ voices: partials of 1 / k through the formants of /a/, a vibrato of `depth` at 5.3 Hz,
  // faded in over 30 ms and out over `fadeOut` seconds, peak 0.5, a second at `at` Hz.
  const double formants[][3] = {{800.0, 80.0, 1.0}, {1150.0, 90.0, 0.5}, {2900.0, 120.0, 0.1}};
  auto voices = [&](std::initializer_list<double> f0s, double depth, double fadeOut, double at) {
    Sound v;
    v.sampleRate = static_cast<int>(at);
    const auto frames = static_cast<std::size_t>(at);
    v.samples.assign(frames, 0.0);
    const double w = 2.0 * trv_test::kPi * 5.3;
    for (const double f0 : f0s) {
      const double seed = f0 / 100.0;
      for (int k = 1; k * f0 < 0.45 * at; ++k) {
        double g = 1e-3;
        for (const auto& fm : formants) {
          g += fm[2] / (1.0 + std::pow((k * f0 - fm[0]) / fm[1], 2.0));
        }
        for (std::size_t i = 0; i < frames; ++i) {
          const double t = static_cast<double>(i) / at;
          const double phase = 2.0 * trv_test::kPi * f0 *
                               (t - depth / w * (std::cos(w * t + seed) - std::cos(seed)));
          v.samples[i] += g / k * std::sin(k * phase + seed * k);
        }
      }
    }
    double top = 0.0;
    for (const double x : v.samples) top = std::max(top, std::fabs(x));
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / at;
      v.samples[i] *= 0.5 / top * std::min({1.0, t / 0.03, (1.0 - t) / fadeOut});
    }
    return v;
  };
  // A high /a/ ending in 5 ms, a close minor triad, and a pulse-driven high /a/ with its floor of
  // noise, whose first frames read no series.
  const Sound highA = voices({880.0}, 0.012, 0.005, rate);
  const Sound triad = voices({261.6, 311.1, 392.0}, 0.01, 0.03, rate);
  // Triads at 22.05 kHz, whose partials fall on a comb finer than any of their notes: A3 minor,
  // and close major on C4.
  const Sound lowMinor22k = voices({220.0, 261.6, 329.6}, 0.01, 0.03, 22050.0);
  const Sound closeMajor22k = voices({261.6, 329.6, 392.0}, 0.01, 0.03, 22050.0);
  // A high /o/ (880 Hz, its partials in sine phase, its second 45 dB under its first), faded in
  // over 30 ms and out over 5 ms, whose first frames read no series from its first partial.
  Sound highO;
  highO.samples.assign(n, 0.0);
  {
    const double o[][3] = {{450.0, 70.0, 1.0}, {800.0, 80.0, 0.4}, {2830.0, 100.0, 0.05}};
    const double w = 2.0 * trv_test::kPi * 5.3;
    for (int k = 1; k * 880.0 < 0.45 * rate; ++k) {
      double g = 1e-3;
      for (const auto& fm : o) g += fm[2] / (1.0 + std::pow((k * 880.0 - fm[0]) / fm[1], 2.0));
      for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase =
            2.0 * trv_test::kPi * 880.0 * (t - 0.012 / w * (std::cos(w * t) - 1.0));
        highO.samples[i] += g / k * std::sin(k * phase);
      }
    }
    double top = 0.0;
    for (const double x : highO.samples) top = std::max(top, std::fabs(x));
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      highO.samples[i] *= 0.5 / top * std::min({1.0, t / 0.03, (1.0 - t) / 0.005});
    }
  }
  Sound pulsedA;
  {
    trv_test::VowelSpec v;
    v.sampleRate = rate;
    v.duration = 1.0;
    v.f0Begin = v.f0End = 880.0;
    v.vibratoRate = 5.5;
    v.vibratoDepth = 0.012;
    v.formants = {{800.0, 80.0}, {1150.0, 90.0}, {2900.0, 120.0}};
    pulsedA.samples = trv_test::makeVowel(v).samples;
  }
  // Sines at 0.8 faded in and out over 30 ms, and their plain transposition's peak.
  auto fadedSine = [&](double f, int sampleRate) {
    Sound s;
    s.sampleRate = sampleRate;
    const auto frames = static_cast<std::size_t>(0.8 * sampleRate);
    s.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      const double edge = std::min({1.0, t / 0.03, (0.8 - t) / 0.03});
      s.samples[i] = 0.8 * edge * std::sin(2.0 * trv_test::kPi * f * t);
    }
    return s;
  };
  auto peakOf = [](const std::vector<double>& x) {
    double p = 0.0;
    for (const double v : x) p = std::max(p, std::fabs(v));
    return p;
  };
  auto nearPlain = [&](const Sound& input) {
    return [&, input](const std::vector<double>&, const std::vector<double>& out) {
      const double plain = peakOf(
          process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-trans", "-1200", "-Z"}, "plain.wav")
              .channel(0));
      EXPECT_LE(peakOf(out), 1.1 * plain);
    };
  };
  const Sound sine22k = fadedSine(600.0, 22050);
  const Sound sine44k = fadedSine(600.0, 44100);
  // A steep top: 1, 2 and 3 kHz at 0, -6 and -12 dB, the partials from 4 kHz up 70 dB under the
  // first, over a recording's floor 90 dB under full scale.
  Sound steepTop;
  steepTop.samples.assign(n, 0.0);
  for (int k = 1; k <= 20; ++k) {
    const double a = 0.15 * (k <= 3 ? std::pow(0.5, k - 1) : 3e-4);
    for (std::size_t i = 0; i < n; ++i)
      steepTop.samples[i] += a * std::sin(2.0 * trv_test::kPi * 1000.0 * k * i / rate);
  }
  for (double& v : steepTop.samples) v += 3e-5 * std::sqrt(3.0) * rng.next();
  const std::size_t mid = n / 2 - n / 8;
  // Three equal notes closer than the window parts (262/330/392 Hz): each note moved keeps a
  // steady level, its beat over 60 ms as small as the plain transposition's (1.2 to 3 % of its
  // mean), not swung by a line drawn through peaks that beat with the notes' phases (4 to 7 %).
  const Sound equalChord = sum({{261.6, 0.15}, {329.6, 0.15}, {392.0, 0.15}});
  auto steadyNotes = [&](double cents) {
    return [&, cents](const std::vector<double>&, const std::vector<double>& out) {
      const auto span = static_cast<std::size_t>(0.06 * rate);
      for (const double f : {261.6, 329.6, 392.0}) {
        const double moved = f * std::pow(2.0, cents / 1200.0);
        std::vector<double> a;
        for (std::size_t s = n / 4; s + span < 3 * n / 4; s += n / 200) {
          double re = 0.0, im = 0.0;
          trv_test::demodulate(out, s, span, moved, rate, re, im);
          a.push_back(std::hypot(re, im));
        }
        double mean = 0.0, var = 0.0;
        for (const double v : a) mean += v / a.size();
        for (const double v : a) var += (v - mean) * (v - mean) / a.size();
        EXPECT_LT(std::sqrt(var) / mean, 0.045) << f << " Hz";
      }
    };
  };
  auto levelWithin3Db = [&](const std::vector<double>& in, const std::vector<double>& out) {
    EXPECT_NEAR(rmsDb(out), rmsDb(in), 3.0);
  };
  struct Row {
    const char* name;
    Sound input;
    const char* cents;
    std::function<void(const std::vector<double>& in, const std::vector<double>& out)> check;
  } rows[] = {
      {"steep top", sum(steep), "1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         // The new partials from 4 to 10 kHz, 2 kHz apart, where the input has its own.
         for (int k = 2; k <= 5; ++k) {
           const double f = 2000.0 * k;
           EXPECT_NEAR(level(out, mid, f), level(in, mid, f), 10.0) << f << " Hz";
         }
       }},
      {"partials 29 dB under the first", faint(29.0), "1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_NEAR(level(out, mid, 600.0), level(in, mid, 600.0), 6.0);
       }},
      {"partials 31 dB under the first", faint(31.0), "1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_NEAR(level(out, mid, 600.0), level(in, mid, 600.0), 6.0);
       }},
      {"four sines", sines, "-700",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_NEAR(rmsDb(out), rmsDb(in), 3.0);
       }},
      {"four sines", sines, "700",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_NEAR(rmsDb(out), rmsDb(in), 6.0);
       }},
      {"narrow formants", narrow, "-500",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(lpcEnvelopeDistance(in, out, rate), 2.5);
       }},
      {"narrow formants", narrow, "-1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(lpcEnvelopeDistance(in, out, rate), 4.0);
       }},
      {"flute", flute, "-1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(bandOver(in, out, 2400.0, 3000.0), 6.0);
         EXPECT_LE(bandOver(in, out, 3000.0, 4000.0), 6.0);
       }},
      {"noise floor", overNoise, "-1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(bandOver(in, out, 4400.0, 8800.0), 6.0);
       }},
      {"noise floor", overNoise, "1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(bandOver(in, out, 4400.0, 8800.0), 6.0);
       }},
      {"empty top band", to4k, "1200",
       [&](const std::vector<double>&, const std::vector<double>& out) {
         EXPECT_LE(bandDb(out, from, span, 4400.0, 0.45 * rate, rate) -
                       bandDb(out, from, span, 0.0, 0.5 * rate, rate),
                   -40.0);
       }},
      {"high vowel's end", highA, "1200",
       [&](const std::vector<double>&, const std::vector<double>& out) {
         EXPECT_LE(loudestStretchOverBody(out, rate), 6.0);
       }},
      {"high vowel's start", pulsedA, "1200",
       [&](const std::vector<double>&, const std::vector<double>& out) {
         EXPECT_LE(loudestStretchOverBody(out, rate), 6.0);
       }},
      {"high /o/'s start", highO, "1200",
       [&](const std::vector<double>&, const std::vector<double>& out) {
         EXPECT_LE(loudestStretchOverBody(out, rate), 6.0);
       }},
      {"faded sine at 22.05 kHz", sine22k, "-1200", nearPlain(sine22k)},
      {"faded sine at 44.1 kHz", sine44k, "-1200", nearPlain(sine44k)},
      {"steep top", steepTop, "-1200",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(bandOver(in, out, 3200.0, 4031.0), 6.0);
       }},
      {"steep top", steepTop, "-500",
       [&](const std::vector<double>& in, const std::vector<double>& out) {
         EXPECT_LE(bandOver(in, out, 3200.0, 4031.0), 6.0);
       }},
      {"close triad", triad, "-1200", levelWithin3Db},
      {"close triad", triad, "700", levelWithin3Db},
      {"close triad", triad, "1200", levelWithin3Db},
      {"A3 minor triad at 22.05 kHz", lowMinor22k, "700", levelWithin3Db},
      {"close major triad at 22.05 kHz", closeMajor22k, "1900", levelWithin3Db},
      {"equal close chord", equalChord, "700", steadyNotes(700.0)},
      {"equal close chord", equalChord, "-500", steadyNotes(-500.0)},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + ", " + r.cents + " cents");
    if (r.input.samples.size() == n) r.input.sampleRate = static_cast<int>(rate);
    const Sound out =
        process(r.input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-transke", r.cents, "-Z"});
    const std::vector<double> x = out.channel(0);
    ASSERT_EQ(x.size(), r.input.samples.size());
    r.check(r.input.samples, x);
    double peak = 0.0;
    for (const double v : x) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0);
  }
}

// A harmonic sound in 16 bits cut at both ends (its first and last samples far from zero) moved
// down an octave with its envelope kept. The frames whose window reaches past an end hold the
// cut's broad spectrum over the sound's noise floor: the bins above the partials, which the kept
// envelope raises by up to 55 dB, made a burst of 1.8 to 4 times the middle's peak (1.8 times
// full scale from a sound at half of it), and the peaks the cut spreads between the partials
// hid the series of a tone of two partials, whose stronger second one then kept its level over
// the first 10 ms where the line through the partials lowers it by 6.5 dB after (1.6 times the
// middle's peak). The first and last 5 ms must peak no higher than 1.15 times the middle half,
// and no sample beyond full scale.
TEST_F(TrvSound, ACutSoundMovedDownKeepingItsEnvelopeHasNoBurstAtItsEnds) {
  // Ten partials of uneven amplitudes and phases, whose strong upper partials leave the cut's
  // spectrum above them stronger than the steady frames' floor; and a tone whose second partial
  // stands 5.8 dB over its first.
  const std::vector<std::pair<double, double>> ten = {
      {0.63, 3.9}, {0.02, 4.7}, {1.0, 3.1},  {0.12, 5.4}, {0.63, 2.2},
      {0.72, 5.6}, {0.57, 0.1}, {0.15, 4.7}, {0.05, 5.1}, {0.4, 0.2}};
  const std::vector<std::pair<double, double>> two = {{1.0, 0.0}, {1.96, 1.0}};
  struct Row {
    double f0, rate;
    const std::vector<std::pair<double, double>>& partials;  // amplitude, phase
    std::vector<std::string> options;
  } rows[] = {{570.5, 16000.0, ten, {"-transke", "-1200", "-D2"}},
              {285.25, 16000.0, ten, {"-transke", "-1200"}},
              {570.5, 22050.0, ten, {"-transke", "-1200"}},
              {852.8, 22050.0, two, {"-transke", "-1200"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.f0) + " Hz at " + std::to_string(r.rate) +
                 (r.options.size() > 2 ? " -D2" : ""));
    Sound input;
    input.sampleRate = static_cast<int>(r.rate);
    input.samples.assign(static_cast<std::size_t>(0.5 * r.rate), 0.0);
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
      for (std::size_t k = 0; k < r.partials.size(); ++k) {
        input.samples[i] +=
            r.partials[k].first *
            std::sin(2.0 * trv_test::kPi * static_cast<double>(k + 1) * r.f0 * i / r.rate +
                     r.partials[k].second);
      }
    }
    double top = 0.0;
    for (const double v : input.samples) top = std::max(top, std::fabs(v));
    for (double& v : input.samples) v *= 0.5 / top;
    std::vector<std::string> options = r.options;
    options.push_back("-Z");
    const std::vector<double> x =
        process(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, options).channel(0);
    ASSERT_GE(x.size(), input.samples.size());
    auto peak = [&](std::size_t begin, std::size_t end) {
      double p = 0.0;
      for (std::size_t i = begin; i < end; ++i) p = std::max(p, std::fabs(x[i]));
      return p;
    };
    const auto edge = static_cast<std::size_t>(0.005 * r.rate);
    const double body = peak(x.size() / 4, 3 * x.size() / 4);
    EXPECT_LT(peak(0, edge), 1.15 * body) << "the first 5 ms";
    EXPECT_LT(peak(x.size() - edge, x.size()), 1.15 * body) << "the last 5 ms";
    EXPECT_LT(peak(0, x.size()), 1.0);
  }
}

// A sine faded in and out over 20 ms, moved down with its envelope kept. Within a fade the
// window holds a sine whose level changes, whose spectrum spreads into a skirt of weak peaks
// around it, far closer than its own frequency: read as a series of partials and moved down an
// octave under the sine, where the envelope is held at the sine's level, the skirt took that
// level and the fade-in burst to 1.66 times the body (from a sine at 0.7, 16 samples beyond full
// scale). The sound may rise no higher than its body anywhere.
TEST_F(TrvSound, AFadedSineMovedDownKeepingItsEnvelopeRisesNoHigherThanItsBody) {
  Sound input;
  input.sampleRate = 44100;
  const std::size_t n = 53000;
  const auto fade = static_cast<std::size_t>(0.02 * input.sampleRate);
  input.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double g =
        std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
    input.samples[i] = 0.7 * g * std::sin(2.0 * trv_test::kPi * 1000.0 * i / input.sampleRate);
  }
  const std::vector<std::vector<std::string>> lines = {
      {"-transke", "-1200"}, {"-transke", "-700"}, {"-transmo", "2", "-transke", "-1200"}};
  for (std::vector<std::string> options : lines) {
    SCOPED_TRACE(options[options.size() - 1] + (options.size() > 2 ? " -transmo 2" : ""));
    options.push_back("-Z");
    const std::vector<double> x =
        process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, options).channel(0);
    ASSERT_GE(x.size(), n / 2);
    double body = 0.0;
    double top = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (i >= x.size() / 4 && i < 3 * x.size() / 4) body = std::max(body, std::fabs(x[i]));
      top = std::max(top, std::fabs(x[i]));
    }
    EXPECT_NEAR(body, 0.7, 0.05);
    EXPECT_LT(top, 1.02 * body);
  }
}

// A high voice transposed with its envelope kept: a vowel with a vibrato of 3 % and its first
// formant at 300 Hz, whose envelope estimate follows its strong fundamental. An octave up (250
// Hz), read bin by bin, the kept envelope raised what lay below the fundamental and between the
// harmonics to the level of a partial, at the old pitch and its odd harmonics, which then stood
// as little as 13 dB under the new harmonics (less than 30 dB under in 30 and 58 of the 80
// frames), and the pitch read an octave low. An octave down (400 Hz at 48 kHz), the new
// fundamental fell where the estimate falls away below the old one and came out weaker than the
// old fundamental, now its second partial, by up to 12 dB, which kept the old pitch. A breathy
// 310 Hz voice (half a second) whose narrow upper formants lie on its 9th and 11th partials, an
// octave up: the envelope estimate peaks on those two partials, and the breath noise the
// transposition brought there was raised to their level, so that the old pitch's partials up to
// 5 kHz stood as little as 17 dB under the new ones (less than 27 dB under in 19 of the 30
// frames; held steady, the voice read at its old pitch in Praat). In every 40 ms frame, in all but
// 2 % of them, the old pitch must stay under the new: the old f0 and 3 f0 30 dB under 2 f0 and 4 f0
// an octave up, at 22.05 kHz and, with every second pulse weaker, at 44.1 kHz; the breathy voice's
// odd partials, where its breath moved up with the partials lies, 24 dB under its even ones, which
// take the envelope's level (its breath lies 23 to 30 dB under its partials' envelope, which
// the breath keeps; 26 dB held only while a series read at twice its spacing, on a third of the
// frames, raised the new partials 6 dB over the envelope, flickering from frame to frame); f0
// and 2 f0 no more than 10 dB over f0 / 2 and 3 f0 / 2 an octave down. Every voice's partials
// lie within 6 dB of the line through the input's partials at their frequencies, 3 dB in the
// median, and its level within 6 dB of what the line gives.
TEST_F(TrvSound, OctaveUpOrDownKeepingTheEnvelopeLeavesNoOldPitch) {
  struct Voice {
    double rate;
    double alternation;
    const char* cents;
    std::vector<double> old;  // the old pitch's partials, in multiples of the input's f0
    std::vector<double> now;  // the new pitch's
    double most;              // dB the old may stand over the new
    double f0;                // of the input
    double floorDb = -35.0;   // the noise's level
    std::vector<std::pair<double, double>> formants = {
        {300.0, 80.0}, {2500.0, 120.0}, {3300.0, 200.0}};
    double duration = 1.0;  // s
  };
  const Voice voices[] = {{22050.0, 0.0, "1200", {1.0, 3.0}, {2.0, 4.0}, -30.0, 250.0},
                          {44100.0, 0.05, "1200", {1.0, 3.0}, {2.0, 4.0}, -30.0, 250.0},
                          {48000.0, 0.0, "-1200", {1.0, 2.0}, {0.5, 1.5}, 10.0, 400.0},
                          {44100.0,
                           0.0,
                           "1200",
                           {1.0, 3.0, 5.0, 7.0, 9.0, 11.0, 13.0, 15.0},
                           {2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 14.0, 16.0},
                           -24.0,
                           310.0,
                           -25.0,
                           {{300.0, 80.0}, {2790.0, 80.0}, {3410.0, 80.0}},
                           0.5}};
  for (const Voice& v : voices) {
    SCOPED_TRACE(std::to_string(v.rate) + " Hz, " + v.cents + " cents, f0 " + std::to_string(v.f0));
    trv_test::VowelSpec spec;
    spec.sampleRate = v.rate;
    spec.duration = v.duration;
    spec.f0Begin = spec.f0End = v.f0;
    spec.vibratoRate = 5.5;
    spec.vibratoDepth = 0.03;
    spec.floorDb = v.floorDb;
    spec.alternation = v.alternation;
    spec.formants = v.formants;
    Sound input;
    input.sampleRate = static_cast<int>(v.rate);
    input.samples = trv_test::makeVowel(spec).samples;
    const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"-transke", v.cents, "-Z"});
    const std::vector<double> x = out.channel(0);
    ASSERT_EQ(x.size(), input.samples.size());
    const double delay = trv_test::formantDelay(v.rate);
    const auto length = static_cast<std::size_t>(0.04 * v.rate);
    const auto power = [&](std::size_t begin, double f0, const std::vector<double>& partials) {
      double sum = 0.0;
      for (const double k : partials) {
        double re = 0.0, im = 0.0;
        trv_test::demodulate(x, begin, length, k * f0, v.rate, re, im);
        sum += re * re + im * im;
      }
      return sum;
    };
    int frames = 0, leaking = 0;
    double worst = -300.0;
    for (double t = 0.1; t < v.duration - 0.1; t += 0.01) {
      const double f0 = spec.f0At(t - delay);
      const auto begin = static_cast<std::size_t>((t - 0.02) * v.rate);
      const double level = 10.0 * std::log10(power(begin, f0, v.old) / power(begin, f0, v.now));
      worst = std::max(worst, level);
      ++frames;
      if (level > v.most) ++leaking;
    }
    EXPECT_LE(leaking, frames / 50)
        << "the old pitch reaches " << worst << " dB in " << leaking << " of " << frames;
    const EnvelopeFit fit =
        partialsAgainstEnvelope(input.samples, x, v.rate, std::exp2(std::atof(v.cents) / 1200.0),
                                [&](double t) { return spec.f0At(t - delay); });
    EXPECT_LE(std::fabs(fit.worst), 6.0) << fit.worst;
    EXPECT_LE(fit.median, 3.0);
    EXPECT_LE(std::fabs(fit.level), 6.0);
  }
}

// The frequency in [lo, hi] Hz (1 Hz steps) where x[begin, begin + 8192) has its largest
// Hann-windowed single-frequency DFT.
double peakFrequency(const std::vector<double>& x, std::size_t begin, double lo, double hi) {
  double best = -1.0;
  double where = lo;
  for (double f = lo; f <= hi; f += 1.0) {
    double re = 0.0;
    double im = 0.0;
    trv_test::demodulate(x, begin, 8192, f, 44100.0, re, im);
    if (std::hypot(re, im) > best) {
      best = std::hypot(re, im);
      where = f;
    }
  }
  return where;
}

// A frozen spectrum (-Afreeze 20: 20 frames collected, then held) lasts exactly as long as the
// input, stretched or not, and holds the tone it froze.
TEST_F(TrvSound, FrozenSpectrumLastsAsLongAsTheInput) {
  const Sound input = toneSound(88200, 1, 440.0, 0.5, 0.0);
  const struct {
    std::vector<std::string> stretch;
    double factor;
  } cases[] = {{{}, 1.0}, {{"-D2"}, 2.0}, {{"-D0.5"}, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    std::vector<std::string> options{"-Afreeze", "20"};
    options.insert(options.end(), c.stretch.begin(), c.stretch.end());
    options.push_back("-Z");
    const Sound out = process(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, options);
    EXPECT_EQ(out.frames(), std::llround(c.factor * input.frames()));
    const std::vector<double> x = out.channel(0);
    for (double v : x) ASSERT_TRUE(std::isfinite(v));
    const std::size_t mid = x.size() / 2;
    EXPECT_NEAR(
        20.0 * std::log10(trv_test::rms(x, mid - 8192, mid + 8192) / (0.5 / std::sqrt(2.0))), 0.0,
        3.0);
    if (c.factor == 1.0) {
      EXPECT_NEAR(peakFrequency(x, mid - 4096, 400.0, 480.0), 440.0, 2.0);
    }
  }
}

// The multiplying mixers multiply the two spectra as they come, so their output level is the
// product of the inputs' levels: noise shaped by a vowel's LPC envelope exceeds full scale. The
// run says so and names -norm, with which the output peaks at full scale.
TEST_F(TrvSound, MultiplyingMixerNamesTheNormalisationWhenItClips) {
  const std::string noise = path("noise.wav");
  const std::string vowel = path("vowel.wav");
  ASSERT_TRUE(trv_test::writeSound(noise, toneSound(44100, 1, 440.0, 0.0, 0.3),
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(
      trv_test::writeSound(vowel, vowelSound(44100, 150.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  for (const char* kind : {"-Gmul", "-Gamul"}) {
    SCOPED_TRACE(kind);
    for (const bool normalise : {false, true}) {
      std::vector<std::string> args{"-S" + noise, "-A", "-s" + vowel, "-alpc", kind};
      if (normalise) args.push_back("-norm");
      args.push_back("-Z");
      args.push_back(path("mixed.wav"));
      const TrvRun run = runTrv(args);
      ASSERT_EQ(run.status, 0) << run.err;
      Sound out;
      ASSERT_TRUE(trv_test::readSound(path("mixed.wav"), out));
      EXPECT_EQ(out.frames(), 44100);
      double peak = 0.0;
      for (double v : out.samples) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
      }
      const bool clipped = run.err.find("exceed full scale") != std::string::npos;
      if (normalise) {
        EXPECT_FALSE(clipped) << run.err;
        EXPECT_GT(peak, 0.99);
      } else {
        ASSERT_TRUE(clipped) << run.err;
        EXPECT_NE(run.err.find("-norm"), std::string::npos) << run.err;
      }
    }
  }
}

}  // namespace
