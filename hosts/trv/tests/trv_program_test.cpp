// The trv program as a user runs it: its exit status and what it writes on standard error for
// the informational command lines and for a refused one in plain, quiet, pipe and log-file modes,
// the reasons of file errors, a terminal on standard input, progress lines and interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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

// Runs trv with standard input and standard error on a terminal; a run that waits for the
// keyboard is killed after 20 s.
TrvRun runTrvOnTerminal(const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.terminal = true;
  options.timeLimitMs = 20000;
  return test_support::runProgram(TRV_PROGRAM, args, options);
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
      // The words users type to any program.
      {{"--help"}, {"Version 2.99.115", "usage: trv", "help topics:"}},
      {{"--version"}, {"Version 2.99.115"}},
      {{"-Sin.wav", "-A", "--help", "out.wav"}, {"usage: trv", "help topics:"}},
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
  // -v and --version print the banner without the usage.
  EXPECT_EQ(runTrv({"-v"}).err.find("usage:"), std::string::npos);
  EXPECT_EQ(runTrv({"--version"}).err.find("usage:"), std::string::npos);
}

TEST(TrvProgram, HelpAndVersionAnswerAtOnceOnATerminal) {
  // Neither word is taken for an output name with the sound read from the keyboard.
  for (const char* word : {"--help", "--version", "-h"}) {
    const TrvRun run = runTrvOnTerminal({word});
    SCOPED_TRACE(word);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("Version 2.99.115"), std::string::npos) << run.err;
  }
}

TEST(TrvProgram, AnUnknownOptionIsReportedOnceAndEndsWithStatus214) {
  const TrvRun run = runTrv({"-bogus"});
  EXPECT_EQ(run.status, 214);
  EXPECT_EQ(run.err, "Initializing...\n" + kUnknownOption + "\n");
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
  EXPECT_EQ(trv_test::readFile(log), "Initializing...\n" + kUnknownOption + "\n");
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
  EXPECT_EQ(count(run.err, "cannot open the sound file <in.wav>"), 1u) << run.err;
}

