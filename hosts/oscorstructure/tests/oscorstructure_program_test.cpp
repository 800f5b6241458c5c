// The oscorstructure program as a user runs it: its options, exit status, error text, progress
// display and Ctrl-C.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/sound_files.h"
#include "hosts/oscorstructure/options.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_writer.h"

namespace {

using test_support::ProgramRun;

// Runs the program with `args`. With `terminal`, standard input and standard error are a
// terminal, where the progress is displayed.
ProgramRun runHost(const std::vector<std::string>& args, bool terminal = false) {
  test_support::RunOptions options;
  options.keepOutput = false;
  options.terminal = terminal;
  return test_support::runProgram(OSCORSTRUCTURE_PROGRAM, args, options);
}

// A slowly swept sine with some noise, at the level of 8000 in 16 bits.
std::vector<double> sweep(double seconds, int rate) {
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
  return samples;
}

// The sweep as 16-bit samples in a WAV file.
void writeSound(const std::string& path, double seconds, int rate) {
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, sweep(seconds, rate));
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

// The standard output and /dev/fd/N name streams the program already holds: the result goes into
// them (here a pipe) as it would go to a file. One it does not hold is refused with the reason.
TEST(OscorstructureHost, WritesIntoItsOwnStreams) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 2.0, 22050);
  const std::string out = dir.file("out.sdif");
  ASSERT_EQ(runHost({"-q", "-o", out, in}).status, 0);
  std::vector<test_support::SdifFrame> expected;
  ASSERT_TRUE(test_support::readSdif(out, expected));
  ASSERT_GT(expected.size(), 1u);
  for (const std::string stream : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(stream);
    test_support::RunOptions options;
    const ProgramRun run =
        test_support::runProgram(OSCORSTRUCTURE_PROGRAM, {"-q", "-o", stream, in}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string copy = dir.file("copy.sdif");
    std::ofstream(copy, std::ios::binary) << run.out;
    std::vector<test_support::SdifFrame> frames;
    ASSERT_TRUE(test_support::readSdif(copy, frames));
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].time, expected[i].time);
      ASSERT_EQ(frames[i].matrices.size(), expected[i].matrices.size());
      for (std::size_t m = 0; m < frames[i].matrices.size(); ++m) {
        EXPECT_EQ(frames[i].matrices[m].values, expected[i].matrices[m].values);
      }
    }
  }
  const ProgramRun closed = runHost({"-q", "-o", "/dev/fd/97", in});
  EXPECT_EQ(closed.status, 4);
  EXPECT_EQ(closed.err,
            "oscorstructure: error opening file '/dev/fd/97' for writing (Bad file descriptor)\n");
}

