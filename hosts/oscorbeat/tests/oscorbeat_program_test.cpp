// The oscorbeat program as a user runs it: its output, exit status, error text and Ctrl-C.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "beat/tests/music_signals.h"
#include "common/tests/sound_files.h"
#include "hosts/oscorbeat/options.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_writer.h"

namespace {

using test_support::ProgramRun;

// Runs the program with `args`.
ProgramRun runHost(const std::vector<std::string>& args) {
  return test_support::runProgram(OSCORBEAT_PROGRAM, args);
}

std::vector<std::vector<std::string>> lines(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

class OscorbeatProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    beattest::MusicSpec spec;
    spec.seconds = 20.0;
    music = beattest::makeMusic(spec);
    path = dir.file("drums.wav");
    soundtest::writeWav(path, 11025, 1, music.samples);
  }
  soundtest::TempDir dir;
  beattest::Music music;
  std::string path;
};

TEST_F(OscorbeatProgram, PrintsOneBeatPerLineWithBarPositions) {
  const ProgramRun run = runHost({"-q", path});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(run.out);
  ASSERT_GT(rows.size(), 30u);
  std::vector<double> times;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 2u);
    times.push_back(std::strtod(r[0].c_str(), nullptr));
    const int position = std::atoi(r[1].c_str());
    EXPECT_GE(position, 1);
    EXPECT_LE(position, 4);
  }
  EXPECT_GE(beattest::fMeasure(beattest::trimBeats(music.beats), beattest::trimBeats(times)), 0.95);
}

TEST_F(OscorbeatProgram, TimesOnlyAndTimeRange) {
  const ProgramRun run = runHost({"--no-positions", "--start", "5", "--end", "15", path});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(run.out);
  ASSERT_GT(rows.size(), 10u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 1u);
    const double t = std::strtod(r[0].c_str(), nullptr);
    EXPECT_GE(t, 5.0);
    EXPECT_LE(t, 15.0);
  }
  // Not a terminal: no progress line.
  EXPECT_EQ(run.err.find("progress"), std::string::npos);
}

