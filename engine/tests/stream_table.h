// The table of host runs of the engine's streaming set-ups: each row builds a handle through
// libtrvk_float, streams a generated sound through it block by block (reading the output after
// every block), finishes it, releases it and says what came out and what was wrong. The rows run
// one to a process, each with a time and a memory limit (stream_table_test.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/public/trv_setup_records.h"

namespace stream_table {

constexpr double kToneHz = 440.0;
constexpr double kSeconds = 0.6;

// Interleaved float frames.
struct Sound {
  int channels = 1;
  int rate = 44100;
  std::vector<float> samples;
  int frames() const { return static_cast<int>(samples.size()) / channels; }
  std::vector<double> channel(int c) const;
};

// A tone of kToneHz with its second and third harmonics, faded in and out over 5 ms; in the
// second channel 0.8 times as loud and 3 samples later. With onsetSeconds > 0 the tone starts
// there, out of silence, without a fade.
Sound tone(int channels, int rate, double seconds = kSeconds, double onsetSeconds = 0.0);
// Noise through one resonance at 1200 Hz (fixed seed): the filter input of the two-input set-ups.
Sound resonantNoise(int channels, int rate, double seconds = kSeconds);

// What a row measured, and what it found wrong (empty: the row passed).
struct Report {
  std::string measured;
  std::string problem;
  void note(const std::string& text);
  void fail(const std::string& text);
  bool failed() const { return !problem.empty(); }
};

// The text of the engine's last failure.
std::string errorText();

// A sound handle as the calls of a row drive it: feed one block (negative on failure), read at
// most n frames (negative on failure), and finish with the wanted level 0.
struct SoundCalls {
  std::function<int(const float* in, const float* in2, int frames)> feed;
  std::function<int(float* out, int frames)> read;
  std::function<int()> finish;
};

// Streams `in` (and `in2`, the second input, when not null) through the calls in blocks of
// `block` frames, reading after each block, then finishes until the level is 0 and nothing more
// comes; the output frames of `outChannels` channels. A failure goes into the report with the
// engine's text.
std::vector<float> streamSound(const SoundCalls& calls, const Sound& in, const Sound* in2,
                               int block, int outChannels, Report& r);

// A set-up that must refuse: `h` is what it returned (released when it is not null), and the
// engine's error text must hold each of `says`.
void checkRefused(void* h, const std::vector<std::string>& says, Report& r);

// What a sound output must be.
struct SoundWanted {
  int channels = 1;
  int rate = 44100;          // of the output
  double frames = 0.0;       // expected output frames
  double frameStep = 0.0;    // the tolerance on the length: one frame step of the output
  double pitchHz = kToneHz;  // fundamental of every channel in the middle; 0: not checked
  double pitchCents = 10.0;
  double minLevelDb = -20.0;  // RMS of the middle of channel 0 against the input's, in dB
  double maxLevelDb = 6.0;
};

// Checks length, finiteness, level and pitch of `out` against `in`.
void checkSound(const std::vector<float>& out, const Sound& in, const SoundWanted& want, Report& r);

// A row: the entries and documented flag bits it covers ("name/argument-count" and
// "name/argument-count:0x..."), what it runs, and its run.
struct Row {
  std::string covers;
  std::string name;
  std::function<void(Report&)> run;
  int limitSeconds = 120;
  long limitMb = 1024;
  std::string awaiting;  // a fault being mended elsewhere: the row runs only when asked

  Row(std::string coveredEntries, std::string what, std::function<void(Report&)> body)
      : covers(std::move(coveredEntries)), name(std::move(what)), run(std::move(body)) {}
  Row& awaits(std::string fault) {
    awaiting = std::move(fault);
    return *this;
  }
};

// The transient detection settings of the rows that preserve or report transients: a threshold
// and band layout that find the tone's onset, without the channels' synchronisation.
trv_2_99_115::TransDetectParams transientParams();

// The rows of the sound transformations (C set-ups and their record forms, cross synthesis,
// source filter, resampling) and those of the analyses, the frame API and the cleaning.
std::vector<Row> transformRows();
std::vector<Row> analysisRows();

// The two block sizes every set-up streams with, and the channel counts.
constexpr int kBlocks[] = {256, 4096};
constexpr int kChannelCounts[] = {1, 2};

}  // namespace stream_table
