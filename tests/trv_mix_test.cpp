// Two-input mixing with trv: cross synthesis of a harmonic source with a resonant noise, every
// mixer kind the help lists, the two inputs kept in time, and a C host of the library's cross
// set-up giving the mix the command line gives, run end to end on generated sounds. Each run has
// a time limit, so a run that does not end fails instead of stalling.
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
#include "engine/public/trv_handle.h"
#include "engine/tests/engine_host_support.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

extern "C" int trv_c_host_cross_inputs(int form, int flags, int channels, const float* in1,
                                       const float* in2, int frames, int frames2, int block,
                                       float* out, int capacity);

namespace {

using trv_test::interleave;
using trv_test::Sound;

constexpr int kMixRate = 44100;
constexpr std::int64_t kMixFrames = 88200;  // 2 s

// The source: harmonics of 220 Hz with amplitudes 1/sqrt(k) up to 8 kHz.
Sound harmonicSource(std::int64_t frames = kMixFrames) {
  Sound s;
  s.samples.resize(frames);
  for (std::int64_t i = 0; i < frames; ++i) {
    double v = 0.0;
    for (int k = 1; 220.0 * k < 8000.0; ++k) {
      v += std::sin(2.0 * trv_test::kPi * 220.0 * k * i / kMixRate) / std::sqrt(k);
    }
    s.samples[static_cast<std::size_t>(i)] = 0.05 * v;
  }
  return s;
}

// White noise (fixed seed) through one resonance at `resonance` Hz.
Sound resonantNoise(double resonance, std::int64_t frames = kMixFrames) {
  Sound s;
  s.samples.resize(frames);
  const double r = std::exp(-trv_test::kPi * 150.0 / kMixRate);
  const double a1 = 2.0 * r * std::cos(2.0 * trv_test::kPi * resonance / kMixRate);
  const double a2 = -r * r;
  std::uint64_t state = 987654321u;
  double y1 = 0.0;
  double y2 = 0.0;
  for (std::int64_t i = 0; i < frames; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double x = static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    const double y = x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    s.samples[static_cast<std::size_t>(i)] = 0.01 * y;
  }
  return s;
}

// The largest |a[i] - b[i]| over the samples of a (b holds as many or more).
double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
  return largest;
}

// The two runs wrote one sound, sample for sample.
void expectSameSound(const Sound& a, const Sound& b) {
  ASSERT_EQ(a.frames(), b.frames());
  EXPECT_TRUE(a.samples == b.samples)
      << "largest difference " << largestDifference(a.samples, b.samples);
}

double magnitudeAt(const std::vector<double>& x, double f) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, 22050, 32768, f, kMixRate, re, im);
  return std::hypot(re, im);
}

// Streams `in1` and `in2` (one channel each) through an engine that trvinit builds from the
// trv words `options` with both inputs and the output in memory, in blocks of 1024 frames, and
// drains it; empty on a failure (reported). A shorter `in2` ends first: its end is declared
// (an inFrames2 of -1) once its last frames are given.
Sound streamTwoInputs(const std::vector<std::string>& options, const Sound& in1, const Sound& in2) {
  using namespace trv_2_99_115;
  std::vector<std::string> words{
      "trv", "-quiet", "-Imem", "-numC", "1", "-R" + std::to_string(kMixRate), "-imem"};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back("--");
  const std::vector<const char*> argv = engine_host::argvOf(words);
  P_handle* h = nullptr;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 1024, 0, nullptr)) {
    ADD_FAILURE() << engine_host::errorText();
    return Sound{};
  }
  const std::vector<float> x(in1.samples.begin(), in1.samples.end());
  const std::vector<float> y(in2.samples.begin(), in2.samples.end());
  std::vector<float> samples;
  bool ok = true;
  bool secondEnded = false;
  for (std::size_t at = 0; ok && at < x.size(); at += 1024) {
    const int m = static_cast<int>(std::min<std::size_t>(1024, x.size() - at));
    const int m2 = static_cast<int>(std::min<std::size_t>(m, y.size() - std::min(at, y.size())));
    ok = process<const float, const float>(h, x.data() + at, m, m2 > 0 ? y.data() + at : nullptr,
                                           m2) >= 0;
    if (ok && !secondEnded && at + m2 >= y.size() && y.size() < x.size()) {
      secondEnded = true;
      ok = process<const float, const float>(h, nullptr, 0, nullptr, -1) >= 0;
    }
    engine_host::takeOutput(h, samples);
  }
  for (int round = 0; ok && round < 100000; ++round) {
    const std::size_t before = samples.size();
    const int level = processToEOF(h, 0);
    ok = level >= 0;
    engine_host::takeOutput(h, samples);
    if (level == 0 && samples.size() == before) break;
  }
  if (!ok) ADD_FAILURE() << engine_host::errorText();
  shutdown(h);
  Sound out;
  if (ok) out.samples.assign(samples.begin(), samples.end());
  return out;
}