TEST_F(OscorbeatProgram, ErrorsGiveTextAndStatus) {
  // Too short for a beat: the run ends well, with a notice instead of an empty list. Silence, a
  // constant offset, or a range of either, have no onset at all: the notice says so.
  const std::string shortPath = dir.file("short.wav");
  std::vector<double> shortSound(3308);
  for (std::size_t i = 0; i < shortSound.size(); ++i) shortSound[i] = 0.1 * std::sin(0.05 * i);
  soundtest::writeWav(shortPath, 11025, 1, shortSound);
  const std::string silentPath = dir.file("silent.wav");
  soundtest::writeWav(silentPath, 11025, 1, std::vector<double>(5 * 11025, 0.0));
  const std::string offsetPath = dir.file("offset.wav");
  soundtest::writeWav(offsetPath, 11025, 2, std::vector<double>(2 * 5 * 11025, -0.25));
  // Two channels that cancel: their mix, which the analysis reads, is silent.
  const std::string cancelPath = dir.file("cancel.wav");
  std::vector<double> cancel(2 * 5 * 11025);
  for (std::size_t i = 0; i < cancel.size(); ++i) cancel[i] = (i % 2 == 0 ? 0.5 : -0.5);
  soundtest::writeWav(cancelPath, 11025, 2, cancel);
  // Drums, then a constant stretch from 8 s on.
  const std::string tailPath = dir.file("tail.wav");
  std::vector<double> tail = music.samples;
  std::fill(tail.begin() + 8 * 11025, tail.end(), 0.125);
  soundtest::writeWav(tailPath, 11025, 1, tail);
  const std::string silence =
      ": it holds only silence (every sample is 0), with no onset to follow\n";
  const std::string constant =
      ": it holds one constant value throughout, with no onset to follow\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
    long fileSizeLimit = -1;  // > 0: the beats go to a file that may not grow past it
  };
  const std::vector<Case> cases = {
      {{"-q", "-n", path},
       4,
       "oscorbeat: cannot write the beats to standard output: File too large\n",
       16},
      {{"--meter", "5/4", path}, 2, "invalid meter '5/4'"},
      {{"--tempo", "fast", path}, 2, "invalid value 'fast' for --tempo"},
      {{"--bogus", path}, 2, "unknown option --bogus"},
      {{}, 2, "no input sound file"},
      {{"--tempo", "0", path},
       2,
       "oscorbeat: invalid preferred tempo: --tempo 0 is not above 0 beats per minute\n"},
      {{"--tempo", "nan", path}, 2, "invalid value 'nan' for --tempo"},
      {{"--start", "nan", path}, 2, "invalid value 'nan' for --start"},
      {{"--end", "-inf", path}, 2, "invalid value '-inf' for --end"},
      {{"--sigma", "-1", path},
       2,
       "oscorbeat: invalid tempo sigma: --sigma -1 is below 0 beats per minute (0 is taken as "
       "80)\n"},
      {{"--start", "4", "--end", "2", path}, 2, "oscorbeat: --end 2 must be later than --start 4"},
      {{"--start", "-5", path},
       2,
       "oscorbeat: --start -5 lies before the start of the sound: a time is 0 s or more\n"},
      {{"--end", "-1e13", path}, 2, "oscorbeat: --end -1e+13 lies before the start of the sound"},
      {{dir.file("missing.wav")}, 4, "oscorbeat: "},
      {{"-q", shortPath},
       0,
       "oscorbeat: notice: no beat was found in the 0.300045 s of the sound\n"},
      {{"-q", "-n", shortPath},
       0,
       "oscorbeat: notice: no beat was found in the 0.300045 s of the sound\n"},
      {{"-q", "--start", "3", "--end", "3.2", path},
       0,
       "oscorbeat: notice: no beat was found from 3 s to 3.2 s\n"},
      {{"-q", silentPath},
       0,
       "oscorbeat: notice: no beat was found in the 5 s of the sound" + silence},
      {{"-q", "-n", "-c", offsetPath},
       0,
       "oscorbeat: notice: no beat was found in the 5 s of the sound" + constant},
      {{"-q", cancelPath},
       0,
       "oscorbeat: notice: no beat was found in the 5 s of the sound" + constant},
      {{"-q", "--start", "8.5", tailPath},
       0,
       "oscorbeat: notice: no beat was found from 8.5 s to the end" + constant},
  };
  // Every status is one the help's exit-status line gives; the help says how channels are read
  // (the cancelling channels above are silent as their mean).
  const std::string help = runHost({"--help"}).out;
  ASSERT_NE(help.find("Exit status: "), std::string::npos) << help;
  EXPECT_NE(help.find("analysed as the mean of its channels"), std::string::npos) << help;
  const std::string statuses = help.substr(help.find("Exit status: "));
  for (const Case& c : cases) {
    // A file-size limit as a shell sets it (SIGXFSZ at its default), met as the beats are
    // written to a file.
    test_support::RunOptions limited;
    limited.fileSizeLimitBytes = c.fileSizeLimit;
    limited.fileSizeSignal = true;
    limited.outputFile = dir.file("beats.txt");
    const ProgramRun run = c.fileSizeLimit > 0
                               ? test_support::runProgram(OSCORBEAT_PROGRAM, c.args, limited)
                               : runHost(c.args);
    EXPECT_EQ(run.status, c.status) << c.text;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(statuses.find(" " + std::to_string(c.status) + " "), std::string::npos) << statuses;
  }
  // A range that holds some of the drums keeps their beats.
  const ProgramRun whole = runHost({"-q", "-n", "--start", "4", tailPath});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_FALSE(whole.out.empty());
}

// Ctrl-C, the terminate and the hang-up signals cancel the analysis; the message names the last
// two, which end with 128 + their number. A signal is acted on as soon as it comes: on a sound
// of a second, whose analysis ends well before the progress display is next redrawn, the signal
// sent when the display first shows still cancels it.
// Each ending signal cancels the analysis of four minutes of music, sent once the progress
// shows, far from the analysis' end; one sent to the program and to its process group at once
// (as GNU timeout sends it) is one request, and a second signal ends the program at once, naming
// both.
TEST_F(OscorbeatProgram, InterruptCancels) {
  beattest::MusicSpec spec;
  spec.seconds = 240.0;
  const std::string longPath = dir.file("long.wav");
  soundtest::writeWav(longPath, 11025, 1, beattest::makeMusic(spec).samples);
  const struct {
    int signal;
    int status;
    const char* says;
    bool groupToo = false;
    int second = 0;
  } rows[] = {{SIGINT, 3, "oscorbeat: processing was canceled"},
              {SIGTERM, 143, "oscorbeat: ended by SIGTERM: processing was canceled"},
              {SIGHUP, 129, "oscorbeat: ended by SIGHUP: processing was canceled"},
              {SIGINT, 3, "oscorbeat: processing was canceled", true},
              {SIGTERM, 143, "oscorbeat: ended by SIGTERM: processing was canceled", true},
              {SIGHUP, 143,
               "oscorbeat: a second signal (SIGHUP, then SIGTERM) ended the program at once: "
               "processing was canceled",
               false, SIGTERM}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.signal) + (row.groupToo ? " to the group too" : "") +
                 (row.second != 0 ? " then " + std::to_string(row.second) : ""));
    test_support::RunOptions options;
    options.terminal = true;
    options.interruptSignal = row.signal;
    options.interruptOnErr = "progress";
    options.interruptGroupToo = row.groupToo;
    if (row.second != 0) {
      options.secondInterruptAfterMs = 0;
      options.secondInterruptSignal = row.second;
    }
    const ProgramRun run = test_support::runProgram(OSCORBEAT_PROGRAM, {longPath}, options);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    if (row.second == 0) EXPECT_EQ(run.err.find("second signal"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

// Kicks (a falling sine burst) every 0.5 s, from time 0, at 44.1 kHz or `rate`.
std::vector<double> kicksAt120(double seconds, int rate = 44100) {
  std::vector<double> s(static_cast<std::size_t>(seconds * rate), 0.0);
  for (double t = 0.0; t < seconds; t += 0.5) {
    const std::size_t at = static_cast<std::size_t>(std::lround(t * rate));
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.15 * rate) && at + i < s.size(); ++i) {
      const double x = static_cast<double>(i) / rate;
      s[at + i] += 0.9 * std::sin(2.0 * M_PI * (50.0 * x + 2.5 * (1.0 - std::exp(-40.0 * x)))) *
                   std::exp(-25.0 * x);
    }
  }
  return s;
}