TEST(OscorstructureHost, ErrorsAndExitStatus) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 2.0, 22050);
  // One sample far beyond full scale in a float file: the single-precision features would turn
  // the whole matrix into the identity; the analysis is refused instead, with the place.
  const std::string loud = dir.file("loud.wav");
  std::vector<double> samples(22050 * 2, 0.1);
  samples[22050] = 1e30;
  sound_writer::writeSound(loud, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, samples);
  // Just beyond the bound: named with the digits that tell it from the bound.
  const std::string edge = dir.file("edge.wav");
  samples[22050] = 1.0000001e12;
  sound_writer::writeSound(edge, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, samples);
  const std::string missingDir = dir.file("nowhere/out.sdif");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {{"-q", "-o", missingDir, in},
       4,
       "oscorstructure: error opening file '" + missingDir +
           "' for writing (No such file or directory)\n"},
      {{"-q", "-o", dir.file("x.sdif"), dir.file("absent.wav")},
       4,
       "oscorstructure: error opening file '" + dir.file("absent.wav") +
           "' (No such file or directory)\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "0", in},
       2,
       "oscorstructure: invalid modeling window: -w 0 is outside the range above 0 to 86400 s\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-w", "1e300", in},
       2,
       "oscorstructure: invalid modeling window: -w 1e300 is outside the range above 0 to 86400 "
       "s\n"},
      {{"-q", "-o", dir.file("x.sdif"), "--step", "86401", in},
       2,
       "oscorstructure: invalid modeling step: --step 86401 is outside the range above 0 to "
       "86400 s\n"},
      {{"-q", "-o", dir.file("x.sdif"), "-s", "-0.5", in},
       2,
       "oscorstructure: invalid modeling step: -s -0.5 is outside the range above 0 to 86400 "
       "s\n"},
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
      {{"-q", "-o", dir.file("x.sdif"), loud},
       4,
       "oscorstructure: the sound file '" + loud +
           "' holds a sample of magnitude 1e+30 (channel 1 at 1.000 s, frame 22050), beyond the "
           "1e+12 the analysis takes\n"},
      {{"-q", "-o", dir.file("x.sdif"), edge},
       4,
       "oscorstructure: the sound file '" + edge +
           "' holds a sample of magnitude 1.0000001e+12 (channel 1 at 1.000 s, frame 22050), "
           "beyond the 1e+12 the analysis takes\n"},
      {{"-o", dir.file("x.sdif"), "-f", "chroma", in},
       2,
       "oscorstructure: invalid features 'chroma'"},
      {{"-o", dir.file("x.sdif"), "-m", "median", in},
       2,
       "oscorstructure: invalid modeling 'median'"},
      // A device is named as one, not as a pipe; "-" is no file to write.
      {{"-q", "-o", dir.file("x.sdif"), "/dev/null"},
       4,
       "oscorstructure: error opening file '/dev/null' (a device, not a sound file: give a "
       "file)\n"},
      {{"-q", "-o", "-", in},
       2,
       "oscorstructure: the output - is no file: the similarity matrix is written to an SDIF "
       "file (-o PATH), not to the standard output\n"},
      {{in}, 2, "oscorstructure: no output file"},
      {{"-o", dir.file("x.sdif")}, 2, "oscorstructure: no input sound file"},
      {{"--bogus"}, 2, "oscorstructure: unknown option --bogus"},
      {{"-o"}, 2, "oscorstructure: missing value after -o"},
  };
  // Every status is one the help's exit-status line gives.
  const std::string help = test_support::runProgram(OSCORSTRUCTURE_PROGRAM, {"--help"}).out;
  ASSERT_NE(help.find("Exit status: "), std::string::npos) << help;
  const std::string statuses = help.substr(help.find("Exit status: "));
  for (const Case& c : cases) {
    const ProgramRun run = runHost(c.args);
    EXPECT_EQ(run.status, c.status) << c.text << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.text, 0), 0u) << run.err;
    EXPECT_NE(statuses.find(" " + std::to_string(c.status) + " "), std::string::npos) << statuses;
  }
  EXPECT_FALSE(std::filesystem::exists(missingDir));
  EXPECT_FALSE(std::filesystem::exists("-"));
  // The level bound reads the sound's own samples: a tone at 16 kHz peaking at exactly 1e12,
  // which the resampling to the analysis rate rings a little above (1.00069e12), is analysed.
  const std::string peak = dir.file("peak.wav");
  std::vector<double> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = std::sin(2.0 * M_PI * 440.0 * i / 16000.0);
  double most = 0.0;
  for (const double v : tone) most = std::max(most, std::fabs(v));
  for (double& v : tone) v *= 1e12 / most;
  sound_writer::writeSound(peak, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 16000, 1, tone);
  const ProgramRun atBound =
      runHost({"-q", "-w", "0.5", "-s", "0.25", "-o", dir.file("peak.sdif"), peak});
  EXPECT_EQ(atBound.status, 0) << atBound.err;
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(dir.file("peak.sdif"), frames));
  EXPECT_FALSE(frames.empty());
  EXPECT_EQ(runHost({"--help"}).status, 0);
  // What ran out is named: here the files the process may open (a sanitizer's runtime holds
  // files of its own).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (::access("/usr/bin/prlimit", X_OK) == 0) {
    const ProgramRun limited = test_support::runProgram(
        "/usr/bin/prlimit",
        {"--nofile=5", OSCORSTRUCTURE_PROGRAM, "-q", "-o", dir.file("n.sdif"), in});
    EXPECT_EQ(limited.status, 4) << limited.err;
    EXPECT_EQ(limited.err, "oscorstructure: error opening file '" + dir.file("n.sdif") +
                               "' for writing (Too many open files)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.sdif")));
  }
#endif
}