// Harmonics of 220 or 330 Hz sounding in the spans of `spans` (seconds) of a 0.9 s sound, in
// `channels` equal channels.
Sound harmonicSpans(double f0, const std::vector<std::pair<double, double>>& spans, int channels) {
  return trv_test::harmonicSpans(f0, spans, 39690, channels, kMixRate);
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
    double length;          // output frames over input frames
    bool sanitized = true;  // run under the sanitizers too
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
      // Shape invariance on the phases of the second input, with their transients detected in
      // either input's analysis (slow under the sanitizers, where the mixer's copy they reach
      // adds nothing to the rows above).
      {{"-Gcross", "-X1", "-x0", "-Y0", "-y1", "-shape", "4", "-P1"}, 1.0, false},
      {{"-Gcross", "-X1", "-x0", "-Y0", "-y1", "-shape", "4", "-p1"}, 1.0, false},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.sanitized) continue;
#endif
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
        EXPECT_LE(std::abs(trv_test::levelDelay(out.channel(ch), own.channel(0))), kHalfHop)
            << "channel " << ch;
      }
    }
  }
}

// The library's cross set-up, fed from memory by a C host, and its command-line twin give one
// mix: as long as the input, to the sample, with the same samples in the same time, with and
// without transient preservation (whose analysis looks ahead), whichever input holds the bursts,
// and with a second input that ends first (the host feeds the first alone from then on).
TEST_F(TrvMix, TheCHostAndTheCommandLineGiveOneMix) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(180));
  constexpr int kFrames = 39690;
  constexpr int kShortFrames = 26000;
  const Sound bursts = harmonicSpans(220.0, {{0.1, 0.25}, {0.4, 0.48}, {0.62, 0.8}}, 1);
  const Sound steady = harmonicSpans(330.0, {{0.0, 0.9}}, 1);
  Sound shortSteady = steady;
  shortSteady.samples.resize(kShortFrames);
  ASSERT_TRUE(trv_test::writeSound(path("bursts.wav"), bursts, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("steady.wav"), steady, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(
      trv_test::writeSound(path("short.wav"), shortSteady, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::vector<float> b(bursts.samples.begin(), bursts.samples.end());
  const std::vector<float> s(steady.samples.begin(), steady.samples.end());
  // The words the set-up gives trv_init_crossX(1, 1024, 1024, 0, 44100, 4, 0, 0, 1, 0, 1, 1, 512,
  // 0.3, flags): windows of 1024 frames, the product of the amplitude spectra and the first
  // input's frequencies; flag 2 preserves transients.
  const std::vector<std::string> words{"-Gcross", "-M1024",     "-m1024", "-N1024", "-oversamp",
                                       "4",       "-X0",        "-x0",    "-Y1",    "-y0",
                                       "-q1",     "-cross_exp", "1",      "-nmt"};
  struct Case {
    int flags;
    bool burstsFirst;
    int secondFrames;
  };
  const Case cases[] = {{0, true, kFrames},
                        {0, false, kFrames},
                        {2, true, kFrames},
                        {2, false, kFrames},
                        {2, true, kShortFrames}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << ", bursts as input " << (c.burstsFirst ? 1 : 2)
                 << ", second input of " << c.secondFrames << " frames");
    std::vector<float> out(2 * kFrames);
    const int n = trv_c_host_cross_inputs(0, c.flags, 1, (c.burstsFirst ? b : s).data(),
                                          (c.burstsFirst ? s : b).data(), kFrames, c.secondFrames,
                                          512, out.data(), static_cast<int>(out.size()));
    ASSERT_EQ(n, kFrames);
    const std::string second = c.secondFrames < kFrames ? "short.wav"
                               : c.burstsFirst          ? "steady.wav"
                                                        : "bursts.wav";
    std::vector<std::string> args{"-S" + path(c.burstsFirst ? "bursts.wav" : "steady.wav"), "-A",
                                  "-s" + path(second), "-a"};
    args.insert(args.end(), words.begin(), words.end());
    if (c.flags == 2) {
      for (const char* w : {"-P1", "-cross_ps", "0.3"}) args.push_back(w);
    }
    const Sound line = run(args);
    ASSERT_EQ(line.frames(), kFrames);
    const std::vector<double> host(out.begin(), out.begin() + n);
    EXPECT_EQ(trv_test::levelDelay(host, line.channel(0)), 0);
    EXPECT_LE(std::abs(trv_test::levelDelay(host, bursts.channel(0))), 64);  // half a step
    EXPECT_GT(trv_test::correlation(host, line.channel(0)), 0.999);
    if (c.secondFrames < kFrames) {
      EXPECT_EQ(largestDifference(line.channel(0), host), 0.0);
    }
  }
}

// A cross synthesis with the amplitudes of the resonant noise and the frequencies of the source,
// transposed by 300 cents keeping the envelope (-transke): the source's harmonics move from 220
// to 261.6 Hz and the resonance stays at 1000 Hz, so the fourth harmonic (1046.5 Hz), next to
// it, stays the strongest. The library, fed both inputs from memory, gives trv's samples, here
// and under a stretch curve with transients preserved (an analysis that looks ahead, behind
// which the second input's chain reads on), and with a second input that ends first, in a
// spectral addition, a cross synthesis with transients preserved and a stretch, and a
// multiplication (as long as trv's, whose second sound, a file, is read over the first's length:
// the samples differ).
TEST_F(TrvMix, EnvelopeTranspositionKeepsTheSecondInputsEnvelopeInTrvAndTheLibrary) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  {
    std::ofstream curve(path("stretch.txt"));
    curve << "0 1\n0.2 1.6\n0.4 0.8\n";
  }
  struct Row {
    std::vector<std::string> options;
    std::int64_t frames;
    bool envelope;                  // the resonance is measured
    bool sanitized;                 // run under the sanitizers too
    std::int64_t secondFrames = 0;  // the second input's frames, when it ends first
    bool sameSamples = true;        // the library's samples are trv's (else its length alone)
  };
  const std::vector<std::string> cross{"-Gcross", "-X0", "-x1", "-Y1", "-y0"};
  const Row rows[] = {
      {{"-transke", "300"}, 57330, true, false},
      {{"-P1", "-D" + path("stretch.txt")}, 22050, false, true},
      {{"-Gadd", "-X0.7", "-x0.5"}, 22050, false, true, 17000},
      {{"-Gcross", "-X0.7", "-x0.5", "-Y0.5", "-y0.5", "-q0.3", "-P1", "-D1.2"},
       22050,
       false,
       false,
       15000},
      {{"-Gmul"}, 22050, false, false, 15000, false},
  };
  for (const Row& row : rows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!row.sanitized) continue;
#endif
    SCOPED_TRACE(row.options.front() + " " + row.options.back());
    Sound source = harmonicSource(row.frames);
    Sound filter = resonantNoise(1000.0, row.secondFrames > 0 ? row.secondFrames : row.frames);
    // The samples the files hold, which the library then takes as they are.
    for (Sound* s : {&source, &filter}) {
      for (double& v : s->samples) v = static_cast<float>(v);
    }
    ASSERT_TRUE(trv_test::writeSound(path("sourcef.wav"), source, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE(trv_test::writeSound(path("filterf.wav"), filter, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::vector<std::string> options{"-A", "-a"};
    // The rows that name no mixer cross the two inputs.
    if (row.options.front().compare(0, 2, "-G") != 0) {
      options.insert(options.end(), cross.begin(), cross.end());
    }
    options.insert(options.end(), row.options.begin(), row.options.end());
    std::vector<std::string> args{"-S" + path("sourcef.wav"), "-s" + path("filterf.wav")};
    args.insert(args.end(), options.begin(), options.end());
    const Sound line = run(args);
    ASSERT_GT(line.frames(), 0);
    const std::vector<double> x = line.channel(0);
    if (row.envelope) {
      ASSERT_EQ(line.frames(), row.frames);
      const double f0 = 220.0 * std::pow(2.0, 300.0 / 1200.0);
      const double fourth = magnitudeAt(x, 4 * f0);
      for (int k = 2; k <= 8; ++k) {
        if (k == 4) continue;
        EXPECT_GT(fourth, 1.5 * magnitudeAt(x, k * f0)) << "harmonic " << k;
      }
    }
    options.push_back("-Z");
    const Sound library = streamTwoInputs(options, source, filter);
    ASSERT_EQ(library.frames(), line.frames());
    if (row.sameSamples) {
      EXPECT_EQ(largestDifference(x, library.samples), 0.0);
    } else {
      // A file's second input, read over the first's whole length, ends with it: the mix is as
      // long as the first input, as the help says. Its product of two spectra runs beyond full
      // scale (this float file keeps it); a file of 16-bit integers holds it clipped.
      EXPECT_EQ(line.frames(), row.frames);
      std::vector<std::string> fixedPoint = args;
      fixedPoint.push_back("-Osw16");
      const Sound clipped = run(fixedPoint);
      ASSERT_EQ(clipped.frames(), line.frames());
      double peak = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        peak = std::max(peak, std::fabs(x[i]));
        ASSERT_NEAR(clipped.samples[i], std::clamp(x[i], -1.0, 1.0), 1.0 / 32767.0) << i;
      }
      EXPECT_GT(peak, 1.0);
    }
  }
}

// A second input with fewer channels than the first is read as its copy in every channel: the
// mono one in every channel, the stereo one's second channel in the channels after it. Each mix
// gives the samples of the same second sound written into every channel, under stretches and
// transpositions and whichever input gives the phases, and where a mix list makes a channel of
// the first input longer than the others (the first channel or one in the middle), through to
// that channel's end, for every mixer.
TEST_F(TrvMix, ANarrowSecondInputMixesAsItsCopyInEveryChannel) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  constexpr std::int64_t kFrames = 22050;  // 0.5 s
  const auto tone = [](double f0, double on, double off) {
    return trv_test::harmonicSpans(f0, {{on, off}}, kFrames, 1, kMixRate);
  };
  std::vector<Sound> first;
  for (int c = 0; c < 4; ++c) first.push_back(tone(220.0 + 55.0 * c, 0.04 * c, 0.5));
  const Sound a = tone(330.0, 0.0, 0.5);
  const Sound b = tone(247.0, 0.1, 0.35);
  ASSERT_TRUE(trv_test::writeSound(path("first2.wav"), interleave({first[0], first[1]}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(
      trv_test::writeSound(path("first4.wav"), interleave(first), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("second1.wav"), a, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("second2.wav"), interleave({a, b}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(
      trv_test::writeSound(path("copy2.wav"), interleave({a, a}), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("copy4.wav"), interleave({a, b, b, b}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // A second sound longer than the first input's channels, and lists that lengthen the second of
  // two channels (to 0.7 s) and the second of four (to 0.75 s).
  const Sound c = trv_test::harmonicSpans(330.0, {{0.0, 0.8}}, 35280, 1, kMixRate);
  ASSERT_TRUE(trv_test::writeSound(path("secondlong1.wav"), c, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("copylong2.wav"), interleave({c, c}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("copylong4.wav"), interleave({c, c, c, c}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::ofstream(path("longer2.txt")) << path("first2.wav") << "\n[2 /0.2,1,0.7]\n";
  std::ofstream(path("longer4.txt")) << path("first4.wav") << "\n[2 /0.25,3,0.6]\n";
  struct Case {
    const char* first;
    const char* second;
    const char* copy;
    std::vector<std::string> options;
    bool sanitized = false;      // run under the sanitizers too: the others repeat its code paths
    const char* list = nullptr;  // the first input's mix list
  };
  const Case cases[] = {
      {"first2.wav",
       "second1.wav",
       "copy2.wav",
       {"-Gcross", "-X0", "-x1", "-Y1", "-y0", "-D1.5"},
       true},
      {"first2.wav",
       "second1.wav",
       "copy2.wav",
       {"-Gcross", "-X1", "-x0", "-Y0", "-y1", "-transke", "300"}},
      {"first4.wav", "second2.wav", "copy4.wav", {"-Gamul", "-P1", "-trans", "300"}},
      {"first2.wav",
       "secondlong1.wav",
       "copylong2.wav",
       {"-Gadd", "-X1", "-x1"},
       true,
       "longer2.txt"},
      {"first2.wav",
       "secondlong1.wav",
       "copylong2.wav",
       {"-Gcross", "-X0", "-x1", "-P1", "-D1.5"},
       false,
       "longer2.txt"},
      {"first2.wav", "secondlong1.wav", "copylong2.wav", {"-Gamul"}, false, "longer2.txt"},
      {"first4.wav",
       "secondlong1.wav",
       "copylong4.wav",
       {"-Gcross", "-X0.5", "-x0.5"},
       false,
       "longer4.txt"},
      {"first4.wav", "secondlong1.wav", "copylong4.wav", {"-Gmul"}, false, "longer4.txt"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.sanitized) continue;
#endif
    std::string name = std::string(c.first) + " " + c.second + " ";
    if (c.list != nullptr) name += std::string("-mixlist ") + c.list + " ";
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    Sound outs[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args{"-S" + path(c.first), "-A", "-s" + path(i ? c.copy : c.second),
                                    "-a"};
      if (c.list != nullptr) {
        args.push_back("-mixlist");
        args.push_back(path(c.list));
      }
      args.insert(args.end(), c.options.begin(), c.options.end());
      outs[i] = run(args);
    }
    ASSERT_GT(outs[0].frames(), kFrames / 2);
    EXPECT_GT(trv_test::rms(outs[0].channel(outs[0].channels - 1), 0, outs[0].frames()), 1e-3);
    expectSameSound(outs[0], outs[1]);
  }
}

// A multiplication reads the second input over the first input's whole length as its mix list
// gives it (the longest channel's), faster or slower, so that both end together: the mix is as
// long as the first input read through its list, and a step of the second sound at half its
// length lands at half of that length in every channel, the longest included.
TEST_F(TrvMix, AMultiplicationSpreadsTheSecondInputOverTheFirstAsItsListReadsIt) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  constexpr std::int64_t kFrames = 22050;             // 0.5 s
  constexpr std::int64_t kListed = kFrames + 8820;    // the list adds 0.2 s to channel 2
  constexpr std::int64_t kSecond = 26460;             // 0.6 s, its step at 0.3 s
  constexpr double kStep = 0.5 * kListed / kMixRate;  // where the step must land
  Sound steady;
  steady.samples.resize(kFrames);
  for (std::int64_t i = 0; i < kFrames; ++i) {
    steady.samples[i] = 0.3 * std::sin(2.0 * trv_test::kPi * 440.0 * i / kMixRate);
  }
  Sound step = steady;
  step.samples.resize(kSecond);
  for (std::int64_t i = 0; i < kSecond; ++i) {
    step.samples[i] =
        std::sin(2.0 * trv_test::kPi * 440.0 * i / kMixRate) * (i < kSecond / 2 ? 0.5 : 0.1);
  }
  ASSERT_TRUE(trv_test::writeSound(path("steady2.wav"), interleave({steady, steady}),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("step.wav"), step, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::ofstream(path("longer.txt")) << path("steady2.wav") << "\n[2 /0.2,1]\n";
  for (const char* mixer : {"-Gamul", "-Gmul", "-Gpmul"}) {
    SCOPED_TRACE(mixer);
    const Sound out = run({"-mixlist", path("longer.txt"), "-S" + path("steady2.wav"), "-A",
                           "-s" + path("step.wav"), "-a", mixer});
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), kListed);
    if (std::string(mixer) != "-Gamul") continue;
    // The product's level follows the step's: 0.5 before it, 0.1 after, by 10 ms blocks.
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<double> x = out.channel(ch);
      const std::size_t block = kMixRate / 100;
      double at = -1.0;
      const double before = trv_test::rms(x, kMixRate / 10, kMixRate / 10 + block);
      for (std::size_t i = kMixRate / 10; i + block < x.size(); i += block) {
        if (trv_test::rms(x, i, i + block) < 0.5 * before) {
          at = static_cast<double>(i) / kMixRate;
          break;
        }
      }
      EXPECT_NEAR(at, kStep, 0.02) << "channel " << ch;
      // The lengthened channel holds the second input to its end.
      if (ch == 1) {
        EXPECT_GT(trv_test::rms(x, kListed - 2 * block, kListed - block), 0.1 * before);
      }
    }
  }
}

// -c<n> mixes channel n of the second input as read through its mix list into every channel: the
// mix is that of the list's channel rendered to a file; a list that gives the second input more
// channels than the first has is refused, as a wider file is, without -c.
TEST_F(TrvMix, TheChannelThatCChoosesIsTheSecondInputsAsItsListGivesIt) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(60));
  constexpr std::int64_t kFrames = 22050;
  const Sound first = trv_test::harmonicSpans(220.0, {{0.0, 0.5}}, kFrames, 2, kMixRate);
  const Sound noise = resonantNoise(1000.0, kFrames);
  Sound third = noise;
  third.samples.assign(kFrames, 0.0);
  for (std::int64_t i = 4410; i < kFrames; ++i) {
    third.samples[i] = static_cast<double>(0.8f * static_cast<float>(noise.samples[i - 4410]));
  }
  ASSERT_TRUE(trv_test::writeSound(path("first.wav"), first, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("noise.wav"), noise, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(trv_test::writeSound(path("third.wav"), third, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::ofstream(path("three.txt")) << path("noise.wav") << "\n[2 /0,1,0.5] [3 /0.1,1,0.8]\n";
  const std::vector<std::string> mix{
      "-S" + path("first.wav"), "-A", "-s" + path("noise.wav"), "-a", "-Gadd", "-X1", "-x1"};
  std::vector<std::string> chosen = mix;
  for (const char* w : {"-mixlist", "", "-c3"}) chosen.push_back(w);
  chosen[chosen.size() - 2] = "," + path("three.txt");
  const Sound listed = run(chosen);
  const Sound rendered =
      run({"-S" + path("first.wav"), "-A", "-s" + path("third.wav"), "-a", "-Gadd", "-X1", "-x1"});
  ASSERT_EQ(listed.frames(), kFrames);
  ASSERT_EQ(rendered.frames(), kFrames);
  EXPECT_LE(largestDifference(listed.samples, rendered.samples), 1e-6);

  std::vector<std::string> wider = chosen;
  wider.pop_back();
  wider.push_back("-Z");
  wider.push_back(path("wider.wav"));
  test_support::RunOptions limits;
  limits.interruptAfterMs = 60000;
  const test_support::ProgramRun refused = test_support::runProgram(TRV_PROGRAM, wider, limits);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("the second input has 3 channels, more than the first input's 2"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::ifstream(path("wider.wav")).good());
}

// A weight file holds its last line's values from that line's time to the end, for the addition
// (the file of -X or of the mixer's word) and for the cross synthesis, also where its last line
// follows the one before closely (a step): past the step the mix gives the samples of the run with
// those values constant.
TEST_F(TrvMix, AWeightFileHoldsItsLastLineToTheEnd) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const auto weights = [this](const std::string& name, const std::string& lines) {
    std::ofstream(path(name)) << lines;
    return path(name);
  };
  const std::string addStep = weights("addstep.txt", "0 1 1\n1.2 1 1\n1.21 0 2\n");
  const std::string addEarly = weights("addearly.txt", "0 1 1\n0.001 0 2\n");
  const std::string crossStep =
      weights("crossstep.txt", "0 1 0 1 0 0\n1.2 1 0 1 0 0\n1.21 0 1 1 0 0\n");
  const std::string crossTwo = weights("crosstwo.txt", "0 1 0 1 0 0\n0.001 0 1 1 0 0\n");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> constant;  // the last line's values as numbers
    double from;                        // seconds from which both give the same samples
    bool sanitized = false;  // run under the sanitizers too: the others repeat its code paths
  };
  const std::vector<std::string> addLast{"-Gadd", "-X0", "-x2"};
  const std::vector<std::string> crossLast{"-Gcross", "-X0", "-x1", "-Y1", "-y0"};
  const Case cases[] = {
      {{"-Gadd", "-X" + addStep}, addLast, 1.3, true},  {{"-Gadd", addStep}, addLast, 1.3},
      {{"-Gadd", "-X" + addEarly}, addLast, 0.1}, {{"-Gcross", crossStep}, crossLast, 1.3},
      {{"-Gcross", crossTwo}, crossLast, 0.1, true},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.sanitized) continue;
#endif
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    const Sound file = mix("filter1000.wav", c.options);
    const Sound constant = mix("filter1000.wav", c.constant);
    ASSERT_EQ(file.frames(), kMixFrames);
    ASSERT_EQ(constant.frames(), kMixFrames);
    const std::size_t from = static_cast<std::size_t>(c.from * kMixRate);
    double largest = 0.0;
    for (std::size_t i = from; i < file.samples.size(); ++i) {
      largest = std::max(largest, std::fabs(file.samples[i] - constant.samples[i]));
    }
    EXPECT_LE(largest, 1e-6 * trv_test::rms(constant.samples, from, constant.samples.size()))
        << "largest difference " << largest;
  }
}

// A second input that ends before the first mixes as silence from its end on: the mix gives the
// samples of the same second sound padded with zeros to the first's length, also where the
// analysis looks ahead (transients preserved in either input) and the weights give the second
// input amplitudes and frequencies, and for a stereo second sound beside three channels.
TEST_F(TrvMix, ASecondInputThatEndsFirstMixesAsItsCopyPaddedWithZeros) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(180));
  constexpr std::int64_t kFirst = 26460;   // 0.6 s
  constexpr std::int64_t kSecond = 13230;  // 0.3 s
  const Sound noise = resonantNoise(1000.0, kSecond);
  const Sound other = resonantNoise(2500.0, kSecond);
  const auto padded = [](Sound s) {
    s.samples.resize(static_cast<std::size_t>(kFirst * s.channels), 0.0);
    return s;
  };
  std::vector<Sound> tones;
  for (int c = 0; c < 3; ++c) {
    tones.push_back(trv_test::harmonicSpans(220.0 + 55.0 * c, {{0.0, 0.6}}, kFirst, 1, kMixRate));
  }
  const int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  ASSERT_TRUE(trv_test::writeSound(path("first1.wav"), tones[0], format));
  ASSERT_TRUE(trv_test::writeSound(path("first3.wav"), interleave(tones), format));
  ASSERT_TRUE(trv_test::writeSound(path("short1.wav"), noise, format));
  ASSERT_TRUE(trv_test::writeSound(path("padded1.wav"), padded(noise), format));
  ASSERT_TRUE(trv_test::writeSound(path("short2.wav"), interleave({noise, other}), format));
  ASSERT_TRUE(
      trv_test::writeSound(path("padded2.wav"), padded(interleave({noise, other})), format));
  std::ofstream(path("ramp.txt")) << "0 0.5 0.5 1 0 0\n0.6 0 1 0.5 0.5 0\n";
  struct Case {
    const char* first;
    const char* second;  // shortN.wav, beside paddedN.wav
    std::vector<std::string> options;
    bool sanitized = false;  // run under the sanitizers too: the others repeat its code paths
  };
  const Case cases[] = {
      {"first1.wav", "1", {"-Gcross", path("ramp.txt"), "-P1", "-D1.5"}, true},
      {"first1.wav", "1", {"-Gcross", path("ramp.txt"), "-P2"}},
      {"first1.wav", "1", {"-Gcross", "-X0.5", "-x0.5", "-Y0.5", "-y0.5", "-P0", "-p1"}},
      {"first1.wav", "1", {"-Gcross", path("ramp.txt")}},
      {"first1.wav", "1", {"-Gadd", "-X1", "-x1"}},
      {"first3.wav", "2", {"-Gcross", "-X0", "-x1", "-P1", "-D2"}},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.sanitized) continue;
#endif
    std::string name = std::string(c.first) + " " + c.second + " ";
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    Sound outs[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args{
          "-S" + path(c.first), "-A",
          "-s" + path(std::string(i == 0 ? "short" : "padded") + c.second + ".wav"), "-a"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      outs[i] = run(args);
    }
    ASSERT_GT(outs[0].frames(), kFirst / 2);
    expectSameSound(outs[0], outs[1]);
  }
}

// -icps in a cross synthesis ties the channels of the input that gives the phases: with every
// weight on the first input, the mix is that input's own -icps run, and not the mix without
// -icps.
TEST_F(TrvMix, InterChannelPhaseSyncActsInACrossSynthesis) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  constexpr std::int64_t kFrames = 22050;  // 0.5 s
  const Sound low = trv_test::harmonicSpans(220.0, {{0.0, 0.5}}, kFrames, 1, kMixRate);
  const Sound high = trv_test::harmonicSpans(277.0, {{0.0, 0.5}}, kFrames, 1, kMixRate);
  Sound panned = interleave({low, high});
  for (std::int64_t i = 0; i < kFrames; ++i) {
    const double l = low.samples[i];
    const double h = high.samples[i];
    panned.samples[2 * i] = 0.8 * l + 0.3 * h;
    panned.samples[2 * i + 1] = 0.3 * l + 0.8 * h;
  }
  ASSERT_TRUE(trv_test::writeSound(path("panned.wav"), panned, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::vector<std::string> cross{
      "-s" + path("filter1000.wav"), "-a", "-Gcross", "-X1", "-x0", "-Y1", "-y0", "-q0"};
  const auto stretch = [&](bool mixed, bool icps) {
    std::vector<std::string> args{"-S" + path("panned.wav"), "-A", "-P1", "-D2"};
    if (mixed) args.insert(args.end(), cross.begin(), cross.end());
    if (icps) args.push_back("-icps");
    return run(args);
  };
  const Sound plain = stretch(true, false);
  const Sound tied = stretch(true, true);
  const Sound alone = stretch(false, true);
  ASSERT_EQ(tied.frames(), alone.frames());
  ASSERT_EQ(plain.frames(), alone.frames());
  EXPECT_LT(largestDifference(tied.samples, alone.samples), 1e-4);
  // And it acts: the tied channels are not those of the mix without it.
  EXPECT_GT(largestDifference(tied.samples, plain.samples), 1e-3);
}

}  // namespace