// A fast preferred tempo gives beats a quarter second apart over the whole sound, on and between
// the kicks, in constant and in variable tempo, with and without bar positions.
TEST(OscorbeatTempo, FastPreferredTempoKeepsEveryBeat) {
  soundtest::TempDir dir;
  struct Case {
    double seconds;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {8.0, {"-q", "-n", "-c", "-t", "240"}},
      {8.0, {"-q", "-c", "-t", "240"}},
      {12.0, {"-q", "-n", "-t", "240"}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("kicks.wav");
    soundtest::writeWav(path, 44100, 1, kicksAt120(c.seconds));
    std::vector<std::string> args = c.args;
    args.push_back(path);
    const ProgramRun run = runHost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> times;
    for (const auto& r : lines(run.out)) times.push_back(std::strtod(r.at(0).c_str(), nullptr));
    const std::string what = std::to_string(c.seconds) + " s " + c.args[2] + " " + c.args[3];
    ASSERT_GE(times.size(), 2u) << what;
    // Every quarter second of the sound holds a beat, up to the last kick.
    EXPECT_GE(times.size(), static_cast<std::size_t>(c.seconds / 0.25) - 2) << what;
    EXPECT_LE(times.front(), 0.3) << what;
    EXPECT_GE(times.back(), c.seconds - 0.6) << what;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double offGrid = std::fabs(times[i] - 0.25 * std::nearbyint(times[i] / 0.25));
      EXPECT_LE(offGrid, 0.035) << what << " beat " << times[i];
      if (i > 0) {
        EXPECT_NEAR(times[i] - times[i - 1], 0.25, 0.04) << what << " at " << times[i];
      }
    }
  }
}

// The tempo of a run: 60 over the median interval between its beats.
double medianTempo(const std::string& out) {
  std::vector<double> times;
  for (const auto& r : lines(out)) times.push_back(std::strtod(r.at(0).c_str(), nullptr));
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  if (gaps.empty()) return 0.0;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return 60.0 / gaps[gaps.size() / 2];
}

