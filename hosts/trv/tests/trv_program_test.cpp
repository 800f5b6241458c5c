// The trv program as a user runs it: its exit status and what it writes on standard error for
// the informational command lines and for a refused one in plain, quiet, pipe and log-file modes,
// the reasons of file errors, a terminal on standard input, progress lines and interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_writer.h"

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

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A refusal says it is one.
const std::string kUnknownOption = "*** ERROR: unknown option or malformed option word: -bogus\n";

TEST(TrvProgram, InformationalCommandLinesEndWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> printed;  // texts standard output holds
    std::vector<std::string> shown;    // texts standard error holds
  };
  const std::vector<Case> cases = {
      // Nothing asked: the usage note goes with the diagnostics.
      {{}, {}, {"Version 2.99.115", "usage: trv"}},
      // Help and version that a word asks for are the run's output.
      {{"-h"}, {"Version 2.99.115", "usage: trv", "help topics:"}, {}},
      {{"-ha"}, {"Version 2.99.115", "-Afft", "-trans"}, {}},
      {{"-hAhtml"}, {"[TAG \"-Afft\"]"}, {}},
      {{"-v"}, {"Version 2.99.115"}, {}},
      {{"-mt", "4"}, {}, {}},
      // The words users type to any program.
      {{"--help"}, {"Version 2.99.115", "usage: trv", "help topics:"}, {}},
      {{"--version"}, {"Version 2.99.115"}, {}},
      {{"-Sin.wav", "-A", "--help", "out.wav"}, {"usage: trv", "help topics:"}, {}},
      {{"-Sin.wav", "-A", "-hs", "out.wav"}, {"Version 2.99.115", "-shape n"}, {}},
  };
  for (const Case& c : cases) {
    const TrvRun run = runTrv(c.args);
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(run.status, 0);
    for (const std::string& text : c.printed)
      EXPECT_NE(run.out.find(text), std::string::npos) << text;
    for (const std::string& text : c.shown)
      EXPECT_NE(run.err.find(text), std::string::npos) << text;
    if (c.printed.empty()) {
      EXPECT_EQ(run.out, "");
    }
    // Help and the version banner are the whole answer: standard error stays empty, with
    // neither "Initializing..." nor "Finished.".
    if (c.shown.empty()) {
      EXPECT_EQ(run.err, "") << run.err;
    }
    EXPECT_EQ(run.err.find("Initializing..."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Finished."), std::string::npos) << run.err;
  }
  // -v and --version print the banner without the usage.
  EXPECT_EQ(runTrv({"-v"}).out.find("usage:"), std::string::npos);
  EXPECT_EQ(runTrv({"--version"}).out.find("usage:"), std::string::npos);
  // Quiet silences the help as every other print.
  const TrvRun quiet = runTrv({"-quiet", "-h"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(TrvProgram, HelpAndVersionAnswerAtOnceOnATerminal) {
  // Neither word is taken for an output name with the sound read from the keyboard.
  for (const char* word : {"--help", "--version", "-h"}) {
    const TrvRun run = runTrvOnTerminal({word});
    SCOPED_TRACE(word);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Version 2.99.115"), std::string::npos) << run.out << run.err;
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
  // mixing, envelope, transients, voicing, filters, output format, bounds and amplifier: the
  // reader and the checks accept them all, each with the options it acts with (the second input
  // of -ps_cross, the envelope-kept transposition of -envtr), and the run stops only where the
  // graph is built.
  const TrvRun run = runTrv(
      {"-Sin.wav",   "-sin2.wav", "-a",        "-A",         "-Z",     "-M2048",       "-N4096",
       "-Wblackman", "-I256",     "-D1.5",     "-transke",   "200",    "-oversamp",    "8",
       "-winn",      "8",         "-mt",       "2",          "-norm",  "-shape",       "1",
       "-rnd_stval", "0.2",       "-ps_cross", "0.3",        "-envtr", "1.2",          "-td_thresh",
       "1.5",        "-td_G",     "2",         "-vu_nument", "6",      "-FCombineMax", "-Fbande",
       "b.txt",      "-Osa16",    "-B0.1",     "-E1.0",      "-ggain", "0.5",          "out.wav"});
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
      // The data outputs give the system's reason as the sound outputs do.
      {{"-S" + in, "-A", "-Oa", dir.path() + "/no/f0.txt"},
       "cannot open the output file <" + dir.path() +
           "/no/f0.txt>\nthe system says: No such file or directory\n"},
      {{"-S" + in, "-M0.05s", "-Np1", "-Af0", "fm60,fM400", dir.path() + "/no/f0.sdif"},
       "cannot open the file <" + dir.path() +
           "/no/f0.sdif>\nthe system says: No such file or directory\n"},
      {{"-S" + in, "-A", "-OS1", dir.path()},
       "cannot open the file <" + dir.path() + ">\nthe system says: Is a directory\n"},
      // A time relation file that cannot be written whole fails the run with the reason, and
      // the sound output it goes with does not take its name either.
      {{"-S" + in, "-A", "-D2", "-tirel", "/dev/full", "-Z", out},
       "cannot write the time relation output file </dev/full>\nthe system says: No space left "
       "on device\n"},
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
  // A time relation file that cannot be opened is warned about, with the reason, and the run
  // goes on without it.
  const TrvRun tirel = runTrv({"-S" + in, "-A", "-tirel", dir.path() + "/no/t.txt", "-Z", out});
  EXPECT_EQ(tirel.status, 0) << tirel.err;
  EXPECT_EQ(count(tirel.err,
                  "Could not open time relation output file\n\nthe system says: No such "
                  "file or directory\n"),
            1u)
      << tirel.err;
  EXPECT_TRUE(std::filesystem::exists(out));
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

// Without an output name the samples go to standard output. When that is a terminal the run
// stops before any work, says why and how to name an output, and writes nothing there; with
// an output name, or with standard output redirected, the same terminal is no obstacle.
TEST(TrvProgram, RawSamplesAreNotWrittenToATerminal) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  writeSine(in);
  const std::string says =
      "no output sound file: name it as the last word (for example trv -Sin.wav -A -Z out.wav); "
      "without one the raw samples would go to the standard output, which is a terminal";
  test_support::RunOptions onTerminal;
  onTerminal.terminalOutput = true;
  onTerminal.timeLimitMs = 20000;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-S" + in, "-A", "-Z"},
        std::vector<std::string>{"-S" + in, "-A", "-Osrf", "-Z"}}) {
    SCOPED_TRACE(args[2]);
    const TrvRun refused = test_support::runProgram(TRV_PROGRAM, args, onTerminal);
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.status, 214);
    EXPECT_EQ(count(refused.err, says), 1u) << refused.err;
    EXPECT_EQ(refused.err.find("Processing"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  // An output name: the file is written, the terminal gets nothing.
  const std::string out = dir.path() + "/out.wav";
  const TrvRun named =
      test_support::runProgram(TRV_PROGRAM, {"-S" + in, "-A", "-Z", out}, onTerminal);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(framesOf(out), 44100);
  // Standard output into a pipe: the raw floats of the whole second come out.
  const TrvRun piped = runTrv({"-S" + in, "-A", "-Z"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.size(), 44100u * sizeof(float));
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
  // Five minutes of 8 kHz sound stretched four times, and a second of sound held for an hour or
  // followed by an hour of silence: the interrupt, sent as processing starts, during the hold or
  // during the silence, comes long before the end, and the run ends at once, whatever it is
  // writing, with a small part of the result.
  trv_test::TempDirectory dir;
  const auto writeTone = [&dir](const std::string& name, int seconds, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir.path() + "/" + name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> second(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < second.size(); ++i)
      second[i] = 0.3f * static_cast<float>(std::sin(2 * 3.141592653589793 * 300 * i / rate));
    for (int s = 0; s < seconds; ++s) sf_writef_float(file, second.data(), rate);
    sf_close(file);
  };
  writeTone("long.wav", 300, 8000);
  writeTone("short.wav", 1, 8000);
  // The hold is signalled at the last progress report before it (0.1 s of input before the held
  // time, processed in a moment; the next report comes only once the hour has passed): at 48 kHz
  // what comes out before the signal takes effect stays a small part of the hour however fast the
  // machine writes it (some 15 million frames a second here).
  writeTone("short48.wav", 1, 48000);
  struct Row {
    const char* name;
    const char* input;
    std::vector<std::string> options;
    const char* signalOn;  // the text after which the interrupt goes
    long long full;        // frames of the whole result
    bool piped;            // run in pipe mode too (which shows no progress line)
  };
  // The hold begins within milliseconds and lasts seconds (its progress line stands still); the
  // progress line shows the silence as the input's time past its end.
  const Row rows[] = {
      // Once the first samples are out (a signal before them leaves no file): the first
      // progress report after 0.5 s of output.
      {"a stretch", "long.wav", {"-D4", "-T0.5"}, "Progress: 0.5", 4LL * 300 * 8000, true},
      {"a hold of an hour",
       "short48.wav",
       {"-Anewfreeze", "0.5,3600,0.1", "-T0.1"},
       "Progress: 0.4",
       (1LL + 3600) * 48000,
       false},
      {"an hour of silence after the sound",
       "short.wav",
       {"-E3600.0", "-T1"},
       "Progress: 2.",
       3600LL * 8000,
       false},
  };
  for (const Row& row : rows) {
    for (bool pipeMode : {false, true}) {
      if (pipeMode && !row.piped) continue;
      SCOPED_TRACE(std::string(row.name) + (pipeMode ? ", pipe mode" : ", plain mode"));
      const std::string out = dir.path() + (pipeMode ? "/piped.wav" : "/out.wav");
      std::vector<std::string> args = {"-S" + dir.path() + "/" + row.input, "-A"};
      args.insert(args.end(), row.options.begin(), row.options.end());
      args.insert(args.end(), {"-Z", out});
      if (pipeMode) args.insert(args.begin(), "-xp_pipe");
      test_support::RunOptions options;
      options.interruptOnErr = row.signalOn;
      // Pipe mode reports its progress in blocks: the one after the first.
      if (pipeMode) options.interruptOnErr = "</XpProBarSet>\n<XpProBarSet>\n0.00";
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
      EXPECT_LT(frames, row.full / 4);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(TrvProgram, ParameterFilesWithoutLineEndsAreRefusedAtOnceInLittleMemory) {
  // A device that never ends, and a 1 GB file (sparse, all zero bytes) without a line end, as the
  // dilation curve and as the window-size curve: refused at the first zero byte, naming the file.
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
      EXPECT_NE(run.err.find("the parameter file <" + name + ">, line 1 holds a zero byte"),
                std::string::npos)
          << run.err;
      // Under 50 MB in all, or (sanitizer builds) under 50 MB above the program's footprint.
      EXPECT_LT(run.peakKb, 50 * 1024 + (kSanitized ? baseKb : 0)) << baseKb;
    }
  }
}

}  // namespace

namespace {

// A mono 32-bit float WAV of a 440 Hz tone at `rate` whose frame `at` holds `damaged` (the
// header says `rate`, the tone is laid out for 44100 Hz).
void writeFloatTone(const std::string& path, int rate, int frames, int at, float damaged) {
  std::vector<double> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    samples[static_cast<std::size_t>(i)] =
        i == at ? damaged : static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
  }
  sound_writer::Wav wav;
  wav.formatTag = 3;  // floating-point samples
  wav.bits = 32;
  wav.rate = static_cast<std::uint32_t>(rate);
  sound_writer::writeBytes(path, sound_writer::wavBytes(wav, samples));
}

std::vector<float> readFloats(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<float> v(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, v.data(), info.frames);
  sf_close(f);
  return v;
}

// Memory that runs out, wherever it does, is reported in the user's terms: what ran out and the
// settings that take the most, not an exception's or a library's own words. The runs take an
// address-space limit (prlimit), which a sanitizer build, reserving its shadow memory, cannot.
TEST(TrvProgram, MemoryThatRunsOutIsNamedWithTheSettingsThatTakeIt) {
  if (kSanitized || ::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP();
  const trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  sound_writer::writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                           std::vector<double>(8000, 0.1));
  for (const char* megabytes : {"60", "100", "250"}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-N262144", "-M262144", "-A"},
          std::vector<std::string>{"-M262144", "-A", "-D4"}}) {
      std::vector<std::string> args = {std::string("--as=") + megabytes + "000000", TRV_PROGRAM,
                                       "-S" + in};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"-Z", dir.path() + "/out.wav"});
      test_support::RunOptions run;
      run.timeLimitMs = 60000;
      const TrvRun r = test_support::runProgram("/usr/bin/prlimit", args, run);
      SCOPED_TRACE(std::string(megabytes) + " MB " + options[0]);
      if (r.status == 0) continue;
      EXPECT_TRUE(r.err.find("out of memory, or a setting too large to build, in ") !=
                      std::string::npos ||
                  r.err.find("cannot start a processing thread: the system gives no memory") !=
                      std::string::npos)
          << r.err;
      for (const char* inside : {"internal error", "bad_alloc", "kelvo", "frame queue\n"}) {
        EXPECT_EQ(r.err.find(inside), std::string::npos) << r.err;
      }
    }
  }
}

TEST(TrvProgram, ASampleTheEngineCannotCarryIsReadAsSilenceWithAWarning) {
  trv_test::TempDirectory dir;
  const std::string clean = dir.path() + "/zero.wav";
  writeFloatTone(clean, 44100, 44100, 5000, 0.0f);
  test_support::RunOptions limits;
  limits.timeLimitMs = 60000;
  const TrvRun reference = test_support::runProgram(
      TRV_PROGRAM, {"-S" + clean, "-A", "-D2", "-Z", dir.path() + "/zero.out.wav"}, limits);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::vector<float> expected = readFloats(dir.path() + "/zero.out.wav");
  ASSERT_GT(expected.size(), 80000u);
  const float inf = std::numeric_limits<float>::infinity();
  // Finite samples beyond what the engine's spectra carry are read the same way: one of 1e20
  // used to leave thousands of non-finite samples in an output reported as written.
  for (const float damaged :
       {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e20f, -1.0e25f, 3.0e38f}) {
    SCOPED_TRACE(damaged);
    const std::string in = dir.path() + "/damaged.wav";
    const std::string out = dir.path() + "/damaged.out.wav";
    writeFloatTone(in, 44100, 44100, 5000, damaged);
    const TrvRun run =
        test_support::runProgram(TRV_PROGRAM, {"-S" + in, "-A", "-D2", "-Z", out}, limits);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.err, std::isfinite(damaged)
                                 ? "holds samples beyond 1e6 in magnitude, more than the engine "
                                   "carries (the first at frame 5000); they are read as silence"
                                 : "holds samples that are not finite numbers (the first at frame "
                                   "5000); they are read as silence"),
              1u)
        << run.err;
    // The whole stream comes out, as from the file with silence in the sample's place.
    EXPECT_TRUE(readFloats(out) == expected);
  }
}

