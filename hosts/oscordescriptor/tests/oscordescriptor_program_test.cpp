// The oscordescriptor program as a user runs it: the table it prints, its refusals and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/sound_writer.h"

namespace {

using test_support::ProgramRun;

// Runs the program with `args`; a non-empty `interruptOnErr` sends one `signal` once standard
// error holds that text (with `groupToo`, to its process group as well, as GNU timeout sends
// it), and `second` (unless 0) right after it. With `terminal`, standard input and standard error
// are a terminal.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& interruptOnErr = "",
                      bool terminal = false, int signal = SIGINT, int second = 0,
                      bool groupToo = false) {
  test_support::RunOptions options;
  options.interruptOnErr = interruptOnErr;
  options.interruptSignal = signal;
  options.interruptGroupToo = groupToo;
  if (second != 0) {
    options.secondInterruptAfterMs = 0;
    options.secondInterruptSignal = second;
  }
  options.terminal = terminal;
  return test_support::runProgram(OSCORDESCRIPTOR_PROGRAM, args, options);
}

std::filesystem::path testFolder() {
  return std::filesystem::temp_directory_path() /
         ("oscordescriptor_host_" + std::to_string(getpid()));
}

void removeTestFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(testFolder(), ignored);
}

// A 16-bit PCM WAV file, written from its public layout.
std::string writeWav(const std::string& name, int rate, int channels,
                     const std::vector<double>& samples) {
  static const bool registered = [] { return std::atexit(removeTestFolder) == 0; }();
  (void)registered;
  const auto dir = testFolder();
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  sound_writer::Wav wav;
  wav.channels = static_cast<std::uint16_t>(channels);
  wav.rate = static_cast<std::uint32_t>(rate);
  sound_writer::writeBytes(path, sound_writer::wavBytes(wav, samples));
  return path;
}

std::vector<double> tone(int n, int rate, double frequency) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * frequency * i / rate);
  return v;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