// Tempi are chosen from 30 to 250 BPM. A preferred tempo beyond that range, or a spread so
// narrow that its weight vanishes on every tempo of the range, still draws the tempo to the
// nearest end, in variable and in constant tempo: on drums at 132 BPM, twice the tempo near the
// upper end (the pulse at 264 BPM) and the slowest tempo near the lower one. A narrow spread
// inside the range keeps its tempo.
TEST(OscorbeatTempo, PreferredTempoBeyondTheRangeDrawsToTheNearestEnd) {
  soundtest::TempDir dir;
  beattest::MusicSpec spec;
  spec.seconds = 12.0;
  spec.bpm = [](double) { return 132.0; };
  const std::string path = dir.file("drums132.wav");
  soundtest::writeWav(path, 11025, 1, beattest::makeMusic(spec).samples);
  struct Case {
    std::vector<std::string> args;
    double lowest;
    double highest;
  };
  const std::vector<Case> cases = {
      {{"-t", "264", "-s", "1"}, 240.0, 268.0},
      {{"-t", "1000", "-s", "0.5"}, 240.0, 268.0},
      {{"-t", "20", "-s", "1"}, 29.0, 34.0},
      {{"-c", "-t", "264", "-s", "0.1"}, 240.0, 268.0},
      {{"-t", "132", "-s", "0.01"}, 130.0, 134.0},
      // Preferred tempi so far beyond the range that the weights of neighbouring tempi differ
      // by less than the rounding of their squared distances, with the default spread.
      {{"-t", "1e20"}, 240.0, 268.0},
      {{"-c", "-t", "1e100"}, 240.0, 268.0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    const ProgramRun run = runHost(args);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    ASSERT_EQ(run.status, 0) << what << run.err;
    const double tempo = medianTempo(run.out);
    EXPECT_GE(tempo, c.lowest) << what;
    EXPECT_LE(tempo, c.highest) << what;
  }
}

// Drums (a kick on the first and third beats, a snare on the others, hats on eighths), with a
// bass note on every beat or without, 10 to 12 s: each is found at the tempo it should be read
// at (within 4 %), with its beats (F-measure within 70 ms against that tempo's grid, the first
// 2 s left to the tracker's start) and, read at its own tempo, its downbeats.
//  - Drums and bass at the analysis rate, slow, middling and fast, without a preferred tempo: at
//    their own tempo, neither half nor double. Read at half its tempo, the fast one would have
//    beats on the kicks alone (F 0.67) and no downbeat right.
//  - The same grooves at 100, 110 and 120 BPM with a preferred tempo of about their double: at
//    their eighths, neither at their own tempo nor at 1.5 times it (their accent cycle read as
//    bars of three). At 44.1 kHz with a louder snare the analysis does not hear the hats: a
//    narrower spread lets the preferred tempo decide.
//  - A snare as loud as the kick (its energy that of the stronger kick, its peak 1.8 times as
//    high) at 160 to 200 BPM, at 8, 22.05 and 48 kHz: at their own tempo, not at the half that
//    the loud snares alone would give.
//  - A kick on the first beat alone under soft snares on the second and fourth, at 90 BPM with
//    -t 90 -c: at the preferred tempo, not at its half (45 BPM, where the prior around 90 BPM
//    weighs the half more than the default does).
//  - A piano chord and a bass note on every beat, the chord changing every bar, with -c: in bars
//    of four, not of three (nothing at a third of the tempo holds them).
TEST(OscorbeatTempo, DrumsAreFoundAtTheTempoTheyAreReadAt) {
  soundtest::TempDir dir;
  struct Row {
    double bpm;
    int rate;
    double seconds;
    bool bass;
    double snare;
    std::vector<std::string> args;
    double tempo;
    // Run under the sanitizers too: one row of each kind there, whose others only repeat its
    // code paths on other material.
    bool sanitized = false;
    const char* beatsOfBar = "";  // the drums' pattern, one letter a beat (see MusicSpec)
    bool pianoAndBass = false;
    double silenceAfter = 0.0;    // seconds of digital silence after the music
    const char* sixteenths = "";  // the drums' pattern, one letter a sixteenth (see MusicSpec)
    // Seconds of a 16-bit file's dither (a step of 2^-15 either way, or none) before the music;
    // with it, the dither goes on under the music and through the silence after it.
    double ditherBefore = 0.0;
    double stab = 0.0;  // the level of a chord stab on every downbeat (see MusicSpec)
    // What comes before the music and under it: a second of white noise of this root mean square
    // after a second of digital silence (none at 0), and a constant offset over the whole file.
    double leadNoise = 0.0;
    double offset = 0.0;
    // Music of other kinds (see MusicSpec): a low note on every beat under a chord stab on every
    // "and" at this level, reed notes that swell in over this many seconds, a pickup of this many
    // beats, bars of this many beats.
    double offbeatStab = 0.0;
    double swell = 0.0;
    int pickup = 0;
    int beatsPerBar = 4;
    bool heldBass = false;
    bool barsMarked = true;  // false: nothing marks the bars, whose downbeats are not checked
  };
  std::vector<Row> rows = {
      {60.0, 11025, 10.0, true, 1.0, {}, 60.0, true},
      {120.0, 11025, 10.0, true, 1.0, {}, 120.0},
      {174.0, 11025, 10.0, true, 1.0, {}, 174.0},
      {100.0, 11025, 12.0, true, 1.0, {"-t", "200"}, 200.0, true},
      {110.0, 11025, 12.0, true, 1.0, {"-t", "210"}, 220.0},
      {120.0, 11025, 12.0, true, 1.0, {"-t", "240"}, 240.0},
      {100.0, 44100, 12.0, true, 2.2, {"-t", "200", "-s", "50"}, 200.0},
      {160.0, 8000, 10.0, false, 4.0, {}, 160.0},
      {174.0, 8000, 10.0, false, 4.0, {}, 174.0},
      {200.0, 8000, 10.0, false, 4.0, {}, 200.0, true},
      {160.0, 22050, 10.0, false, 4.0, {}, 160.0},
      {174.0, 22050, 10.0, false, 4.0, {}, 174.0},
      {200.0, 22050, 10.0, false, 4.0, {}, 200.0},
      {160.0, 48000, 10.0, false, 4.0, {}, 160.0},
      {174.0, 48000, 10.0, false, 4.0, {}, 174.0},
      {200.0, 48000, 10.0, false, 4.0, {}, 200.0},
      {90.0, 48000, 12.0, false, 0.3, {"-t", "90", "-c"}, 90.0, false, "Ks.s"},
      {100.0, 22050, 12.0, false, 1.0, {"-c"}, 100.0, false, "", true},
      {110.0, 22050, 10.0, true, 1.0, {"-c"}, 110.0, true, "", false, 1.0},
  };
  // Kits of sixteenths read at their own tempo, from the start or from within the sound.
  auto kit = [](double bpm, int rate, std::vector<std::string> args, bool sanitized,
                const char* sixteenths) {
    Row r{bpm, rate, 14.0, false, 1.0, std::move(args), bpm, sanitized};
    r.sixteenths = sixteenths;
    return r;
  };
  // A kick on the "and" of four, and a funk pattern of kicks on 1, 1a, 2&, 3a and 4&, under
  // snares on 2 and 4 and hats on every sixteenth: the downbeats stay on the kick on beat 1.
  rows.push_back(kit(124.0, 44100, {}, false, "K...s.......s.K."));
  rows.push_back(kit(124.0, 22050, {"-m", "4/4", "-t", "124"}, false, "K...s.......s.K."));
  rows.push_back(kit(100.0, 44100, {"-c"}, false, "K..Ks.K....Ks.K."));
  rows.push_back(kit(124.0, 48000, {}, false, "K..Ks.K....Ks.K."));
  // The same from within the sound, and kicks of one strength on 1 and 3 under snares on 2 and
  // 4, which do not tell beat 1 from beat 3: the bars are the sound's, wherever the analysis
  // starts.
  rows.push_back(kit(124.0, 44100, {"--start", "5.3"}, true, "K..Ks.K....Ks.K."));
  rows.push_back(kit(124.0, 44100, {"--start", "5.3"}, false, "K...s.......s.K."));
  rows.push_back(kit(100.0, 44100, {"--start", "5.3"}, false, "K...s...K...s..."));
  rows.push_back(kit(100.0, 22050, {"--start", "3.1"}, false, "K...s...K...s..."));
  // Kicks of one strength on 1 and 3 at 90 BPM, half a frame of the low band apart on its grid,
  // with a chord stab on beat 1 (the only harmony) that rises above 150 Hz with the kick: the
  // stab tells the bar, the kicks read alike.
  Row stabbed = kit(90.0, 44100, {}, false, "K...s...K...s...");
  stabbed.stab = 0.5;
  rows.push_back(stabbed);
  stabbed.args = {"-c"};
  rows.push_back(stabbed);
  // A drum waltz (a kick on the first beat, snares on the others, a bass note held through the
  // bar) that opens with one pickup beat, and a groove with chords that opens with half a bar:
  // the downbeats stay on the first beats of the bars, not on the pickup's first beat; the same
  // groove from three starts has the same bars.
  Row pickupWaltz{120.0, 22050, 12.0, false, 0.5, {}, 120.0};
  pickupWaltz.beatsOfBar = "Kss";
  pickupWaltz.beatsPerBar = 3;
  pickupWaltz.heldBass = true;
  pickupWaltz.pickup = 1;
  rows.push_back(pickupWaltz);
  pickupWaltz.args = {"-m", "3/4"};
  rows.push_back(pickupWaltz);
  Row pickupGroove{112.0, 44100, 14.0, true, 1.0, {}, 112.0};
  pickupGroove.pickup = 2;
  for (const char* from : {"0", "2.9", "5.3"}) {
    pickupGroove.args = {"--start", from};
    rows.push_back(pickupGroove);
  }
  // A second of noise at -70 dB of full scale after a second of digital silence, or an offset of
  // -54 dB under the whole file, is no music: no beat is laid over it, and the bars are those of
  // the music alone.
  Row noiseLead{126.0, 44100, 12.0, true, 1.0, {}, 126.0};
  noiseLead.leadNoise = std::pow(10.0, -70.0 / 20.0);
  rows.push_back(noiseLead);
  Row offset{126.0, 22050, 12.0, true, 1.0, {"-m", "4/4"}, 126.0};
  offset.offset = std::pow(10.0, -54.0 / 20.0);
  rows.push_back(offset);
  // The beat follows the low notes on the beats, not the louder rises of a chord stab on every
  // "and" whose peak lies a few dB below theirs, nor of reed notes that swell in over 0.18 s (the
  // beats on their starts, not some 90 ms later on their peaks).
  Row stabs{120.0, 22050, 10.0, false, 1.0, {}, 120.0};
  stabs.offbeatStab = 0.7;
  stabs.barsMarked = false;
  rows.push_back(stabs);
  Row reeds{150.0, 22050, 12.0, false, 1.0, {"-m", "3/4"}, 150.0};
  reeds.swell = 0.18;
  reeds.beatsPerBar = 3;
  rows.push_back(reeds);
  // Dither before the first note and after the last counts as silence.
  Row dithered{120.0, 44100, 10.0, true, 1.0, {}, 120.0, true};
  dithered.ditherBefore = 1.5;
  dithered.silenceAfter = 1.0;
  rows.push_back(dithered);

  for (const Row& row : rows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!row.sanitized) continue;
#endif
    beattest::MusicSpec spec;
    spec.seconds = row.seconds;
    spec.rate = row.rate;
    spec.bass = row.bass;
    spec.snare = row.snare;
    spec.beatsOfBar = row.beatsOfBar;
    spec.pianoAndBass = row.pianoAndBass;
    spec.drums = !row.pianoAndBass;
    spec.sixteenthsOfBar = row.sixteenths;
    spec.stab = row.stab;
    spec.chords = row.stab == 0.0;
    // A kit of sixteenths starts on its first kick, with no silence before it.
    if (spec.sixteenthsOfBar.size() > 0) spec.firstBeat = 0.0;
    spec.leadingSilence = row.ditherBefore + (row.leadNoise > 0.0 ? 2.0 : 0.0);
    spec.offbeatStab = row.offbeatStab;
    spec.swell = row.swell;
    spec.pickupBeats = row.pickup;
    spec.beatsPerBar = row.beatsPerBar;
    spec.heldBass = row.heldBass;
    if (row.offbeatStab > 0.0 || row.swell > 0.0) spec.drums = false;
    const double bpm = row.bpm;
    spec.bpm = [bpm](double) { return bpm; };
    beattest::Music music = beattest::makeMusic(spec);
    music.samples.resize(
        music.samples.size() + static_cast<std::size_t>(row.silenceAfter * row.rate), 0.0);
    // Where the sound begins and ends: its first and last samples that are not 0.
    std::size_t firstSound = 0;
    while (firstSound < music.samples.size() && music.samples[firstSound] == 0.0) ++firstSound;
    std::size_t lastSound = music.samples.size();
    while (lastSound > firstSound && music.samples[lastSound - 1] == 0.0) --lastSound;
    if (row.ditherBefore > 0.0) {
      std::uint32_t seed = 12345u;
      for (double& v : music.samples) {
        seed = seed * 1664525u + 1013904223u;
        v += static_cast<double>(static_cast<int>(seed >> 30) % 3 - 1) / 32768.0;
      }
    }
    if (row.leadNoise > 0.0) {
      // Uniform noise of that root mean square over the second before the music's lead.
      std::uint32_t seed = 777u;
      const double a = row.leadNoise * std::sqrt(3.0);
      for (std::size_t i = static_cast<std::size_t>(row.rate); i < 2u * row.rate; ++i) {
        seed = seed * 1664525u + 1013904223u;
        music.samples[i] += a * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
      }
    }
    for (double& v : music.samples) v += row.offset;
    const std::string path = dir.file("band.wav");
    soundtest::writeWav(path, row.rate, 1, music.samples);
    // The analysis starts where --start says, the beats scored from a second into it.
    double start = 0.0;
    for (std::size_t a = 0; a + 1 < row.args.size(); ++a) {
      if (row.args[a] == "--start") start = std::strtod(row.args[a + 1].c_str(), nullptr);
    }
    const double from = start > 0.0 ? start + 1.0 : 2.0;
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(path);
    char name[64];
    std::snprintf(name, sizeof name, "%g BPM at %d Hz", bpm, row.rate);
    std::string what = name;
    for (const auto& a : row.args) what += " " + a;
    const ProgramRun run = runHost(args);
    ASSERT_EQ(run.status, 0) << what << run.err;
    std::vector<double> times;
    std::vector<double> downbeats;
    for (const auto& r : lines(run.out)) {
      times.push_back(std::strtod(r.at(0).c_str(), nullptr));
      if (r.at(1) == "1") downbeats.push_back(times.back());
    }
    // No beat in the digital silence before the sound or after it (a beat up to 50 ms before the
    // first sample still falls on the first onset).
    ASSERT_FALSE(times.empty()) << what;
    EXPECT_GE(times.front(), static_cast<double>(firstSound) / row.rate - 0.05) << what;
    EXPECT_LE(times.back(), static_cast<double>(lastSound) / row.rate) << what;
    // The grid of the tempo the row is read at: the beats, or the beats and the eighths between.
    std::vector<double> grid;
    std::vector<double> trueDownbeats;
    for (std::size_t i = 0; i < music.beats.size(); ++i) {
      grid.push_back(music.beats[i]);
      if (row.tempo != bpm && i + 1 < music.beats.size()) {
        grid.push_back(0.5 * (music.beats[i] + music.beats[i + 1]));
      }
      if (music.positions[i] == 0) trueDownbeats.push_back(music.beats[i]);
    }
    const double tempo = medianTempo(run.out);
    const double f =
        beattest::fMeasure(beattest::trimBeats(grid, from), beattest::trimBeats(times, from));
    const double downbeatF = beattest::fMeasure(beattest::trimBeats(trueDownbeats, from),
                                                beattest::trimBeats(downbeats, from));
    std::printf("%s: tempo %.1f F %.3f downbeat F %.3f\n", what.c_str(), tempo, f, downbeatF);
    EXPECT_NEAR(tempo, row.tempo, 0.04 * row.tempo) << what;
    EXPECT_GE(f, 0.9) << what;
    if (row.tempo == bpm && row.barsMarked) {
      EXPECT_GE(downbeatF, 0.8) << what;
    }
  }
}