// Ctrl-C cancels the analysis, sent once the progress display shows, in every modeling, on a
// sound whose analysis lasts a second even here. A terminate signal sent twice at once, to the
// program and to its process group (as GNU timeout sends it), is one request: the run is
// canceled as after one, and says so; SIGINT and then SIGTERM are two, and the second ends the
// program at once, naming both.
TEST(OscorstructureHost, InterruptCancelsTheAnalysis) {
  soundtest::TempDir dir;
  const std::string in = dir.file("long.wav");
  writeSound(in, 600.0, 11025);
  const std::string out = dir.file("out.sdif");
  const struct {
    std::vector<std::string> args;
    int signal;
    bool groupToo;
    int second;
    int status;
    const char* says;
  } rows[] = {
      {{"-m", "fft", "-o", out, in},
       SIGINT,
       false,
       0,
       3,
       "oscorstructure: processing was canceled\n"},
      {{"-o", out, in}, SIGINT, false, 0, 3, "oscorstructure: processing was canceled\n"},
      {{"-o", out, in},
       SIGTERM,
       true,
       0,
       143,
       "oscorstructure: ended by SIGTERM: processing was canceled\n"},
      {{"-o", out, in},
       SIGINT,
       false,
       SIGTERM,
       143,
       "oscorstructure: a second signal (SIGINT, then SIGTERM) ended the program at once: "
       "processing was canceled\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front() + " " + std::to_string(row.signal));
    test_support::RunOptions options;
    options.keepOutput = false;
    options.terminal = true;
    options.interruptOnErr = "progress";
    options.interruptSignal = row.signal;
    options.interruptGroupToo = row.groupToo;
    if (row.second != 0) {
      options.secondInterruptAfterMs = 0;
      options.secondInterruptSignal = row.second;
    }
    const ProgramRun run = test_support::runProgram(OSCORSTRUCTURE_PROGRAM, row.args, options);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    if (row.second == 0) EXPECT_EQ(run.err.find("second signal"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  }
}

// The number of data frames (one per window time) of an SDIF result.
std::size_t dataFrames(const std::string& path) {
  std::vector<test_support::SdifFrame> frames;
  if (!test_support::readSdif(path, frames)) return 0;
  std::size_t n = 0;
  for (const auto& f : frames) n += f.signature == "1GB0" ? 1 : 0;
  return n;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of a folder by name: a link as the text of its target, a file as its bytes, anything
// else as its kind.
std::map<std::string, std::string> folderContents(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string& seen = all[entry.path().filename().string()];
    if (entry.is_symlink()) {
      seen = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      seen = contents(entry.path().string());
    } else {
      seen = "kind " + std::to_string(static_cast<int>(entry.status().type()));
    }
  }
  return all;
}

// The output is never one of the inputs, whatever its name, and the result replaces only what
// the user named: a device or a pipe is written through, a link keeps leading where it did, a
// file of the user's beside the output is left alone, and a run that fails leaves the old output
// as it was.
TEST(OscorstructureHost, TheOutputNeverDestroysAnInputOrAnotherFile) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 2.0, 22050);
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(in, dir.file("link.wav"));
  std::map<std::string, std::string> before = folderContents(dir.file(""));
  for (const std::string& output : {in, dir.file("sub/../in.wav"), dir.file("link.wav")}) {
    const ProgramRun run = runHost({"-q", "-o", output, in});
    EXPECT_EQ(run.status, 2) << output;
    EXPECT_EQ(run.err, "oscorstructure: the output file '" + output +
                           "' is the input sound file '" + in + "'\n");
    EXPECT_EQ(folderContents(dir.file("")), before) << output;
  }
  // Split inputs: the second is the output.
  const std::string second = dir.file("second.wav");
  writeSound(second, 2.0, 22050);
  EXPECT_EQ(runHost({"-q", "-o", second, in, second}).status, 2);

  // /dev/null stays the device it is; a fifo receives the whole file and stays a fifo.
  ASSERT_EQ(runHost({"-q", "-o", "/dev/null", in}).status, 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] { piped = contents(fifo); });
  const ProgramRun toFifo = runHost({"-q", "-o", fifo, in});
  reader.join();
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
  const std::string copy = dir.file("piped.sdif");
  std::ofstream(copy, std::ios::binary) << piped;
  EXPECT_EQ(dataFrames(copy), 3u);
  // A fifo nobody reads: a terminate signal while the result waits for a reader cancels the run
  // then and there.
  test_support::RunOptions waiting;
  waiting.keepOutput = false;
  waiting.interruptAfterMs = 1000;
  waiting.interruptSignal = SIGTERM;
  waiting.timeLimitMs = 20000;
  const ProgramRun unread =
      test_support::runProgram(OSCORSTRUCTURE_PROGRAM, {"-q", "-o", fifo, in}, waiting);
  EXPECT_FALSE(unread.timedOut);
  EXPECT_EQ(unread.status, 143) << unread.err;
  EXPECT_NE(unread.err.find("ended by SIGTERM: processing was canceled"), std::string::npos)
      << unread.err;

  // Files under the names a temporary once had are the user's: left as they are.
  const std::string out = dir.file("r.sdif");
  std::ofstream(out + ".tmp") << "mine";
  std::ofstream(dir.file("target.txt")) << "target";
  std::filesystem::create_symlink(dir.file("target.txt"), dir.file("r2.sdif.tmp"));
  ASSERT_EQ(runHost({"-q", "-o", out, in}).status, 0);
  ASSERT_EQ(runHost({"-q", "-o", dir.file("r2.sdif"), in}).status, 0);
  EXPECT_EQ(contents(out + ".tmp"), "mine");
  EXPECT_EQ(contents(dir.file("target.txt")), "target");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("r2.sdif.tmp")));
  EXPECT_EQ(dataFrames(out), 3u);

  // A link as the output keeps leading to its target, which receives the result.
  std::filesystem::create_symlink(out, dir.file("link.sdif"));
  std::filesystem::remove(out);
  std::ofstream(out) << "old result";
  ASSERT_EQ(runHost({"-q", "-o", dir.file("link.sdif"), in}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.sdif")));
  EXPECT_EQ(dataFrames(out), 3u);

  // A failed run leaves the old output whole and nothing else.
  std::ofstream(out, std::ios::trunc) << "old result";
  const std::string bad = dir.file("bad.wav");
  std::vector<double> samples(44100, 0.1);
  samples[30000] = std::nan("");
  sound_writer::writeSound(bad, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, samples);
  before = folderContents(dir.file(""));
  EXPECT_EQ(runHost({"-q", "-o", out, bad}).status, 4);
  EXPECT_EQ(folderContents(dir.file("")), before);
}

// The distinct values of the similarity matrix of an SDIF result (its 1GB0 frames), and how
// many window times it holds.
std::set<double> similarityValues(const std::string& path, std::size_t& windows) {
  std::vector<test_support::SdifFrame> frames;
  std::set<double> values;
  windows = 0;
  if (!test_support::readSdif(path, frames)) return values;
  for (const auto& f : frames) {
    if (f.signature != "1GB0") continue;
    ++windows;
    for (const auto& m : f.matrices) values.insert(m.values.begin(), m.values.end());
  }
  return values;
}

// A modelling that cannot tell the windows apart is refused before any work, naming the
// shortest window that works: the mph model of a window of one feature frame has no transition
// to count, so every window would look alike. From that shortest window on the matrix tells
// them apart.
TEST(OscorstructureHost, WindowsThatCannotTellTheTimesApartAreRefused) {
  soundtest::TempDir dir;
  const std::string in = dir.file("in.wav");
  writeSound(in, 4.0, 22050);
  const std::string out = dir.file("out.sdif");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"-f", "harmo", "-m", "mph", "-w", "0.05"},
       2,
       "oscorstructure: invalid modeling window: 0.05 s holds a single feature frame; the mph "
       "modeling needs at least 0.067 s with harmo features\n"},
      {{"-f", "mixed", "-m", "mph", "-w", "0.06"},
       2,
       "oscorstructure: invalid modeling window: 0.06 s holds a single feature frame; the mph "
       "modeling needs at least 0.067 s with mixed features\n"},
      {{"-f", "timbre", "-m", "mph", "-w", "0.03"},
       2,
       "oscorstructure: invalid modeling window: 0.03 s holds a single feature frame; the mph "
       "modeling needs at least 0.034 s with timbre features\n"},
      {{"-f", "harmo", "-m", "mph", "-w", "0.067"}, 0, ""},
      {{"-f", "mixed", "-m", "mph", "-w", "0.067"}, 0, ""},
      {{"-f", "timbre", "-m", "mph", "-w", "0.034"}, 0, ""},
      // Three timbre frames, yet under the bound the help gives.
      {{"-f", "timbre", "-m", "mph", "-w", "0.0334"},
       2,
       "oscorstructure: invalid modeling window: 0.0334 s is shorter than the mph modeling "
       "takes: at least 0.034 s with timbre features\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "-s", "0.25", "-o", out, in});
    const ProgramRun run = runHost(args);
    const std::string what = c.args[1] + " " + c.args[5];
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
    EXPECT_EQ(run.err, c.text) << what;
    std::size_t windows = 0;
    const std::set<double> values = similarityValues(out, windows);
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(out)) << what;
      continue;
    }
    EXPECT_EQ(windows, 15u) << what;
    // 255 on the diagonal, 0 for the least alike pair and values between.
    EXPECT_GE(values.size(), 10u) << what;
    EXPECT_EQ(*values.begin(), 0.0) << what;
    EXPECT_EQ(*values.rbegin(), 255.0) << what;
    std::filesystem::remove(out);
  }
}