TEST(OscordescriptorProgram, PrintsAHeaderAndOneRowPerFrame) {
  const std::string path = writeWav("tone.wav", 44100, 1, tone(44100, 44100, 1000.0));
  const ProgramRun run =
      runProgram({"-q", "-d", "spread,centroid", "-w", "0.06", "-s", "0.02", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = split(run.out, '\n');
  ASSERT_EQ(lines.size(), 1u + (44100 - 2647) / 882 + 1);
  EXPECT_EQ(lines[0], "time\tSpectralCentroid\tSpectralSpread");
  const std::vector<std::string> row = split(lines[1], '\t');
  ASSERT_EQ(row.size(), 3u);
  EXPECT_NEAR(std::stod(row[0]), 2647.0 / 88200.0, 1e-12);
  EXPECT_NEAR(std::stod(split(lines[10], '\t')[1]), 1000.0, 30.0);

  const ProgramRun all = runProgram({path});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(split(all.out, '\n')[0],
            "time\tLoudness\tSharpness\tSpectralCentroid\tSpectralDecrease\tSpectralRolloff\t"
            "SpectralSpread");
  // Progress is shown on a terminal only: standard error is a pipe here.
  EXPECT_EQ(all.err, "");
  const ProgramRun shown = runProgram({path}, "", true);
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, all.out);
  EXPECT_NE(shown.err.find("\rprogress: 100%\n"), std::string::npos) << shown.err;
}

TEST(OscordescriptorProgram, RefusesBadArgumentsWithAMessage) {
  const std::string path = writeWav("short.wav", 44100, 1, tone(4410, 44100, 440.0));
  const std::string wholeRate =
      "the analysis rate is a whole number of Hz from 1000 to 768000, or 0 for the sound's own "
      "rate\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
    long fileSizeLimit = -1;  // > 0: the table goes to a file that may not grow past it
  };
  const std::vector<Case> cases = {
      {{"-q", path},
       4,
       "oscordescriptor: cannot write the table to standard output: File too large\n",
       16},
      {{}, 2, "no sound file given"},
      {{"-x", path}, 2, "unknown option '-x'"},
      {{"-d", "brightness", path},
       2,
       "invalid value 'brightness' for option -d: the descriptors are loudness, sharpness, "
       "centroid, decrease, rolloff and spread, comma-separated\n"},
      {{"-d", "centroid,", path}, 2, "invalid value 'centroid,' for option -d: the descriptors"},
      {{"-w", "0.06s", path}, 2, "invalid value '0.06s' for option -w: a number of seconds\n"},
      {{"-t", "kaiser", path},
       2,
       "invalid value 'kaiser' for option -t: the windows are blackman, hamming, hann and "
       "hann2\n"},
      {{"-p", "1.5", path},
       2,
       "invalid value '1.5' for option -p: the FFT padding exponent is a whole number, 0 or "
       "more\n"},
      {{"-r", "fast", path}, 2, "invalid value 'fast' for option -r: " + wholeRate},
      {{"-s"}, 2, "option -s needs a value"},
      {{"-s", "0.1", path},
       2,
       "invalid value '0.1' for option -s: the hop size is at most the window size (0.06 s, the "
       "default of -w)\n"},
      {{"-s", "0.1", "-w", "0.05", path},
       2,
       "invalid value '0.1' for option -s: the hop size is at most the window size (0.05 s)\n"},
      // A window shorter than the default hop blames the window, the option given (and the
      // text as given), not the hop the user never gave.
      {{"-q", "-w", "1e-5", path},
       2,
       "invalid value '1e-5' for option -w: the window size is at least the hop size (0.02 s, "
       "the default of -s); give a longer window, or a shorter hop with -s\n"},
      {{"-s", "0.00001", path},
       2,
       "invalid value '0.00001' for option -s: at 44100 Hz the hop would be 0.441 samples, and "
       "it is one sample or more\n"},
      // Also a hop that would round to one sample.
      {{"-s", "0.00004", "-r", "24000", path},
       2,
       "invalid value '0.00004' for option -s: at 24000 Hz the hop would be 0.96 samples, and it "
       "is one sample or more\n"},
      {{"-w", "0.06,5", path}, 2, "invalid value '0.06,5' for option -w: a number of seconds\n"},
      {{"-w", "500", path},
       2,
       "invalid value '500' for option -w: at 44100 Hz the window would hold 22050000 samples, "
       "and it holds fewer than 16777216\n"},
      {{"/nonexistent.wav"}, 4, "error opening file '/nonexistent.wav'"},
      // The analysis rate, in the terms of the help: the option, the value and the range.
      {{"-q", "-r", "800", path}, 2, "invalid value '800' for option -r: " + wholeRate},
      {{"-q", "-r", "999", path}, 2, "invalid value '999' for option -r: " + wholeRate},
      {{"-q", "-r", "44100.5", path}, 2, "invalid value '44100.5' for option -r: " + wholeRate},
      {{"-q", "-r", "-5", path}, 2, "invalid value '-5' for option -r: " + wholeRate},
      {{"-q", "-r", "768001", path}, 2, "invalid value '768001' for option -r: " + wholeRate},
      // The padding: 0 or more, and an FFT of at most 2^24 points (2^12 times the 4096 of the
      // default window at 44100 Hz, 2^13 times the 2048 of half its length).
      {{"-q", "-p", "-1", path},
       2,
       "invalid value '-1' for option -p: the FFT padding exponent is 0 or more\n"},
      {{"-q", "-p", "13", path},
       2,
       "invalid value '13' for option -p: with the 0.06 s window at 44100 Hz the FFT padding "
       "exponent is at most 12 (an FFT of at most 16777216 points)\n"},
      {{"-q", "-p", "14", "-w", "0.03", "-s", "0.01", path},
       2,
       "invalid value '14' for option -p: with the 0.03 s window at 44100 Hz the FFT padding "
       "exponent is at most 13 (an FFT of at most 16777216 points)\n"},
      // A window too long for the default padding blames the window, the option given.
      {{"-q", "-w", "200", path},
       2,
       "invalid value '200' for option -w: at 44100 Hz the 200 s window with the default FFT "
       "padding exponent 1 (-p) would need an FFT of more than 16777216 points; give -p 0 or a "
       "shorter window\n"},
  };
  // Every status is one the help's exit-status line gives.
  const std::string help = runProgram({"-h"}).out;
  const std::string statuses = help.substr(help.find("Exit status:"));
  for (const Case& c : cases) {
    // A file-size limit as a shell sets it (SIGXFSZ at its default), met as the table is written
    // to a file.
    test_support::RunOptions limited;
    limited.fileSizeLimitBytes = c.fileSizeLimit;
    limited.fileSizeSignal = true;
    limited.outputFile = (testFolder() / "table.txt").string();
    const ProgramRun run = c.fileSizeLimit > 0
                               ? test_support::runProgram(OSCORDESCRIPTOR_PROGRAM, c.args, limited)
                               : runProgram(c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(statuses.find(" " + std::to_string(c.status) + " "), std::string::npos) << statuses;
  }
  // The ends of the ranges the help gives are taken: the rates 1000 and 768000 (and 0, the
  // sound's own), a hop of one sample, a window of one sample. (The largest padding, an FFT of
  // 2^24 points, is left out: it costs seconds and more than a gigabyte.)
  struct Taken {
    std::vector<std::string> args;
    double centroid;  // of the first frame, within 60 Hz
  };
  // A 440 Hz tone: its centroid lies near it at every rate (the widest band spreads the window's
  // leakage furthest). A one-sample window without padding is a one-point FFT, whose only term
  // is the 0 Hz one the spectral descriptors leave out: no bin, a centroid of 0.
  const std::vector<Taken> taken = {
      {{"-r", "1000"}, 440.0},
      {{"-r", "768000"}, 440.0},
      // From 44100 Hz in a ratio of terms below 65536 nearest 767999/44100.
      {{"-r", "767999"}, 440.0},
      {{"-r", "0"}, 440.0},
      {{"-s", "0.0000227", "-p", "0"}, 440.0},
      // Blocks of one hop of this short sound: the first is read long enough to pass the
      // resampler's delay.
      {{"-r", "1000", "-w", "0.01", "-s", "0.001"}, 440.0},
      {{"-w", "0.0000227", "-s", "0.0000227", "-p", "0"}, 0.0},
  };
  for (const Taken& t : taken) {
    const std::vector<std::string>& args = t.args;
    std::vector<std::string> all = {"-q", "-d", "centroid"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path);
    const ProgramRun run = runProgram(all);
    EXPECT_EQ(run.status, 0) << args[0] << " " << args[1] << "\n" << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_GE(lines.size(), 2u) << args[0] << " " << args[1];
    EXPECT_NEAR(std::stod(split(lines[1], '\t')[1]), t.centroid, 60.0) << args[0] << " " << args[1];
  }
  // Sounds at the highest rates, analysed at their own rate, at 11025 Hz and at 768000 Hz: from
  // 767999 Hz the ratio 11025/767999 has terms beyond the resampler's, and it takes the nearest
  // it serves; 768000/767999 it serves as 1/1, analysed as at 768000 Hz.
  for (const int rate : {767999, 768000}) {
    const std::string high = writeWav("high.wav", rate, 1, tone(rate / 4, rate, 440.0));
    for (const char* analysis : {"0", "11025", "768000"}) {
      const ProgramRun run = runProgram({"-q", "-d", "centroid", "-r", analysis, high});
      EXPECT_EQ(run.status, 0) << rate << " " << analysis << "\n" << run.err;
      const std::vector<std::string> lines = split(run.out, '\n');
      ASSERT_GE(lines.size(), 5u) << rate << " " << analysis;
      // At 11025 Hz the 440 Hz tone holds the spectrum; at the sound's own rate, the
      // quantisation noise of its 16-bit samples over 384 kHz draws the centroid up.
      if (std::string(analysis) == "11025") {
        EXPECT_NEAR(std::stod(split(lines[2], '\t')[1]), 440.0, 60.0) << rate;
      }
    }
  }
  const ProgramRun version = runProgram({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "oscordescriptor 2.11.2\n");
}

// A sound no longer than one window gives the header row alone and a notice that says why. A
// stream whose length libsndfile cannot tell (an Ogg file cut in its last page) is measured by
// what it holds, decoded here.
TEST(OscordescriptorProgram, ASoundShorterThanAWindowEndsWithANotice) {
  const std::string path = writeWav("tiny.wav", 44100, 1, tone(2205, 44100, 440.0));
  ProgramRun run = runProgram({"-q", "-d", "centroid", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "time\tSpectralCentroid\n");
  EXPECT_EQ(run.err,
            "oscordescriptor: notice: no frame was analysed: the sound holds 2205 samples at "
            "44100 Hz (0.05 s), fewer than one window of 2647 samples (0.0600227 s)\n");
  // Resampled to 1000 Hz, 485 samples at 44.1 kHz (11 ms) do not pass the resampler's delay:
  // no frame, rather than frames of the zeros that drain from it; 486 give rows of the sound.
  for (const int n : {485, 486}) {
    const std::string shortPath =
        writeWav("burst" + std::to_string(n) + ".wav", 44100, 1, tone(n, 44100, 440.0));
    run =
        runProgram({"-q", "-r", "1000", "-w", "0.002", "-s", "0.002", "-d", "loudness", shortPath});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = split(run.out, '\n');
    if (n == 485) {
      EXPECT_EQ(run.out, "time\tLoudness\n");
      EXPECT_NE(run.err.find("too little to pass the delay of the resampler to 1000 Hz (-r)"),
                std::string::npos)
          << run.err;
      continue;
    }
    ASSERT_GE(rows.size(), 2u) << run.out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].empty()) continue;
      EXPECT_GT(std::stod(split(rows[i], '\t')[1]), 0.0) << rows[i];
    }
  }
  const std::string ogg = (testFolder() / "cut.ogg").string();
  std::vector<double> noise(3 * 44100);
  unsigned state = 99u;
  for (double& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = 0.3 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  const long long frames = sound_writer::writeCutOgg(ogg, 44100, noise);
  ASSERT_GT(frames, 44100);
  std::ostringstream lasts;
  lasts.imbue(std::locale::classic());
  lasts << static_cast<double>(frames) / 44100;
  run = runProgram({"-q", "-d", "centroid", "-w", "5", "-s", "1", ogg});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "oscordescriptor: notice: no frame was analysed: the sound holds " +
                         std::to_string(frames) + " samples at 44100 Hz (" + lasts.str() +
                         " s), fewer than one window of 220501 samples (5.00002 s)\n");
  // Told in samples, which seconds to a few digits cannot tell apart: 960 samples at 16 kHz and
  // the window of 0.06 s, 961 samples, both last 0.06 s; one sample more gives a frame.
  for (const int held : {960, 961}) {
    const std::string path =
        writeWav("w" + std::to_string(held) + ".wav", 16000, 1, tone(held, 16000, 440.0));
    run = runProgram({"-q", "-d", "centroid", "-w", "0.06", path});
    EXPECT_EQ(run.status, 0) << run.err;
    if (held == 960) {
      EXPECT_EQ(run.err,
                "oscordescriptor: notice: no frame was analysed: the sound holds 960 samples at "
                "16000 Hz (0.06 s), fewer than one window of 961 samples (0.0600625 s)\n");
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(split(run.out, '\n').size(), 2u) << run.out;
    }
  }
  // With frames to analyse, the last lies within what the file holds.
  run = runProgram({"-q", "-d", "centroid", ogg});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = split(run.out, '\n');
  ASSERT_GE(lines.size(), 10u);
  EXPECT_LE(std::stod(split(lines.back(), '\t')[0]), static_cast<double>(frames) / 44100);
}