// A waltz at 100 BPM: kick and bass on the first beat of every bar, a chord on the other two,
// the chord changing every bar.
std::vector<double> waltz(double seconds, int rate) {
  std::vector<double> s(static_cast<std::size_t>(seconds * rate), 0.0);
  const double period = 0.6;
  const double roots[4] = {110.0, 146.83, 164.81, 98.0};
  auto add = [&](double at, double length, auto value) {
    const std::size_t first = static_cast<std::size_t>(std::lround(at * rate));
    for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < s.size();
         ++i) {
      s[first + i] += value(static_cast<double>(i) / rate);
    }
  };
  int beat = 0;
  for (double t = 0.3; t < seconds - 0.05; t += period, ++beat) {
    const double root = roots[(beat / 3) % 4];
    if (beat % 3 == 0) {
      add(t, 0.15, [](double x) {
        return 0.5 * std::sin(2 * M_PI * (55 * x + 40 * (1 - std::exp(-x * 30)) / 30)) *
               std::exp(-x * 18);
      });
      add(t, 0.54, [root](double x) {
        return 0.2 * std::sin(M_PI * root * x) * std::exp(-x * 3) * std::min(1.0, x * 200);
      });
    } else {
      add(t, 0.3, [root](double x) {
        double v = 0.0;
        for (double f : {root * 2, root * 2.52, root * 3}) v += std::sin(2 * M_PI * f * x);
        return 0.05 * v * std::exp(-x * 10) * std::min(1.0, x * 300);
      });
    }
  }
  return s;
}