TEST(TrvProgram, ValuesBeyondTheEnginesRangesAreRefusedWithTheRange) {
  trv_test::TempDirectory dir;
  const std::string tone = dir.path() + "/tone.wav";
  const std::string slow = dir.path() + "/slow.wav";
  writeFloatTone(tone, 44100, 8192, -1, 0.0f);
  writeFloatTone(slow, 1, 8192, -1, 0.0f);
  struct Row {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Row> rows = {
      {{"-S" + tone, "-A", "-trans", "99999", "-Z"}, "-4800 to 4800: -trans"},
      {{"-S" + tone, "-A", "-trans", "-4801", "-Z"}, "-4800 to 4800: -trans"},
      {{"-S" + tone, "-H4000000000", "-Z"}, "100 to 1536000: -H"},
      {{"-S" + slow, "-A", "-Z"}, "the sample rate 1 Hz of the sound file"},
      // Window and FFT sizes: in samples, in seconds (bounded once the rate is known), and an
      // FFT size doubled from the window by -Np.
      {{"-S" + tone, "-A", "-M262145", "-Z"}, "range 0 to 262144: -M262145"},
      {{"-S" + tone, "-A", "-N1048576", "-Z"}, "range 0 to 262144: -N"},
      {{"-S" + tone, "-A", "-M10s", "-Z"},
       "window size of 441000 samples requested; window sizes range from 2 (3 for the hanning, "
       "blackman and triangular windows) to 262144"},
      {{"-S" + tone, "-A", "-M131072", "-Np2", "-Z"},
       "FFT size of 524288 samples requested for a window of 131072 samples; FFT sizes range "
       "up to 262144"},
      // The peak-shape tables of a spectral transposition: their oversampling would make them
      // terabytes.
      {{"-S" + tone, "-A", "-M2048", "-trans", "300", "-transmo", "2", "-vu_peakst", "200/5/25",
        "-Z"},
       "more than the 1024 MB the engine allows"},
  };
  test_support::RunOptions limits;
  limits.timeLimitMs = 30000;
  limits.memoryLimitMb = 512;
  const std::string out = dir.path() + "/out.wav";
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back(out);
    SCOPED_TRACE(args[2]);
    const TrvRun run = test_support::runProgram(TRV_PROGRAM, args, limits);
    EXPECT_EQ(run.status, 214) << run.err;
    EXPECT_NE(run.err.find(row.named), std::string::npos) << run.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  // The largest window and FFT size are taken: the whole sound comes back.
  const TrvRun largest = test_support::runProgram(
      TRV_PROGRAM, {"-S" + tone, "-A", "-M262144", "-N262144", "-Z", out}, limits);
  ASSERT_EQ(largest.status, 0) << largest.err;
  const std::vector<float> back = readFloats(out);
  const std::vector<float> original = readFloats(tone);
  ASSERT_EQ(back.size(), original.size());
  double error = 0.0, level = 0.0;
  for (std::size_t i = 0; i < back.size(); ++i) {
    error += (back[i] - original[i]) * (back[i] - original[i]);
    level += original[i] * original[i];
  }
  EXPECT_LT(error, 1e-4 * level);
}

}  // namespace