// Loudness sums the bin powers of each band, so it grows with the FFT's length as the help says
// (about x1.375 a step of -p), while sharpness and the centroid, ratios, stay where they are.
TEST(OscordescriptorProgram, LoudnessGrowsWithThePaddingAsTheHelpSays) {
  const std::string path = writeWav("padded.wav", 44100, 1, tone(8820, 44100, 1000.0));
  std::vector<std::vector<double>> means;
  for (const char* padding : {"0", "1", "2"}) {
    const ProgramRun run =
        runProgram({"-q", "-d", "loudness,sharpness,centroid", "-p", padding, path});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_GT(lines.size(), 3u);
    std::vector<double> mean(3, 0.0);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> row = split(lines[i], '\t');
      for (std::size_t c = 0; c < 3; ++c) mean[c] += std::stod(row[c + 1]) / (lines.size() - 1);
    }
    means.push_back(mean);
  }
  for (std::size_t p = 1; p < means.size(); ++p) {
    EXPECT_NEAR(means[p][0] / means[p - 1][0], 1.375, 0.05) << "padding " << p;
    EXPECT_NEAR(means[p][1], means[0][1], 0.01 * means[0][1]) << "padding " << p;
    EXPECT_NEAR(means[p][2], means[0][2], 0.01 * means[0][2]) << "padding " << p;
  }
  const ProgramRun help = runProgram({"-h"});
  EXPECT_NE(help.out.find("comparable\nonly between runs of equal -w, -p and -r"),
            std::string::npos)
      << help.out;
  // A padding whose spectra do not fit in the memory the process may use is named with the
  // settings that ask for it (an address-space limit breaks a sanitizer's runtime).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (::access("/usr/bin/prlimit", X_OK) == 0) {
    const ProgramRun limited = test_support::runProgram(
        "/usr/bin/prlimit", {"--as=200000000", OSCORDESCRIPTOR_PROGRAM, "-q", "-p", "10", path});
    EXPECT_EQ(limited.status, 4) << limited.err;
    EXPECT_NE(
        limited.err.find("memory ran out: the analysis of the sound at 44100 Hz with windows"),
        std::string::npos)
        << limited.err;
    EXPECT_NE(limited.err.find("and an FFT padding of 10"), std::string::npos) << limited.err;
  }