// A forced 3/4 gives three positions that follow one another strictly, 1, 2, 3, 1, ..., in
// variable and in constant tempo, on beats that keep to the 0.6 s of the waltz. (Where the bars
// begin is the bar-position features' choice: with three beats to the bar the low-band feature
// only tells which beat a bar cannot begin on, so the chords decide.)
TEST(OscorbeatMeter, AForcedThreeFourCyclesThreePositions) {
  soundtest::TempDir dir;
  const std::string path = dir.file("waltz.wav");
  soundtest::writeWav(path, 11025, 1, waltz(12.0, 11025));
  for (const std::vector<std::string>& meter :
       {std::vector<std::string>{"-m", "3/4"}, std::vector<std::string>{"-c", "-m", "3/4"}}) {
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), meter.begin(), meter.end());
    args.push_back(path);
    const ProgramRun run = runHost(args);
    const std::string what = meter.front();
    ASSERT_EQ(run.status, 0) << what << run.err;
    const auto rows = lines(run.out);
    ASSERT_GE(rows.size(), 15u) << what;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const int before = std::atoi(rows[i - 1].at(1).c_str());
      const int position = std::atoi(rows[i].at(1).c_str());
      EXPECT_EQ(position, before % 3 + 1) << what << " beat " << i;
    }
    EXPECT_NEAR(medianTempo(run.out), 100.0, 2.0) << what;
  }
}