// A sound too short for any window time, or a step as long as the sound, finishes with an empty
// matrix and a notice that says why; a sound just long enough for one window time gives it
// without a word.
TEST(OscorstructureHost, EmptyResultsComeWithANotice) {
  soundtest::TempDir dir;
  const std::string out = dir.file("out.sdif");
  struct Case {
    double seconds;
    int rate;
    std::vector<std::string> args;
    std::size_t windows;
    std::string text;
  };
  const std::string notice = "oscorstructure: notice: the result holds no window time: ";
  const std::vector<Case> cases = {
      {0.3, 22050, {}, 0, notice + "the sound lasts 0.3 s, not more than one step (0.5 s)\n"},
      {2.0,
       22050,
       {"-s", "86400"},
       0,
       notice + "the sound lasts 2 s, not more than one step (86400 s)\n"},
      {0.04,
       22050,
       {"-s", "0.01"},
       0,
       notice + "the sound lasts 0.04 s, shorter than one feature frame (0.08 s)\n"},
      {0.1,
       22050,
       {"-s", "0.09"},
       0,
       notice + "the sound lasts 0.1 s: its last feature frame comes before the first window "
                "time, one step (0.09 s) from the start\n"},
      {0.1, 22050, {"-s", "0.05"}, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string in = dir.file("in.wav");
    writeSound(in, c.seconds, c.rate);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "-o", out, in});
    const ProgramRun run = runHost(args);
    EXPECT_EQ(run.status, 0) << c.text << run.err;
    EXPECT_EQ(run.err, c.text);
    std::size_t windows = 99;
    similarityValues(out, windows);
    EXPECT_EQ(windows, c.windows) << c.text;
  }
  // An Ogg file cut in its last page: libsndfile cannot tell its length, and the notice measures
  // what it holds, decoded here.
  const std::string ogg = dir.file("cut.ogg");
  const long long frames = sound_writer::writeCutOgg(ogg, 22050, sweep(3.0, 22050));
  ASSERT_GT(frames, 22050);
  std::ostringstream lasts;
  lasts.imbue(std::locale::classic());
  lasts << static_cast<double>(frames) / 22050;
  ProgramRun run = runHost({"-q", "-s", "86400", "-o", out, ogg});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            notice + "the sound lasts " + lasts.str() + " s, not more than one step (86400 s)\n");
  run = runHost({"-q", "-o", out, ogg});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::size_t windows = 0;
  similarityValues(out, windows);
  EXPECT_EQ(windows, static_cast<std::size_t>(frames / 22050.0 / 0.5 - 1e-9) - 1);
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

