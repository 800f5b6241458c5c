// The oscorstructure program as a user runs it: its options, exit status, error text, progress
// display and Ctrl-C.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "common/tests/sound_files.h"
#include "hosts/oscorstructure/options.h"
#include "tests/support/program_run.h"

namespace {

using test_support::ProgramRun;

// Runs the program with `args`. With `terminal`, standard input and standard error are a
// terminal, where the progress is displayed; with `interruptAfterProgress` as well, one
// interrupt is sent as soon as the progress display has started.
ProgramRun runHost(const std::vector<std::string>& args, bool terminal = false,
                   bool interruptAfterProgress = false) {
  test_support::RunOptions options;
  options.keepOutput = false;
  options.terminal = terminal;
  if (interruptAfterProgress) options.interruptOnErr = "progress";
  return test_support::runProgram(OSCORSTRUCTURE_PROGRAM, args, options);
}

// A sound of 16-bit samples: a slowly swept sine with some noise.
void writeSound(const std::string& path, double seconds, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> block(static_cast<std::size_t>(rate));
  unsigned state = 12345u;
  const long long total = static_cast<long long>(seconds * rate);
  for (long long start = 0; start < total; start += rate) {
    for (int i = 0; i < rate; ++i) {
      const double t = static_cast<double>(start + i) / rate;
      state = state * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.1;
      block[static_cast<std::size_t>(i)] = static_cast<short>(
          8000.0 * (std::sin(6.283185307179586 * (200.0 + 5.0 * t) * t) + noise));
    }
    sf_write_short(file, block.data(), rate);
  }
  sf_close(file);
}

TEST(OscorstructureHost, RunsAndWritesTheFile) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 4.0, 22050);
  const std::string out = dir.file("out.sdif");
  const std::vector<std::string> args = {"-f", "harmo", "-m", "mph", "-w", "0.5",
                                         "-s", "0.25",  "-o", out,   in};
  // On a terminal the progress line is redrawn in place up to 100 %.
  const ProgramRun run = runHost(args, true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\rprogress: 100%\n"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  // Into a pipe, nothing.
  const ProgramRun piped = runHost(args);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
}

TEST(OscorstructureHost, ErrorsAndExitStatus) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 2.0, 22050);
  const std::string missingDir = dir.file("nowhere/out.sdif");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {{"-q", "-o", missingDir, in},
       4,
       "oscorstructure: Error opening file '" + missingDir +
           "' for writing (No such file or directory)\n"},
      {{"-q", "-o", dir.file("x.sdif"), dir.file("absent.wav")},
       4,
       "oscorstructure: error opening file '" + dir.file("absent.wav") +
           "' (No such file or directory)\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "0", in},
       4,
       "oscorstructure: invalid modeling window\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-s", "nan", in},
       4,
       "oscorstructure: invalid modeling step\n"},
      {{"-o", dir.file("x.sdif"), "-s", "0,5", in},
       2,
       "oscorstructure: invalid value '0,5' for -s"},
      {{"-o", dir.file("x.sdif"), "-f", "chroma", in},
       2,
       "oscorstructure: invalid features 'chroma'"},
      {{"-o", dir.file("x.sdif"), "-m", "median", in},
       2,
       "oscorstructure: invalid modeling 'median'"},
      {{in}, 2, "oscorstructure: no output file"},
      {{"-o", dir.file("x.sdif")}, 2, "oscorstructure: no input sound file"},
      {{"--bogus"}, 2, "oscorstructure: unknown option --bogus"},
      {{"-o"}, 2, "oscorstructure: missing value after -o"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = runHost(c.args);
    EXPECT_EQ(run.status, c.status) << c.text << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.text, 0), 0u) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(missingDir));
  EXPECT_EQ(runHost({"--help"}).status, 0);
}

TEST(OscorstructureHost, InterruptCancelsTheAnalysis) {
  soundtest::TempDir dir;
  const std::string in = dir.file("long.wav");
  writeSound(in, 600.0, 11025);
  const std::string out = dir.file("out.sdif");
  const ProgramRun run = runHost({"-m", "fft", "-o", out, in}, true, true);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("oscorstructure: processing was canceled\n"), std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

// Numbers on the command line are read in the C form whatever the process's locale says.
TEST(OscorstructureHost, OptionsIgnoreTheLocale) {
  struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const auto options =
      oscorstructure_host::parseOptions({"-w", "2.5", "-s", "0.25", "-o", "o", "i"});
  std::locale::global(previous);
  EXPECT_EQ(options.window, 2.5);
  EXPECT_EQ(options.step, 0.25);
  EXPECT_EQ(options.inputs, std::vector<std::string>{"i"});
  EXPECT_EQ(options.output, "o");
}

}  // namespace
