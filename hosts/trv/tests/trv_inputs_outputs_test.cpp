// trv run as users run it on the inputs and outputs where a command line used to wait forever,
// write nothing or write somewhere else than asked: refused memory frame modes and window
// files, a position source that reads backward and past the end, data written to standard
// output, outputs that take their file type from their name, one-channel data outputs, and f0
// parameter errors that name the word. Every run has a time limit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;

// The sound-file library's major format of the .sf (bicsf) type.
constexpr int kBicsfType = 0x0A0000;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class TrvInputsOutputs : public ::testing::Test {
 protected:
  trv_test::TempDirectory dir;

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Runs trv with `args` (an argument vector, standard input closed) in the test's folder,
  // killed after 20 s: a run that outlasts it fails the test as a hang.
  test_support::ProgramRun run(const std::vector<std::string>& args) const {
    test_support::RunOptions options;
    options.timeLimitMs = 20000;
    options.workingDirectory = dir.path();
    test_support::ProgramRun r = test_support::runProgram(TRV_PROGRAM, args, options);
    EXPECT_FALSE(r.timedOut) << "trv did not end: " << args.front();
    return r;
  }

  // One second of `channels` channels at 44.1 kHz: channel c holds a sine of freqs[c]; with
  // `secondHalf` > 0, channel 0 switches to that frequency halfway through.
  std::string writeTones(const std::string& name, const std::vector<double>& freqs,
                         double secondHalf = 0.0, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    Sound s;
    s.channels = static_cast<int>(freqs.size());
    const std::size_t frames = 44100;
    s.samples.resize(frames * freqs.size());
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t c = 0; c < freqs.size(); ++c) {
        const double f = c == 0 && secondHalf > 0.0 && i >= frames / 2 ? secondHalf : freqs[c];
        s.samples[i * freqs.size() + c] = 0.5 * std::sin(2.0 * trv_test::kPi * f * i / 44100.0);
      }
    }
    const std::string p = path(name);
    EXPECT_TRUE(trv_test::writeSound(p, s, format));
    return p;
  }

  std::string writeText(const std::string& name, const std::string& text) const {
    return dir.write(name, text);
  }
};

// The SDIF 1FQ0 frames of `bytes`; their f0 values (column 0 of the first row).
std::vector<double> f0Values(const std::string& bytes, const std::string& scratch) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(scratch, frames));
  std::vector<double> f0;
  for (const test_support::SdifFrame& f : frames) {
    if (f.signature == "1FQ0" && !f.matrices.empty() && f.matrices[0].rows > 0)
      f0.push_back(f.matrices[0].at(0, 0));
  }
  return f0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The memory frame inputs take frames a host hands over through the library; a command line
// has none, so it is refused with the calls named instead of waiting for them forever. The
// other memory runs (an input or output named "-") are refused by the program likewise.
TEST_F(TrvInputsOutputs, MemoryModesAreRefusedWithTheLibraryCallsThatServeThem) {
  const std::string in = writeTones("in.wav", {220.0});
  const std::string out = path("out.wav");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> named;
  } cases[] = {
      {{"-S", in, "-A", "-memfft", "-Z", out}, {"-memfft", "processSpectralInput"}},
      {{"-S", in, "-A", "-memfullfft", "-Z", out}, {"-memfullfft", "initMultiZuzorors"}},
      {{"-memana", out}, {"-memana", "initSynthesis"}},
      {{"-S", in, "-memana", "-Z", out}, {"-memana", "initSynthesis"}},
      {{"-S", "-", "-R44100", "-A", "-Z", out}, {"memory input", "process"}},
      {{"-S", in, "-A", "-Z", "--"}, {"memory input", "getOutput"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
    const test_support::ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 214) << r.err;
    for (const std::string& word : c.named) EXPECT_TRUE(contains(r.err, word)) << r.err;
  }
}

