// The trv program as a user runs it: its exit status and what it writes on standard error for
// the informational command lines and for a refused one in plain, quiet, pipe and log-file modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"

namespace {

using TrvRun = test_support::ProgramRun;

// Runs trv with `args` (no shell involved), standard input closed.
TrvRun runTrv(const std::vector<std::string>& args) {
  return test_support::runProgram(TRV_PROGRAM, args);
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kUnknownOption =
    "Tarvel::Parameter Error::leccmd::\nunknown option or malformed option word : -bogus\n\n";

TEST(TrvProgram, InformationalCommandLinesEndWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // texts standard error holds
  };
  const std::vector<Case> cases = {
      {{}, {"Version 2.99.115", "usage: trv"}},
      {{"-h"}, {"Version 2.99.115", "usage: trv", "help topics:"}},
      {{"-v"}, {"Version 2.99.115"}},
      {{"-mt", "4"}, {}},
  };
  for (const Case& c : cases) {
    const TrvRun run = runTrv(c.args);
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    for (const std::string& text : c.shown)
      EXPECT_NE(run.err.find(text), std::string::npos) << text;
    // No "Initializing..." for a command line the pre-scan covers; "Finished." closes the run.
    EXPECT_EQ(run.err.find("Initializing..."), std::string::npos) << run.err;
    EXPECT_TRUE(endsWith(run.err, "Finished.\n")) << run.err;
  }
  // -v alone prints the banner without the usage.
  EXPECT_EQ(runTrv({"-v"}).err.find("usage:"), std::string::npos);
}

TEST(TrvProgram, AnUnknownOptionIsReportedTwiceAndEndsWithStatus214) {
  const TrvRun run = runTrv({"-bogus"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err, "Initializing...\n" + kUnknownOption + "\n" + kUnknownOption);
}

TEST(TrvProgram, QuietSilencesTheReports) {
  const TrvRun run = runTrv({"-quiet", "-bogus"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err, "");
}

TEST(TrvProgram, PipeModeWritesTheTaggedBlocks) {
  const TrvRun run = runTrv({"-xp_pipe", "-bogus"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err,
            "<XpProBarString>\nTarvel Initializing...\n</XpProBarString>\n"
            "<XpProBarInit>\n1.000000\n</XpProBarInit>\n" +
                kUnknownOption + "\n" + "<XpSetErrorMsg>\n" + kUnknownOption + "\n" +
                "</XpSetErrorMsg>\n<XpExit>\n-42\n</XpExit>\n");
  // Quiet does not silence the error and exit blocks.
  const TrvRun quiet = runTrv({"-xp_pipe", "-quiet", "-bogus"});
  EXPECT_EQ(quiet.status, 214);
  EXPECT_EQ(quiet.err, "<XpSetErrorMsg>\n" + kUnknownOption + "\n" +
                           "</XpSetErrorMsg>\n<XpExit>\n-42\n</XpExit>\n");
}

TEST(TrvProgram, LogFileTakesTheReports) {
  trv_test::TempDirectory dir;
  const std::string log = dir.path() + "/run.log";
  const TrvRun run = runTrv({"-logfile", log, "-bogus"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(trv_test::readFile(log), "Initializing...\n" + kUnknownOption + "\n" + kUnknownOption);
}

// Writes one second of a quiet 16-bit mono sine at 44.1 kHz.
void writeSine(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(44100);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.25f * static_cast<float>(std::sin(2 * 3.141592653589793 * 440 * i / 44100.0));
  }
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

TEST(TrvProgram, AModuleThisBuildLacksIsNamed) {
  // The command line is read and checked, the input opens, then graph construction asks for a
  // module family this build of the engine does not have yet, and names it.
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  writeSine(in);
  const TrvRun run = runTrv({"-S", in, "-A", "-N2048", "-Wblackman", dir.path() + "/out.wav"});
  const std::size_t missing = count(run.err, "this build of the engine has no module made by new_");
  if (missing == 0) {
    // Every module it asks for is built: the run goes through.
    EXPECT_EQ(run.status, 0) << run.err;
    return;
  }
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(missing, 2u) << run.err;
}

TEST(TrvProgram, OptionsOfEveryGroupAreReadAndChecked) {
  // Analysis, resynthesis, window and step, dilation and transposition, run settings, phase,
  // envelope, transients, voicing, filters, output format, bounds and amplifier: the reader and
  // the checks accept them all, and the run stops only where the graph is built.
  const TrvRun run = runTrv(
      {"-Sin.wav",  "-A",         "-Z",     "-M2048",       "-N4096",     "-Wblackman", "-I256",
       "-D1.5",     "-trans",     "200",    "-oversamp",    "8",          "-winn",      "8",
       "-mt",       "2",          "-norm",  "-shape",       "1",          "-rnd_stval", "0.2",
       "-ps_cross", "0.3",        "-envtr", "1.2",          "-td_thresh", "1.5",        "-td_G",
       "2",         "-vu_nument", "6",      "-FCombineMax", "-Fbande",    "b.txt",      "-Osa16",
       "-B0.1",     "-E1.0",      "-ggain", "0.5",          "out.wav"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err.find("leccmd::"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("checkpar::"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
  // The input file does not exist: the run stops where the graph opens it.
  EXPECT_EQ(count(run.err, "cannot open the sound file <in.wav>"), 2u) << run.err;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(TrvProgram, ParameterFilesWithoutLineEndsAreRefusedAtOnceInLittleMemory) {
  // A device that never ends, and a 1 GB file (sparse, all zero bytes) without a line end, as the
  // dilation curve and as the window-size curve: refused at the line length the reader allows.
  const trv_test::TempDirectory dir;
  const std::string big = dir.path() + "/big.txt";
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1L << 30), 0);
  close(fd);
  // The program's own footprint (a version request); under a sanitizer it is most of the bound.
  const long baseKb = runTrv({"-v"}).peakKb;
  for (const std::string& name : {std::string("/dev/zero"), big}) {
    for (const char* option : {"-D", "-M"}) {
      const TrvRun run =
          runTrv({option + name, "-S" + dir.path() + "/x.wav", dir.path() + "/o.wav"});
      SCOPED_TRACE(option + name);
      EXPECT_EQ(run.status, 214);
      EXPECT_NE(run.err.find("no valid number in the parameter text at <????"), std::string::npos)
          << run.err;
      // Under 50 MB in all, or (sanitizer builds) under 50 MB above the program's footprint.
      EXPECT_LT(run.peakKb, 50 * 1024 + (kSanitized ? baseKb : 0)) << baseKb;
    }
  }
}

}  // namespace
