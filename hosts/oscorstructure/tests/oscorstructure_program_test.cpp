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
#include "tests/support/sound_writer.h"

namespace {

using test_support::ProgramRun;

// Runs the program with `args`. With `interruptAfterProgress`, sends one interrupt as soon as
// the progress display has started.
ProgramRun runHost(const std::vector<std::string>& args, bool interruptAfterProgress = false) {
  test_support::RunOptions options;
  options.keepOutput = false;
  if (interruptAfterProgress) options.interruptOnErr = "progress";
  return test_support::runProgram(OSCORSTRUCTURE_PROGRAM, args, options);
}

// A sound of 16-bit samples: a slowly swept sine with some noise.
void writeSound(const std::string& path, double seconds, int rate) {
  unsigned state = 12345u;
  const long long total = static_cast<long long>(seconds * rate);
  std::vector<double> samples(static_cast<std::size_t>(total));
  for (long long i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / rate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.1;
    samples[static_cast<std::size_t>(i)] =
        8000.0 / 32767.0 * (std::sin(6.283185307179586 * (200.0 + 5.0 * t) * t) + noise);
  }
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, samples);
}

TEST(OscorstructureHost, RunsAndWritesTheFile) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 4.0, 22050);
  const std::string out = dir.file("out.sdif");
  const ProgramRun run =
      runHost({"-f", "harmo", "-m", "mph", "-w", "0.5", "-s", "0.25", "-o", out, in});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("progress: 100%"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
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
       "oscorstructure: Error opening file '" + missingDir + "' for writing\n"},
      {{"-q", "-o", dir.file("x.sdif"), dir.file("absent.wav")},
       4,
       "oscorstructure: error opening file '" + dir.file("absent.wav") + "'\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "0", in},
       2,
       "oscorstructure: invalid modeling window\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "1e300", in},
       2,
       "oscorstructure: invalid modeling window\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-s", "nan", in},
       2,
       "oscorstructure: invalid value 'nan' for -s (a number of seconds)\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "1e-300", "-s", "1e-300", in},
       2,
       "oscorstructure: invalid modeling step: 1e-300 s gives more than 16384 window times "
       "over the 2 s of the sound\n"},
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
  const ProgramRun run = runHost({"-m", "fft", "-o", out, in}, true);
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
