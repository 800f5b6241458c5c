// hv7 as epochscan starts it: the f0 of generated harmonic sounds written as SDIF 1FQ0 frames,
// read back by a decoder of the format's public layout; the f0 limits, the window and the
// analysed band reaching the analysis; the command lines it refuses.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

constexpr int kRate = 44100;

// One second of harmonics 1 .. 5 (amplitudes 0.2 / k) of an f0 gliding exponentially from f0
// to f0 * ratio; the f0 at time t is f0 * ratio^t.
void writeHarmonics(const std::string& path, double f0, double ratio,
                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  trv_test::Sound sound;
  sound.sampleRate = kRate;
  sound.channels = 1;
  const double k = std::log(ratio);
  for (int i = 0; i < kRate; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double cycles = ratio == 1.0 ? f0 * t : f0 * (std::exp(k * t) - 1.0) / k;
    double v = 0.0;
    for (int h = 1; h <= 5; ++h) v += 0.2 / h * std::sin(2.0 * M_PI * h * cycles);
    sound.samples.push_back(v);
  }
  ASSERT_TRUE(trv_test::writeSound(path, sound, format));
}

struct F0Frame {
  double time;
  double f0;
};

// The 1FQ0 frames of the file; every frame must hold one 1FQ0 matrix of one row.
std::vector<F0Frame> readF0(const std::string& path) {
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(path, frames)) << path;
  std::vector<F0Frame> rows;
  for (const test_support::SdifFrame& f : frames) {
    EXPECT_EQ(f.signature, "1FQ0");
    EXPECT_EQ(f.matrices.size(), 1u);
    if (f.matrices.empty()) continue;
    const test_support::SdifMatrix& m = f.matrices[0];
    EXPECT_EQ(m.signature, "1FQ0");
    EXPECT_EQ(m.rows, 1u);
    if (m.rows == 0 || m.cols == 0) continue;
    rows.push_back({f.time, m.at(0, 0)});
  }
  return rows;
}

test_support::ProgramRun runHv7(const std::vector<std::string>& args) {
  return test_support::runProgram(HV7_PROGRAM, args);
}

class Hv7 : public testing::Test {
 protected:
  trv_test::TempDirectory dir_;
  std::string sound(const std::string& name) const { return dir_.path() + "/" + name; }
};

// The command line epochscan builds for a 44.1 kHz sound with its default f0 range; every frame
// whose window lies inside the sound within 1 % of the glide's f0, one frame every 3528 / 8
// samples.
TEST_F(Hv7, AnswersTheCommandLineOfEpochscan) {
  const std::string in = sound("glide.wav");
  writeHarmonics(in, 100.0, 1.8);
  const std::string out = sound("glide.1FQ0.sdif.tmp");
  const test_support::ProgramRun r = runHv7(
      {"-Af0", "-S" + in, "--f0min=50.00", "--f0max=1000.00", "-M3528.00", "--f0ana=2500.00", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<F0Frame> rows = readF0(out);
  ASSERT_GE(rows.size(), 95u);
  int inside = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      EXPECT_NEAR(rows[i].time - rows[i - 1].time, 441.0 / kRate, 1e-6);
    }
    const double half = 1764.0 / kRate;
    if (rows[i].time < half || rows[i].time > 1.0 - half) continue;
    const double truth = 100.0 * std::pow(1.8, rows[i].time);
    EXPECT_NEAR(rows[i].f0, truth, 0.01 * truth) << rows[i].time;
    ++inside;
  }
  EXPECT_GE(inside, 85);
}