// Drums alone (a kick on the first beat, a soft snare on the others), analysed from within a
// bar: every downbeat falls on a kick, wherever the analysis starts. Drums in bars of four read
// as 3/4 about their own 76 BPM keep every beat on theirs: the meter moves the bars only.
TEST(OscorbeatMeter, DownbeatsOnTheKickAndBeatsKeptInAForcedMeter) {
  soundtest::TempDir dir;
  beattest::MusicSpec waltz;
  waltz.seconds = 12.0;
  waltz.beatsPerBar = 3;
  waltz.snare = 0.5;
  waltz.chords = false;
  waltz.eighthHats = false;
  const beattest::Music drums = beattest::makeMusic(waltz);
  const std::string path = dir.file("drum_waltz.wav");
  soundtest::writeWav(path, 11025, 1, drums.samples);
  const ProgramRun run = runHost({"-q", "-m", "3/4", "--start", "1.0", path});
  ASSERT_EQ(run.status, 0) << run.err;
  int downbeats = 0;
  for (const auto& r : lines(run.out)) {
    if (r.at(1) != "1") continue;
    ++downbeats;
    const double t = std::strtod(r.at(0).c_str(), nullptr);
    bool onKick = false;
    for (std::size_t j = 0; j < drums.beats.size(); ++j) {
      onKick = onKick || (drums.positions[j] == 0 && std::fabs(drums.beats[j] - t) <= 0.07);
    }
    EXPECT_TRUE(onKick) << t;
  }
  EXPECT_GE(downbeats, 6);

  beattest::MusicSpec four;
  four.seconds = 16.0;
  four.rate = 48000;
  four.bpm = [](double) { return 76.0; };
  const beattest::Music duple = beattest::makeMusic(four);
  const std::string duplePath = dir.file("duple.wav");
  soundtest::writeWav(duplePath, 48000, 1, duple.samples);
  const ProgramRun forced =
      runHost({"-q", "-n", "-c", "-m", "3/4", "-t", "76", "-s", "10", duplePath});
  ASSERT_EQ(forced.status, 0) << forced.err;
  const auto rows = lines(forced.out);
  EXPECT_GE(rows.size(), 19u);
  for (const auto& r : rows) {
    const double t = std::strtod(r.at(0).c_str(), nullptr);
    bool onBeat = false;
    for (double b : duple.beats) onBeat = onBeat || std::fabs(b - t) <= 0.07;
    EXPECT_TRUE(onBeat) << t;
  }
  EXPECT_NEAR(medianTempo(forced.out), 76.0, 0.5);
}