TEST(TrvProgram, FileErrorsSayWhyOnce) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  writeSine(in);
  const std::string text = dir.path() + "/notes.txt";
  { std::ofstream(text) << "not a sound\n"; }
  const std::string out = dir.path() + "/out.wav";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"-S" + dir.path() + "/absent.wav", "-A", "-Z", out},
       "cannot open the sound file <" + dir.path() +
           "/absent.wav>\nthe system says: No such file or directory\n"},
      {{"-S" + dir.path(), "-A", "-Z", out},
       "cannot open the sound file <" + dir.path() + ">\nthe system says: Is a directory\n"},
      {{"-S" + text, "-A", "-Z", out},
       "cannot open the sound file <" + text +
           ">\nthe sound-file library does not read it as a sound file: "},
      {{"-S" + in, "-A", "-Z", dir.path() + "/no/out.wav"},
       "cannot open the sound output <" + dir.path() +
           "/no/out.wav>\nthe system says: No such file or directory\n"},
      {{"-S" + in, "-A", "-Z", dir.path()},
       "cannot open the sound output <" + dir.path() + ">\nthe system says: Is a directory\n"},
      // An input named without -S: the hint names -S.
      {{in, out},
       "the output file name <" + in +
           "> must be the last word of the command line (an input sound file is named with "
           "-S<file>)\n"},
  };
  for (const Case& c : cases) {
    const TrvRun run = runTrv(c.args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(run.status, 214);
    EXPECT_EQ(count(run.err, c.says), 1u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(TrvProgram, StandardInputIsReadOnlyWhenItIsNotATerminalOrWhenAsked) {
  trv_test::TempDirectory dir;
  const std::string out = dir.path() + "/out.wav";
  // No -S and a terminal: refused at once, nothing written.
  const TrvRun terminal = runTrvOnTerminal({"-A", "-Z", out});
  EXPECT_FALSE(terminal.timedOut);
  EXPECT_EQ(terminal.status, 214);
  EXPECT_EQ(count(terminal.err,
                  "no input sound file: name it with -S<file> (the standard input "
                  "is a terminal; -Sstdin reads it all the same)"),
            1u)
      << terminal.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  // Without a terminal the standard input is read as before (here it is empty).
  const TrvRun empty = runTrv({"-A", "-Z", out});
  EXPECT_EQ(empty.status, 214);
  EXPECT_EQ(count(empty.err, "cannot open the sound file <stdin>\n"), 1u) << empty.err;
  EXPECT_EQ(empty.err.find("no input sound file"), std::string::npos) << empty.err;
  // -Sstdin asks for the terminal: it is read (and waits for the keyboard until the time limit).
  test_support::RunOptions options;
  options.terminal = true;
  options.timeLimitMs = 1500;
  const TrvRun asked = test_support::runProgram(TRV_PROGRAM, {"-Sstdin", "-A", "-Z", out}, options);
  EXPECT_TRUE(asked.timedOut) << asked.err;
  EXPECT_EQ(asked.err.find("no input sound file"), std::string::npos) << asked.err;
}

// Reads the sound file at `path`: its frame count, or -1 when libsndfile cannot read it.
long long framesOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return read == info.frames ? static_cast<long long>(info.frames) : -1;
}

TEST(TrvProgram, ProgressLinesRedrawOnATerminalOnly) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  writeSine(in);
  const std::vector<std::string> args = {"-S" + in, "-A", "-t0.25",
                                         "-T0.25",  "-Z", dir.path() + "/out.wav"};
  // Into a pipe: whole lines, no carriage return, no terminal escape.
  const TrvRun piped = runTrv(args);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\33'), std::string::npos) << piped.err;
  EXPECT_NE(piped.err.find("\nProgress: 1.0000 sec. 100.0%\n"), std::string::npos) << piped.err;
  EXPECT_GE(count(piped.err, "Progress: "), 8u) << piped.err;
  // On a terminal the line is redrawn in place, highlighted.
  const TrvRun shown = runTrvOnTerminal(args);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("\r\33[7mProgress: 1.0000 sec. (100.0%)\33[0m"), std::string::npos)
      << shown.err;
}

TEST(TrvProgram, AnInterruptedRunEndsWithStatus130AndCompleteFiles) {
  // Five minutes of 8 kHz sound stretched four times: the interrupt, sent as processing starts,
  // comes long before the end.
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/long.wav";
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> second(8000);
    for (std::size_t i = 0; i < second.size(); ++i)
      second[i] = 0.3f * static_cast<float>(std::sin(2 * 3.141592653589793 * 300 * i / 8000.0));
    for (int s = 0; s < 300; ++s) sf_writef_float(file, second.data(), 8000);
    sf_close(file);
  }
  const long long full = 4LL * 300 * 8000;
  for (bool pipeMode : {false, true}) {
    SCOPED_TRACE(pipeMode ? "pipe mode" : "plain mode");
    const std::string out = dir.path() + (pipeMode ? "/piped.wav" : "/out.wav");
    std::vector<std::string> args = {"-S" + in, "-A", "-D4", "-Z", out};
    if (pipeMode) args.insert(args.begin(), "-xp_pipe");
    test_support::RunOptions options;
    options.interruptOnErr = "Processing...";
    options.timeLimitMs = 120000;
    const TrvRun run = test_support::runProgram(TRV_PROGRAM, args, options);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(run.err.find("Finished."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Interrupted: the outputs hold what was processed until then."),
              std::string::npos)
        << run.err;
    if (pipeMode) {
      EXPECT_NE(run.err.find("<XpExit>\n130\n</XpExit>\n"), std::string::npos) << run.err;
    }
    // A complete sound file that holds the start of the result.
    const long long frames = framesOf(out);
    EXPECT_GE(frames, 0) << "the partial output does not read back";
    EXPECT_LT(frames, full);
  }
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