// The same command line on a tone whose fundamental lies 30 dB under a strong second partial
// (a third partial 14 dB under it), and on a tone at the highest f0, 1000 Hz, whose partials vote
// for no f0 at or above it: each frame inside the sound within 1 % of the tone's f0, not at the
// octave above the first nor below the second. A tone above the highest f0 (C6, 1046.5 Hz) reads
// that f0, the top of the range, never a fraction of its own (523 Hz before, marks on every other
// period), and the run says so.
TEST_F(Hv7, EpochscansLineReadsAWeakFundamentalAndTheHighestF0) {
  struct Case {
    double f0;
    std::vector<double> amplitudes;  // of harmonics 1, 2, ...
    double reads;                    // the f0 of every frame inside the sound
  };
  const Case cases[] = {{420.0, {0.3 * std::pow(10.0, -30.0 / 20.0), 0.3, 0.06}, 420.0},
                        {1000.0, {0.2, 0.1, 0.2 / 3, 0.05, 0.04}, 1000.0},
                        {1046.5, {0.2, 0.1, 0.2 / 3, 0.05}, 1000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f0);
    trv_test::Sound tone;
    tone.sampleRate = kRate;
    tone.channels = 1;
    for (int i = 0; i < kRate / 2; ++i) {
      double v = 0.0;
      for (std::size_t h = 0; h < c.amplitudes.size(); ++h)
        v += c.amplitudes[h] * std::sin(2.0 * M_PI * (h + 1) * c.f0 * i / kRate);
      tone.samples.push_back(v);
    }
    const std::string in = sound("tone.wav");
    ASSERT_TRUE(trv_test::writeSound(in, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string out = sound("tone.1FQ0.sdif.tmp");
    const test_support::ProgramRun r =
        runHv7({"-Af0", "-S" + in, "--f0min=50.00", "--f0max=1000.00", "-M3528.00",
                "--f0ana=2500.00", out});
    ASSERT_EQ(r.status, 0) << r.err;
    int inside = 0;
    for (const F0Frame& row : readF0(out)) {
      const double half = 1764.0 / kRate;
      if (row.time < half || row.time > 0.5 - half) continue;
      EXPECT_NEAR(row.f0, c.reads, 0.01 * c.reads) << row.time;
      ++inside;
    }
    EXPECT_GE(inside, 20);
    if (c.reads < c.f0) {
      EXPECT_NE(r.err.find(" read 1000 Hz, the highest f0 searched: their sound is harmonic"),
                std::string::npos)
          << r.err;
    }
  }
}

// A sound of two channels, harmonics of 200 Hz on the first and of 300 Hz on the second: one f0
// stream per channel, as the help says, each channel's own f0 in its stream.
TEST_F(Hv7, EachChannelHasAStreamOfItsOwn) {
  trv_test::Sound sound2;
  sound2.sampleRate = kRate;
  sound2.channels = 2;
  for (int i = 0; i < kRate / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    for (const double f0 : {200.0, 300.0}) {
      double v = 0.0;
      for (int h = 1; h <= 5; ++h) v += 0.2 / h * std::sin(2.0 * M_PI * h * f0 * t);
      sound2.samples.push_back(v);
    }
  }
  const std::string in = sound("two.wav");
  ASSERT_TRUE(trv_test::writeSound(in, sound2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::string out = sound("two.sdif");
  ASSERT_TRUE(runHv7({"--help"}).out.find("one stream per channel") != std::string::npos);
  const test_support::ProgramRun r = runHv7({"-Af0", "-S" + in, "-M882", out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<test_support::SdifFrame> frames;
  ASSERT_TRUE(test_support::readSdif(out, frames));
  std::size_t count[2] = {0, 0};
  for (const test_support::SdifFrame& f : frames) {
    ASSERT_LT(f.stream, 2u);
    ASSERT_EQ(f.matrices.size(), 1u);
    ++count[f.stream];
    if (f.time > 0.05 && f.time < 0.45) {
      EXPECT_NEAR(f.matrices[0].at(0, 0), f.stream == 0 ? 200.0 : 300.0, 3.0) << f.time;
    }
  }
  EXPECT_GE(count[0], 40u);
  EXPECT_EQ(count[0], count[1]);
}

// A steady 300 Hz tone: each setting moves what the analysis finds, so each reached it.
TEST_F(Hv7, LimitsWindowAndBandReachTheAnalysis) {
  const std::string in = sound("tone.wav");
  writeHarmonics(in, 300.0, 1.0);
  struct Case {
    std::vector<std::string> words;
    double low, high;  // every frame's f0 lies within [low, high]
    double step;       // seconds between frames
  };
  const std::string s = "-S" + in;
  const Case cases[] = {
      {{"--f0min=50", "--f0max=1000", "-M3528", "--f0ana=2500"}, 297.0, 303.0, 441.0 / kRate},
      // The highest f0 below the tone: that f0, the top of the range, never a fraction of the
      // tone's (its lower octave before).
      {{"--f0min=50", "--f0max=200", "-M3528", "--f0ana=2500"}, 200.0, 200.0, 441.0 / kRate},
      // The lowest f0 above the tone: nothing below 400 Hz.
      {{"--f0min=400", "--f0max=1000", "-M3528", "--f0ana=2500"}, 400.0, 1000.0, 441.0 / kRate},
      // A band that ends below the tone holds no partial: no f0.
      {{"--f0min=50", "--f0max=200", "-M3528", "--f0ana=250"}, 0.0, 0.0, 441.0 / kRate},
      // Half the window, half the step between frames.
      {{"--f0min=50", "--f0max=1000", "-M1764", "--f0ana=2500"}, 297.0, 303.0, 220.5 / kRate},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& w : c.words) label += w + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"-Af0", s};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const std::string out = sound("tone.sdif");
    args.push_back(out);
    const test_support::ProgramRun r = runHv7(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<F0Frame> rows = readF0(out);
    ASSERT_GE(rows.size(), 20u);
    for (std::size_t i = 2; i + 2 < rows.size(); ++i) {
      EXPECT_GE(rows[i].f0, c.low) << rows[i].time;
      EXPECT_LE(rows[i].f0, c.high) << rows[i].time;
      EXPECT_NEAR(rows[i].time - rows[i - 1].time, c.step, 1.0 / kRate);
    }
  }
}

// A window of many samples reaches the analysis whole: 100000 samples, one frame every 12500.
TEST_F(Hv7, ALongWindowReachesTheAnalysisWhole) {
  const std::string in = sound("tone.wav");
  writeHarmonics(in, 300.0, 1.0);
  const std::string out = sound("long.sdif");
  const test_support::ProgramRun r = runHv7({"-Af0", "-S" + in, "-M100000", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<F0Frame> rows = readF0(out);
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_NEAR(rows[i].time - rows[i - 1].time, 12500.0 / kRate, 1.0 / kRate);
}

// Command lines hv7 refuses: status 1, the reason and the usage on standard error, no file.
TEST_F(Hv7, RefusesWhatItDoesNotKnow) {
  const std::string in = sound("tone.wav");
  writeHarmonics(in, 200.0, 1.0);
  const std::string out = sound("refused.sdif");
  const std::string s = "-S" + in;
  struct Case {
    std::vector<std::string> words;
    const char* reason;
  };
  const Case cases[] = {
      {{s, "--f0min=50", out}, "-Af0 is missing"},
      {{"-Af0", "--f0min=50", out}, "no sound file"},
      {{"-Af0", "-S", out}, "-S must be followed directly by the sound file"},
      {{"-Af0", s}, "no output file"},
      {{"-Af0", s, "--f0min=50", "--f0max=1000", "-M3528"}, "no output file"},
      {{"-Af0", s, "--f0min=fifty", out}, "not a positive number: --f0min=fifty"},
      {{"-Af0", s, "--f0max=-3", out}, "not a positive number: --f0max=-3"},
      {{"-Af0", s, "--f0ana=2500 ", out}, "not a positive number"},
      {{"-Af0", s, "-Mnan", out}, "not a positive number: -Mnan"},
      {{"-Af0", s, "-M0.4", out}, "the window (-M) must hold between 1 and"},
      {{"-Af0", s, "-M1e12", out}, "the window (-M) must hold between 1 and"},
      {{"-Af0", s, "-M1000000", out},
       "the window (-M) must hold between 1 and 262144 samples, not -M1000000"},
      {{"-Af0", s, "--f0min=50", "--f0min=60", out}, "--f0min= is given twice"},
      {{"-Af0", s, s, out}, "the sound is given twice"},
      {{"-Af0", s, "--f0mid=50", out}, "unknown word: --f0mid=50"},
      {{"-Af0", s, "-Afft", out}, "unknown word: -Afft"},
      // The range is named in hv7's words, not the engine's keys (it said "give F above fM").
      {{"-Af0", s, "--f0max=3600", out},
       "the highest f0 searched, --f0max=3600, does not lie below the highest frequency of the "
       "peaks the analysis reads, --f0ana=3500 (the default): a sound between them has no "
       "partial among the peaks; give --f0ana above --f0max (--f0ana=7200)"},
      {{"-Af0", s, "--f0max=300", "--f0ana=300", out},
       "the highest f0 searched, --f0max=300, does not lie below the highest frequency of the "
       "peaks the analysis reads, --f0ana=300:"},
      {{"-Af0", s, "--f0min=2000", out},
       "the lowest f0 searched, --f0min=2000, does not lie below the highest, --f0max=1000 (the "
       "default): give --f0min below --f0max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const test_support::ProgramRun r = runHv7(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("hv7: ") + c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: hv7 -Af0 -S<sound>"), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
}

// An output that is the sound itself, under any name (the same path, another spelling of it, a
// hard or a symbolic link), is refused before the engine starts: the sound stays as it was.
TEST_F(Hv7, RefusesAnOutputThatIsTheSound) {
  const std::string in = sound("tone.wav");
  writeHarmonics(in, 200.0, 1.0);
  const std::string bytes = trv_test::readFile(in);
  ASSERT_EQ(link(in.c_str(), sound("hard.sdif").c_str()), 0);
  ASSERT_EQ(symlink("tone.wav", sound("soft.sdif").c_str()), 0);
  struct Case {
    std::string sound, output;
  };
  const Case cases[] = {
      {in, in},
      {"tone.wav", "./tone.wav"},
      {"./tone.wav", in},
      {in, "hard.sdif"},
      {"../" + dir_.path().substr(dir_.path().rfind('/') + 1) + "/tone.wav", "soft.sdif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound + " -> " + c.output);
    test_support::RunOptions options;
    options.timeLimitMs = 60000;
    options.workingDirectory = dir_.path();
    const test_support::ProgramRun r =
        test_support::runProgram(HV7_PROGRAM, {"-Af0", "-S" + c.sound, c.output}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hv7: the output " + c.output + " is the sound file " + c.sound +
                         ": hv7 does not write over its input"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(trv_test::readFile(in), bytes);
  }
}

// The engine's own refusals end with the status the help gives for them and its message.
TEST_F(Hv7, EngineFailuresEndWithAMessage) {
  const std::string help = runHv7({"--help"}).out;
  ASSERT_NE(help.find("Exit status: 0 done, 1 a refused command line, 214 a failure"),
            std::string::npos)
      << help;
  const std::string out = sound("none.sdif");
  const test_support::ProgramRun missing =
      runHv7({"-Af0", "-S" + sound("missing.wav"), "--f0min=50", "--f0max=1000", out});
  EXPECT_EQ(missing.status, 214);
  EXPECT_NE(missing.err.find("missing.wav"), std::string::npos) << missing.err;

  const std::string in = sound("tone.wav");
  writeHarmonics(in, 200.0, 1.0);
  // An inverted range is a refused command line, in hv7's words.
  const test_support::ProgramRun inverted =
      runHv7({"-Af0", "-S" + in, "--f0min=500", "--f0max=100", out});
  EXPECT_EQ(inverted.status, 1);
  EXPECT_NE(inverted.err.find("--f0min=500, does not lie below the highest, --f0max=100"),
            std::string::npos)
      << inverted.err;

  // The default range reaches 1000 Hz: at 999 and 1000 Hz it does not lie below half the rate,
  // which the refusal gives with the sound's name.
  for (const int rate : {999, 1000}) {
    trv_test::Sound low;
    low.sampleRate = rate;
    low.channels = 1;
    for (int i = 0; i < rate; ++i)
      low.samples.push_back(0.3 * std::sin(2.0 * M_PI * 100.0 * i / rate));
    const std::string name = sound("low.wav");
    ASSERT_TRUE(trv_test::writeSound(name, low, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const test_support::ProgramRun r = runHv7({"-Af0", "-S" + name, out});
    EXPECT_EQ(r.status, 214);
    EXPECT_NE(r.err.find("must lie below half the sample rate of <" + name + "> (" +
                         (rate == 999 ? "499.5" : "500") + " Hz)"),
              std::string::npos)
        << r.err;
  }
}

// Samples of a coding no sound output keeps (8-bit unsigned, mu-law) are analysed as they
// decode, without the warning about the coding of a sound output: hv7 writes none.
TEST_F(Hv7, CodedSamplesAreAnalysedAsTheyDecode) {
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_WAV | SF_FORMAT_ULAW}) {
    SCOPED_TRACE(format);
    const std::string in = sound("coded.wav");
    writeHarmonics(in, 200.0, 1.0, format);
    const std::string out = sound("coded.sdif");
    const test_support::ProgramRun r = runHv7({"-Af0", "-S" + in, "-M882", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("decoded in full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("16-bit"), std::string::npos) << r.err;
    const std::vector<F0Frame> rows = readF0(out);
    ASSERT_GE(rows.size(), 80u);
    for (const F0Frame& f : rows) {
      if (f.time > 0.05 && f.time < 0.95) {
        EXPECT_NEAR(f.f0, 200.0, 2.0) << f.time;
      }
    }
  }
}

}  // namespace