TEST(OscorbeatOptions, DefaultsComeFromTheEngine) {
  const auto o = oscorbeat_host::parseOptions({"a.wav"});
  EXPECT_FALSE(o.constantTempo);
  EXPECT_EQ(o.meter, oscorbeat::meter_free);
  EXPECT_EQ(o.preferredTempo, 120.0);
  EXPECT_EQ(o.tempoSigma, 80.0);
  EXPECT_TRUE(o.positions);
  const auto p = oscorbeat_host::parseOptions(
      {"-c", "-m", "3/4", "-t", "90", "-s", "10", "-n", "--start", "1.5", "--end", "9", "x"});
  EXPECT_TRUE(p.constantTempo);
  EXPECT_EQ(p.meter, oscorbeat::meter_3_4);
  EXPECT_EQ(p.preferredTempo, 90.0);
  EXPECT_EQ(p.tempoSigma, 10.0);
  EXPECT_FALSE(p.positions);
  EXPECT_EQ(p.start, 1.5);
  EXPECT_EQ(p.end, 9.0);
}

// Every rate the help gives is read, up to 768000 Hz: at 767999 Hz, whose ratio to the
// analysis rate (11025/767999) has terms beyond the resampler's, as at 768000 and 44100 Hz, the
// same kicks give the same beats. A stream whose length libsndfile cannot tell (an Ogg file cut
// in a page) is read to where it stops, and measured there.
TEST(OscorbeatRates, HighestRatesAndStreamsWithoutALength) {
  soundtest::TempDir dir;
  const auto beats = [&](const std::vector<std::string>& args) {
    const ProgramRun run = runHost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<double> times;
    for (const auto& r : lines(run.out)) times.push_back(std::strtod(r.at(0).c_str(), nullptr));
    return times;
  };
  sound_writer::writeSound(dir.file("44100.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                           kicksAt120(4.0));
  const std::vector<double> reference = beats({"-q", "-n", dir.file("44100.wav")});
  ASSERT_GE(reference.size(), 4u);
  for (const int rate : {767999, 768000}) {
    SCOPED_TRACE(rate);
    const std::string path = dir.file(std::to_string(rate) + ".wav");
    sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1,
                             kicksAt120(4.0, rate));
    const std::vector<double> times = beats({"-q", "-n", path});
    ASSERT_EQ(times.size(), reference.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], reference[i], 0.003);
  }
  const std::string ogg = dir.file("kicks.ogg");
  // What the file holds, decoded here; libsndfile cannot tell the length.
  const long long frames = sound_writer::writeCutOgg(ogg, 44100, kicksAt120(8.0));
  ASSERT_GT(frames, 44100);
  const double seconds = static_cast<double>(frames) / 44100;
  const std::vector<double> times = beats({"-q", "-n", ogg});
  ASSERT_FALSE(times.empty());
  EXPECT_LE(times.back(), seconds);
  const ProgramRun late = runHost({"-q", "--start", "100", ogg});
  EXPECT_EQ(late.status, 2);
  EXPECT_EQ(late.err, "oscorbeat: --start 100 is at or past the end of the sound (" +
                          oscorbeat_host::numberText(seconds) +
                          " s): there is nothing to analyse\n");
}

}  // namespace