#endif
}

// Split files are read as the mean of all channels of all files, as the help says: a mono file
// and a stereo file holding the same tone twice give the descriptors of the tone itself (their
// sum, three times the tone, would be louder).
TEST(OscordescriptorProgram, SplitFilesAreReadAsTheirMean) {
  const std::vector<double> a = tone(22050, 44100, 700.0);
  std::vector<double> both;
  for (double v : a) both.insert(both.end(), {v, v});
  const std::string mono = writeWav("part_mono.wav", 44100, 1, a);
  const std::string stereo = writeWav("part_stereo.wav", 44100, 2, both);
  const ProgramRun one = runProgram({"-q", "-d", "loudness,centroid", mono});
  const ProgramRun parts = runProgram({"-q", "-d", "loudness,centroid", mono, stereo});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(parts.status, 0) << parts.err;
  const std::vector<std::string> expected = split(one.out, '\n');
  const std::vector<std::string> got = split(parts.out, '\n');
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_GT(got.size(), 3u);
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::vector<std::string> e = split(expected[i], '\t');
    const std::vector<std::string> g = split(got[i], '\t');
    ASSERT_EQ(g.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      const double x = std::stod(e[c]);
      EXPECT_NEAR(std::stod(g[c]), x, 1e-9 * std::fabs(x)) << "row " << i << " column " << c;
    }
  }
  const ProgramRun help = runProgram({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("mean of all channels of all files"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("summed"), std::string::npos) << help.out;
}

TEST(OscordescriptorProgram, InterruptCancelsTheAnalysis) {
  const std::string path = writeWav("long.wav", 44100, 1, tone(44100 * 120, 44100, 440.0));
  // The interrupt goes once the analysis reports progress (on the terminal), so it never arrives
  // before the program has set up its handler, however slowly the machine starts it, and the
  // analysis of two minutes of sound is far from its end then. The terminate and hang-up signals
  // cancel it as well, named, with 128 + their number; a signal sent to the program and to its
  // process group at once (as GNU timeout sends it) is one request. A second signal ends the
  // program at once, with its status, and says so, naming both.
  const struct {
    int signal;
    int status;
    const char* says;
    int second = 0;
    bool groupToo = false;
  } rows[] = {{SIGINT, 3, "oscordescriptor: processing was canceled"},
              {SIGTERM, 143, "oscordescriptor: ended by SIGTERM: processing was canceled"},
              {SIGHUP, 129, "oscordescriptor: ended by SIGHUP: processing was canceled"},
              {SIGTERM, 143, "oscordescriptor: ended by SIGTERM: processing was canceled", 0, true},
              {SIGINT, 143,
               "oscordescriptor: a second signal (SIGINT, then SIGTERM) ended the program at once: "
               "processing was canceled",
               SIGTERM}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.signal) + (row.groupToo ? " to the group too" : ""));
    const ProgramRun run =
        runProgram({path}, "progress", true, row.signal, row.second, row.groupToo);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    if (row.second == 0) EXPECT_EQ(run.err.find("second signal"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A reader that is slow to take the table: the program waits in its writes with the pipe full. A
// terminate signal then stops the table after the row being written, flushed whole, names itself
// and the rows written, and ends with 143 (a table that ends before the data would read as
// complete otherwise).
TEST(OscordescriptorProgram, ASignalWhileTheTableWaitsForItsReaderStopsIt) {
  const std::string path = writeWav("table.wav", 8000, 1, tone(8000 * 30, 8000, 150.0));
  const std::string fifo = (testFolder() / "table.fifo").string();
  const std::string errors = (testFolder() / "table.err").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open(fifo.c_str(), O_WRONLY);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
      _exit(99);
    execl(OSCORDESCRIPTOR_PROGRAM, OSCORDESCRIPTOR_PROGRAM, "-q", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(98);
  }
  const int in = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  // The pipe is full once it holds what it can (64 KiB by default): the program then waits.
  int pending = 0;
  int capacity = fcntl(in, F_GETPIPE_SZ);
  for (int waited = 0; waited < 60000; waited += 10) {
    if (ioctl(in, FIONREAD, &pending) == 0 && pending >= capacity) break;
    usleep(10000);
  }
  EXPECT_GE(pending, capacity);
  // The signal comes while the program's writes wait: the next row it would write sees it,
  // whether or not its signal thread has had its turn yet.
  kill(child, SIGTERM);
  std::string table;
  char block[65536];
  for (ssize_t n; (n = ::read(in, block, sizeof block)) > 0;) table.append(block, n);
  ::close(in);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  std::ifstream errorFile(errors);
  const std::string said((std::istreambuf_iterator<char>(errorFile)),
                         std::istreambuf_iterator<char>());
  const std::string before =
      "oscordescriptor: ended by SIGTERM: stopped while writing the table, after ";
  const std::size_t at = said.find(before);
  ASSERT_NE(at, std::string::npos) << said;
  const long rows = std::atol(said.c_str() + at + before.size());
  const long total = std::atol(said.c_str() + said.find("of its ") + 7);
  EXPECT_LT(rows, total);
  // The header and the rows written, each whole.
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back(), '\n');
  EXPECT_EQ(static_cast<long>(std::count(table.begin(), table.end(), '\n')), rows + 1);
}

}  // namespace