// Every rate the help gives is read, up to 768000 Hz: at 767999 Hz, whose ratio to the
// analysis rate (11025/767999) has terms beyond the resampler's, as at 768000 and 22050 Hz, a
// sound of two alternating tones gives a matrix that tells their windows apart.
TEST(OscorstructureHost, TheHighestRatesGiveTheMatrixOfTheSameSound) {
  soundtest::TempDir dir;
  for (const int rate : {22050, 767999, 768000}) {
    SCOPED_TRACE(rate);
    // 300 Hz, 1500 Hz, 300 Hz, 1500 Hz, half a second each.
    std::vector<double> samples(static_cast<std::size_t>(2 * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      const double f = static_cast<int>(t / 0.5) % 2 == 0 ? 300.0 : 1500.0;
      samples[i] = 0.5 * std::sin(6.283185307179586 * f * t);
    }
    const std::string in = dir.file(std::to_string(rate) + ".wav");
    const std::string out = dir.file(std::to_string(rate) + ".sdif");
    sound_writer::writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, samples);
    const ProgramRun run = runHost({"-q", "-w", "0.2", "-s", "0.25", "-o", out, in});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<test_support::SdifFrame> frames;
    ASSERT_TRUE(test_support::readSdif(out, frames));
    // Window times 0.25, 0.5, ..., 1.75 s; those at 0.25, 0.75, 1.25 and 1.75 s lie inside one
    // tone (the others straddle a change).
    std::vector<std::vector<double>> rows;
    for (const auto& f : frames) {
      if (f.signature == "1GB0" && f.matrices.size() == 2) rows.push_back(f.matrices[1].values);
    }
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < 7; i += 2) {
      for (std::size_t j = 0; j < 7; j += 2) {
        ASSERT_EQ(rows[i].size(), 7u);
        if (i % 4 == j % 4) {
          EXPECT_GE(rows[i][j], 230.0) << i << " " << j;
        } else {
          EXPECT_LE(rows[i][j], 20.0) << i << " " << j;
        }
      }
    }
  }
}

}  // namespace