// A window-size file holds seconds: values out of the range of a numeric -M are refused (here
// sample counts written by mistake), values in range stretch as a numeric window does.
TEST_F(TrvInputsOutputs, WindowFileValuesAreCheckedLikeANumber) {
  const std::string in = writeTones("in.wav", {220.0});
  const std::string samples = writeText("samples.txt", "0 1024\n1 2048\n2 1024\n");
  const test_support::ProgramRun refused =
      run({"-S", in, "-A", "-M" + samples, "-D2", "-Z", path("a.wav")});
  EXPECT_EQ(refused.status, 214);
  EXPECT_TRUE(contains(
      refused.err,
      samples + ">, line 1: the window size in seconds 1024 lies outside the range 0 to 20"))
      << refused.err;

  const std::string seconds = writeText("seconds.txt", "0 0.02\n1 0.04\n");
  const test_support::ProgramRun ok =
      run({"-S", in, "-A", "-M" + seconds, "-D2", "-Z", path("b.wav")});
  ASSERT_EQ(ok.status, 0) << ok.err;
  Sound out;
  ASSERT_TRUE(trv_test::readSound(path("b.wav"), out));
  EXPECT_NEAR(static_cast<double>(out.frames()), 88200.0, 0.03 * 88200.0);
}

// -Ipos: the position source drives the reading, backward too, and past the end of the file
// (silence there) until the source ends. The input is 220 Hz, then 440 Hz from its middle.
TEST_F(TrvInputsOutputs, PositionSourceReadsBackwardAndPastTheEnd) {
  const std::string in = writeTones("in.wav", {220.0}, 440.0);
  // Forward from 0 to 30000, then back to 0, 256 samples a frame: 60000 samples of output, the
  // 440 Hz part (from 22050) in the middle, 220 Hz again at the end.
  const test_support::ProgramRun back =
      run({"-S", in, "-Ipos", writeText("back.txt", "c 0\nu 30000\nu 0\n"), "256", "-A", "-Z",
           path("back.wav")});
  ASSERT_EQ(back.status, 0) << back.err;
  Sound out;
  ASSERT_TRUE(trv_test::readSound(path("back.wav"), out));
  EXPECT_NEAR(static_cast<double>(out.frames()), 60000.0, 0.02 * 60000.0);
  const std::vector<double> x = out.channel(0);
  EXPECT_NEAR(trv_test::cents(trv_test::toneFrequency(x, 2000, 18000, 220.0, 44100.0), 220.0), 0.0,
              10.0);
  EXPECT_NEAR(trv_test::cents(trv_test::toneFrequency(x, 25000, 35000, 440.0, 44100.0), 440.0), 0.0,
              10.0);
  EXPECT_NEAR(trv_test::cents(trv_test::toneFrequency(x, 42000, 58000, 220.0, 44100.0), 220.0), 0.0,
              10.0);

  // Past either end of a file of 44100 samples the run goes on in silence until the source
  // ends: forward to 60000, and backward from 20000 to -16000.
  const std::string steady = writeTones("steady.wav", {220.0});
  const struct {
    const char* name;
    const char* source;
    double length;
    std::size_t soundFrom, soundTo, silentFrom, silentTo;
  } ends[] = {{"forward", "c 0\nu 60000\n", 60000.0, 5000, 40000, 47000, 58000},
              {"backward", "c 20000\nu -16000\n", 36000.0, 2000, 16000, 23000, 34000}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    const std::string wav = path(std::string(e.name) + ".wav");
    const test_support::ProgramRun r =
        run({"-S", steady, "-Ipos", writeText(std::string(e.name) + ".txt", e.source), "256", "-A",
             "-Z", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(trv_test::readSound(wav, out));
    EXPECT_NEAR(static_cast<double>(out.frames()), e.length, 0.02 * e.length);
    const std::vector<double> y = out.channel(0);
    EXPECT_GT(trv_test::rms(y, e.soundFrom, e.soundTo), 0.3);
    EXPECT_LT(trv_test::rms(y, e.silentFrom, e.silentTo), 0.01);
  }
}

// An output name "stdout", also when none is left because -Af0 took the last word as its
// parameter text, means the standard output for analysis data as it does for sound.
TEST_F(TrvInputsOutputs, AnalysisDataNamedStdoutGoesToTheStandardOutput) {
  const std::string in = writeTones("in.wav", {220.0});
  const test_support::ProgramRun f0 = run({"-S", in, "-Af0", "f0.sdif"});
  ASSERT_EQ(f0.status, 0) << f0.err;
  EXPECT_TRUE(contains(f0.err, "-Af0 takes <f0.sdif>")) << f0.err;
  EXPECT_TRUE(contains(f0.err, "standard output")) << f0.err;
  EXPECT_FALSE(std::filesystem::exists(path("stdout")));  // no file of that name
  const std::vector<double> values = f0Values(f0.out, path("f0.sdif"));
  ASSERT_GT(values.size(), 100u);
  EXPECT_NEAR(median(values), 220.0, 0.05 * 220.0);  // the estimator's grid on a sine

  const test_support::ProgramRun tenv = run({"-S", in, "-Atenv"});
  ASSERT_EQ(tenv.status, 0) << tenv.err;
  std::vector<test_support::SdifFrame> frames;
  std::ofstream(path("tenv.sdif"), std::ios::binary) << tenv.out;
  ASSERT_TRUE(test_support::readSdif(path("tenv.sdif"), frames));
  EXPECT_GT(frames.size(), 100u);
}

// The help lists the analyses the engine has; a formant analysis from the true envelope is not
// one of them.
TEST_F(TrvInputsOutputs, TheHelpListsOnlyTheAnalysesThatRun) {
  const test_support::ProgramRun help = run({"-hA"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "-Aformant_ced"));
  EXPECT_FALSE(contains(help.out, "formant_tenv")) << help.out;
}

// -ON and a raw analysis deliver data no file writer takes: a file output is refused with the
// option named, and no file appears.
TEST_F(TrvInputsOutputs, ADataKindWithoutWriterIsRefused) {
  const std::string in = writeTones("in.wav", {220.0});
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {{{"-S", in, "-A", "-ON", path("o.sdif")}, "-ON"},
               {{"-S", in, "-Araw", path("o.raw")}, "-Araw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const test_support::ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 214);
    EXPECT_TRUE(contains(r.err, c.named)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(c.args.back()));
  }
}

// Analysis data and raw samples have no file type to hand on: the output takes the one its
// name asks for, with the input's samples.
TEST_F(TrvInputsOutputs, OutputsOfTypelessInputsTakeTheTypeOfTheirName) {
  const std::string in = writeTones("in.wav", {220.0});
  const std::string data = path("data.sdif");
  ASSERT_EQ(run({"-S", in, "-A", "-OS7", data}).status, 0);
  const std::string raw = writeTones("in.raw", {330.0}, 0.0, SF_FORMAT_RAW | SF_FORMAT_FLOAT);
  const struct {
    std::vector<std::string> args;
    std::string out;
    int type;
    double freq;
  } cases[] = {
      {{"-S", data, "-isdata", "S", "-Z"}, "fromdata.wav", SF_FORMAT_WAV, 220.0},
      {{"-S", data, "-isdata", "S", "-Z"}, "fromdata.aiff", SF_FORMAT_AIFF, 220.0},
      {{"-S", raw, "-R44100", "-A", "-Z"}, "fromraw.wav", SF_FORMAT_WAV, 330.0},
      {{"-S", raw, "-R44100", "-A", "-Z"}, "fromraw.flac", SF_FORMAT_FLAC, 330.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = c.args;
    args.push_back(path(c.out));
    const test_support::ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path(c.out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << "not a sound file libsndfile knows by its header";
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
    Sound out;
    ASSERT_TRUE(trv_test::readSound(path(c.out), out));
    ASSERT_GT(out.frames(), 30000);
    EXPECT_NEAR(trv_test::cents(
                    trv_test::toneFrequency(out.channel(0), 5000, 25000, c.freq, 44100.0), c.freq),
                0.0, 10.0);
  }
}

// An output name whose extension is of no type trv writes still gets the input's type; the run
// warns before it processes, naming the type written and the types trv writes, and the file
// holds that type. Known extensions and names without one go without a word.
TEST_F(TrvInputsOutputs, AnOutputNameOfATypeTrvDoesNotWriteIsWarnedAboutWithTheTypeWritten) {
  const std::string wav = writeTones("in.wav", {220.0});
  const std::string aiff = writeTones("in.aiff", {220.0}, 0.0, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  const std::string ogg = writeTones("in.ogg", {220.0}, 0.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::string wav24 = writeTones("in24.wav", {220.0}, 0.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  const std::string types =
      "The types trv names by extension: wav (or wave), aif, aiff, aifc (all three AIFF), au (or "
      "snd), caf, flac and sf";
  const struct {
    std::string in;
    std::string out;
    const char* warning;  // null: none
    int type;
    bool namesTypes = true;  // the warning lists the types trv names by extension
  } cases[] = {
      {wav, "x.mp3",
       ".mp3 is not one of the types trv names by extension: <x.mp3> is written in the input's "
       "type (WAV) under that name",
       SF_FORMAT_WAV},
      {wav, "x.OGG",
       ".ogg is not one of the types trv names by extension: <x.OGG> is written in the input's "
       "type (WAV) under that name",
       SF_FORMAT_WAV},
      {aiff, "x.m4a",
       ".m4a is not one of the types trv names by extension: <x.m4a> is written in the input's "
       "type (AIFF) under that name",
       SF_FORMAT_AIFF},
      // An input type that holds coded samples only gives WAV.
      {ogg, "x.w64",
       ".w64 is not one of the types trv names by extension: <x.w64> is written as a WAV file "
       "under that name, since the input's type (OGG",
       SF_FORMAT_WAV},
      // Samples the named type cannot hold are written in ones it can, with a word.
      {wav24, "x.sf",
       "the bicsf type holds no 24-bit integer samples: <x.sf> is written with 32-bit float "
       "samples",
       kBicsfType, false},
      {wav, "plain", nullptr, SF_FORMAT_WAV},
      {wav, "x.flac", nullptr, SF_FORMAT_FLAC},
      // The other spellings the list names.
      {wav, "x.aifc", nullptr, SF_FORMAT_AIFF},
      {wav, "x.snd", nullptr, SF_FORMAT_AU},
      {aiff, "x.wave", nullptr, SF_FORMAT_WAV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const test_support::ProgramRun r = run({"-S", c.in, "-A", "-Z", c.out});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warning != nullptr) {
      EXPECT_TRUE(contains(r.err, std::string("*** WARNING: ") + c.warning)) << r.err;
      if (c.namesTypes) {
        EXPECT_TRUE(contains(r.err, types)) << r.err;
      }
      EXPECT_LT(r.err.find(c.warning), r.err.find("Processing...")) << r.err;
    } else {
      EXPECT_FALSE(contains(r.err, "WARNING")) << r.err;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path(c.out).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
  }
}

// A gain that takes two of three channels past full scale: one warning names the two and not the
// channel that stayed below, with the count of samples beyond full scale and their peak (those of
// the same run written as floats) and the ways to keep them; the 16-bit output holds the
// clipped channels at full scale and the other at its level.
TEST_F(TrvInputsOutputs, TheClippingWarningNamesEveryChannelThatClipped) {
  Sound s;
  s.channels = 3;
  const std::size_t frames = 13230;  // 0.3 s
  const double level[] = {0.2, 0.5, 0.4};
  s.samples.resize(frames * 3);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      s.samples[i * 3 + c] = level[c] * std::sin(2.0 * trv_test::kPi * 441.0 * i / 44100.0);
  ASSERT_TRUE(trv_test::writeSound(path("in.wav"), s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const test_support::ProgramRun r =
      run({"-S", path("in.wav"), "-A", "-ggain", "3", "-Osw16", "-Z", path("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  // One warning for the run, naming both channels that clipped and not the other.
  std::size_t warnings = 0;
  for (std::size_t at = r.err.find("exceed full scale"); at != std::string::npos;
       at = r.err.find("exceed full scale", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << r.err;
  // The samples beyond full scale and their peak, read from the same run written as floats.
  const test_support::ProgramRun floats =
      run({"-S", path("in.wav"), "-A", "-ggain", "3", "-Oswf", "-Z", path("float.wav")});
  ASSERT_EQ(floats.status, 0) << floats.err;
  Sound unclipped;
  ASSERT_TRUE(trv_test::readSound(path("float.wav"), unclipped));
  long long beyond = 0;
  double largest = 0.0;
  for (int c = 0; c < 3; ++c) {
    for (double v : unclipped.channel(c)) {
      if (std::fabs(v) > 1.0) ++beyond;
      if (std::fabs(v) > 1.0) largest = std::max(largest, std::fabs(v));
    }
  }
  ASSERT_GT(beyond, 1000);
  char peak[16];
  std::snprintf(peak, sizeof peak, "%.2f", largest);
  const std::string said = " samples of channels 2 and 3 exceed full scale";
  EXPECT_TRUE(contains(r.err, "*** WARNING: " + std::to_string(beyond) + said +
                                  " and are clipped (peak " + peak +
                                  "): -norm, or a lower input level, keeps them within it"))
      << r.err;
  EXPECT_TRUE(contains(floats.err, "*** WARNING: " + std::to_string(beyond) + said + " (peak " +
                                       peak + "): -norm, or a lower input level, keeps them"))
      << floats.err;
  Sound out;
  ASSERT_TRUE(trv_test::readSound(path("out.wav"), out));
  ASSERT_EQ(out.channels, 3);
  for (int c = 0; c < 3; ++c) {
    double peak = 0.0;
    for (double v : out.channel(c)) peak = std::max(peak, std::fabs(v));
    SCOPED_TRACE(c + 1);
    if (c == 0)
      EXPECT_NEAR(peak, 0.6, 0.03);
    else
      EXPECT_GT(peak, 32766.0 / 32768.0);
    EXPECT_LE(peak, 1.0);
  }
}

// Rows of text data hold one channel; with more in the input the run says which and how to get
// the others: -C2 gives the second channel's rows.
TEST_F(TrvInputsOutputs, TextDataOfSeveralChannelsSaysItHoldsOne) {
  const std::string in = writeTones("stereo.wav", {440.0, 220.0});
  auto medianF0 = [this](const std::string& file) {
    std::ifstream text(path(file));
    std::vector<double> f0;
    double t = 0.0;
    double f = 0.0;
    while (text >> t >> f) f0.push_back(f);
    EXPECT_GT(f0.size(), 100u);
    return median(f0);
  };
  const test_support::ProgramRun first = run({"-S", in, "-Af0", "-Oa", path("first.txt")});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "the first of the 2 channels")) << first.err;
  EXPECT_TRUE(contains(first.err, "-C<n>")) << first.err;
  EXPECT_NEAR(medianF0("first.txt"), 440.0, 0.05 * 440.0);

  const test_support::ProgramRun second = run({"-S", in, "-C2", "-Af0", "-Oa", path("second.txt")});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_FALSE(contains(second.err, "channels of")) << second.err;
  EXPECT_NEAR(medianF0("second.txt"), 220.0, 0.05 * 220.0);
}

// f0 parameters the estimator cannot work with are refused with the parameter text named.
TEST_F(TrvInputsOutputs, F0ParameterErrorsNameTheWord) {
  const std::string in = writeTones("in.wav", {220.0});
  struct Row {
    std::string word;
    std::string window;  // -M, or empty for the default
    std::string said;    // besides the word
  };
  // A lowest f0 of 1 Hz with a window of four of its periods: a histogram of 10000 points for
  // peaks of an FFT of 262144 points, more than the estimator takes, refused in the user's terms.
  const Row rows[] = {{"sub0", "", ""},
                      {"sub-2", "", ""},
                      {"fm0.0001", "", ""},
                      {"fm1", "-M176400", "raise the lowest f0 (fm), lower the highest frequency"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    std::vector<std::string> args = {"-S", in, "-Af0", row.word};
    if (!row.window.empty()) args.push_back(row.window);
    args.push_back(path("f0.sdif"));
    const test_support::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 214);
    EXPECT_TRUE(contains(r.err, "<" + row.word + ">")) << r.err;
    EXPECT_TRUE(contains(r.err, row.said)) << r.err;
    EXPECT_FALSE(contains(r.err, "std::exception")) << r.err;
    EXPECT_FALSE(contains(r.err, "erreur")) << r.err;
  }
}

}  // namespace
