// trv's f0 analysis end to end on generated vowels with a known f0 (glottal pulses at exact
// fractional-sample instants through four formants), the f0 file read back by the tests' SDIF
// decoder: the error of every voiced frame against the true f0, the timing of the frames on a
// harmonic glide, and the voicing that the confidence rating gives on a voiced and unvoiced
// sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/pulse_vowel.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using trv_test::VowelSpec;

// Runs `trv -S<wav> <window...> -Af0 <options> -Of4 <out>` and reads the rows back as (time, f0)
// pairs, with f0 = 0 where the confidence (third column) is below `threshold` (< 0: not used);
// the standard error into `err` when given.
std::vector<std::pair<double, double>> f0Track(const std::string& wav,
                                               const std::vector<std::string>& window,
                                               const std::string& options, const std::string& out,
                                               double threshold = -1.0,
                                               std::string* err = nullptr) {
  std::vector<std::string> args = {"-S" + wav};
  args.insert(args.end(), window.begin(), window.end());
  args.insert(args.end(), {"-Af0", options, "-Of4", out});
  test_support::RunOptions quiet;
  quiet.keepOutput = false;
  const test_support::ProgramRun run = test_support::runProgram(TRV_PROGRAM, args, quiet);
  EXPECT_EQ(run.status, 0) << run.err;
  if (err != nullptr) *err = run.err;
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(out, frames));
  std::vector<std::pair<double, double>> track;
  for (const auto& f : frames) {
    if (f.signature != "1FQ0" || f.matrices.empty() || f.matrices[0].cols < 3) continue;
    const auto& m = f.matrices[0];
    const bool voiced = threshold < 0.0 || m.values[2] >= threshold;
    track.emplace_back(f.time, voiced ? m.values[0] : 0.0);
  }
  return track;
}

std::string writeVowel(const trv_test::TempDirectory& dir, const std::string& name,
                       const VowelSpec& spec) {
  trv_test::Sound s;
  s.sampleRate = static_cast<int>(spec.sampleRate);
  s.samples = trv_test::makeVowel(spec).samples;
  const std::string path = dir.path() + "/" + name;
  EXPECT_TRUE(trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  return path;
}

VowelSpec vowel(double rate, double from, double to) {
  VowelSpec s;
  s.sampleRate = rate;
  s.duration = 1.0;
  s.f0Begin = from;
  s.f0End = to;
  return s;
}

// A window of three periods of the lowest f0 (60 Hz) in an FFT of twice its power of two, and the
// default window (1024 samples in an FFT of the same size). The f0 of a frame is a least-squares
// fit of its harmonic peaks, each placed by a cubic through four bins of the linear amplitude
// spectrum: without zero padding that places a peak up to about a tenth of a bin off, which
// leaves several cents in the f0 at 44.1 kHz; the padded FFT of the longer window brings the
// error to a few hundredths of a cent.
const std::vector<std::string> kMatchedWindow = {"-M0.05s", "-Np1"};
const std::vector<std::string> kDefaultWindow = {};
// The same for the default range, 50 to 1000 Hz: three periods of 50 Hz.
const std::vector<std::string> kMatchedWideWindow = {"-M0.06s", "-Np1"};
const char* const kWideRange = "fm50,fM1000";

// A sung /a/ (a soprano's formants) from `from` to `to` Hz over a second: near 440 Hz its second
// partial meets the first formant and its fundamental lies 14 dB under it.
VowelSpec sungA(double from, double to, double vibrato = 0.0) {
  VowelSpec s = vowel(44100, from, to);
  s.formants = {{800, 80}, {1150, 90}, {2900, 120}, {3900, 130}};
  if (vibrato > 0.0) {
    s.vibratoRate = 5.5;
    s.vibratoDepth = std::pow(2.0, vibrato / 1200.0) - 1.0;
  }
  return s;
}

// A sung /o/ from `from` to `to` Hz over `seconds` at `rate`, bright (radiated), whose first
// formants lie near its second and fourth partials: its odd partials 9 to 25 dB under its even
// ones.
VowelSpec sungO(double rate, double from, double to, double seconds = 1.0) {
  VowelSpec s = vowel(rate, from, to);
  s.duration = seconds;
  s.formants = {{450, 40}, {800, 46}, {2830, 56}, {3500, 68}};
  s.radiated = true;
  return s;
}

// `spec` at `rate` with breath: a white-noise floor `belowDb` under the voice.
VowelSpec breathy(VowelSpec spec, double rate, double belowDb) {
  spec.sampleRate = rate;
  spec.floorDb = -belowDb;
  return spec;
}

struct F0Case {
  const char* name;
  VowelSpec spec;
  std::vector<std::string> window;
  double medianBound;  // cents
  double p90Bound;     // cents
  const char* range = "fm60,fM400";
  // A row whose code paths another row runs too, on other material: left out under the
  // sanitizers.
  bool repeats = false;
  // The sound: the vowel, or an ensemble of six voices of it, each a few cents off its f0 and
  // with its own vibrato; under a DC offset this many dB over its level (none where not above 0).
  bool ensemble = false;
  double dcDb = 0.0;
  double grossBound = 0.0;  // % of the frames more than 50 cents off, at most
};

// The sound of a row, written as 16-bit samples (a sum or an offset brought to a peak of 0.9).
std::string writeCase(const trv_test::TempDirectory& dir, const F0Case& c) {
  std::vector<double> x = trv_test::makeVowel(c.spec).samples;
  if (c.ensemble) {
    // Six voices 14 cents under to 13 over the f0, their vibratos of 20 to 30 cents at 4.9 to
    // 6.2 Hz, each with its own noise.
    constexpr double kCents[] = {-14, -8, -3, 3, 9, 13};
    constexpr double kRates[] = {4.9, 5.3, 5.6, 5.9, 6.2, 5.1};
    std::fill(x.begin(), x.end(), 0.0);
    for (int v = 0; v < 6; ++v) {
      VowelSpec voice = c.spec;
      const double detune = std::pow(2.0, kCents[v] / 1200.0);
      voice.f0Begin *= detune;
      voice.f0End *= detune;
      voice.vibratoRate = kRates[v];
      voice.vibratoDepth = std::pow(2.0, (20.0 + 2.0 * v) / 1200.0) - 1.0;
      voice.seed = c.spec.seed + static_cast<std::uint64_t>(v);
      const std::vector<double> y = trv_test::makeVowel(voice).samples;
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i] * (1.0 - 0.05 * v);
    }
  }
  if (c.dcDb > 0.0) {
    double energy = 0.0;
    for (const double v : x) energy += v * v;
    const double offset =
        std::sqrt(energy / static_cast<double>(x.size())) * std::pow(10.0, c.dcDb / 20.0);
    for (double& v : x) v += offset;
  }
  trv_test::Sound s;
  s.sampleRate = static_cast<int>(c.spec.sampleRate);
  s.samples = x;
  if (c.ensemble || c.dcDb > 0.0) {
    double peak = 0.0;
    for (const double v : x) peak = std::max(peak, std::fabs(v));
    for (double& v : s.samples) v *= 0.9 / peak;
  }
  const std::string path = dir.path() + "/v.wav";
  EXPECT_TRUE(trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  return path;
}

TEST(TrvF0Precision, VoicedFramesAgainstTheTrueF0) {
  const std::vector<F0Case> cases = {
      // A period of 189.27 samples; measured 0.03 and 0.04 cents.
      {"steady 233 Hz, 44.1 kHz", vowel(44100, 233, 233), kMatchedWindow, 0.2, 0.3},
      // A period of 133.33 samples; measured 0.03 and 0.07 cents.
      {"steady 120 Hz, 16 kHz", vowel(16000, 120, 120), kMatchedWindow, 0.2, 0.3},
      // 0.05 s is 1102.5 samples, the window the nearest, 1102; measured 0.01 and 0.02 cents.
      {"steady 120 Hz, 22.05 kHz", vowel(22050, 120, 120), kMatchedWindow, 0.2, 0.3},
      // 40 Hz per second; measured 0.42 and 0.53 cents, most of it a steady 0.4 cents: the fit
      // leans on the upper harmonics, which the formants delay less than the 1.8 ms of the
      // reference.
      {"glide 100 to 140 Hz, 44.1 kHz", vowel(44100, 100, 140), kMatchedWindow, 0.8, 1.2},
      // The default window: measured 5.9 and 7.7 cents.
      {"steady 120 Hz, 44.1 kHz, default window", vowel(44100, 120, 120), kDefaultWindow, 8.0,
       10.0},
      // Sung /a/ near 440 Hz, whose fundamental lies 14 dB under its second partial: the f0,
      // not the octave above it, in every frame (the octave above on every frame before).
      // Measured 0.03 and 0.05 cents.
      {"sung /a/ 440 Hz", sungA(440, 440), kMatchedWideWindow, 0.2, 0.3, kWideRange},
      // Measured 1.8 and 3.0 cents: the f0 moves within the window.
      {"sung /a/ 440 Hz, vibrato 5.5 Hz of 50 cents", sungA(440, 440, 50), kMatchedWideWindow, 4.0,
       6.0, kWideRange, true},
      // 100 Hz per second; measured 0.47 and 0.57 cents.
      {"sung /a/ glide 380 to 480 Hz", sungA(380, 480), kMatchedWideWindow, 1.0, 1.2, kWideRange,
       true},
      // Measured 0.49 and 0.91 cents.
      {"sung /a/ 440 Hz, default window", sungA(440, 440), kDefaultWindow, 1.5, 2.0, kWideRange},
      // Breathy high voices, whose noise between the partials the many harmonics of a low f0
      // take up: before, 18 % of the frames of the first read a fifth to two octaves low, 38 %
      // of the second a fifth to two octaves off, 21 % of the third low. Measured 2.6 and 6.6,
      // 2.1 and 5.1, 2.2 and 3.9 cents.
      {"breathy 350 Hz, noise 20 dB under, 22.05 kHz", breathy(vowel(22050, 350, 350), 22050, 20),
       kMatchedWindow, 4.0, 10.0},
      {"breathy sung /a/ 450 Hz, noise 20 dB under, 22.05 kHz", breathy(sungA(450, 450), 22050, 20),
       kMatchedWideWindow, 4.0, 8.0, kWideRange},
      {"breathy 450 Hz, noise 15 dB under, 48 kHz", breathy(vowel(48000, 450, 450), 48000, 15),
       kMatchedWideWindow, 4.0, 6.0, kWideRange, true},
      // A vowel whose first formants lie on its even partials, its odd ones 9 to 25 dB under:
      // before, the octave above on every frame (at 225 Hz the top of the range, 996 cents off,
      // and a warning to raise it). Measured 0.01 and 0.03, 0.11 and 0.13, 0.01 and 0.02 cents.
      {"sung /o/ 196 Hz, formants on its even partials", sungO(44100, 196, 196), kMatchedWindow,
       0.2, 0.3},
      {"sung /o/ 196 Hz, 16 kHz, -M0.1s",
       sungO(16000, 196, 196, 2.0),
       {"-M0.1s"},
       0.3,
       0.4,
       "fm60,fM400",
       true},
      {"sung /o/ 225 Hz, 96 kHz", sungO(96000, 225, 225), kMatchedWindow, 0.2, 0.3, "fm60,fM400",
       true},
      // Measured 0.57 and 1.43 cents; before, 3 % of the frames an octave high.
      {"sung /o/ glide from G3 to G4 over 2 s", sungO(44100, 196, 392, 2.0), kMatchedWindow, 1.0,
       2.5, "fm60,fM400", true},
      // Six voices up to 14 cents apart, their first formant on their second partial: the
      // frames read the voices' mean f0 within their spread, at most 2 % of them an octave high
      // (before, 34 %). Measured 5.7 and 16 cents, 1 % (3 frames of 301) an octave high.
      {"ensemble of six voices at 180 Hz, 16 kHz",
       [] {
         VowelSpec s = vowel(16000, 180, 180);
         s.duration = 2.0;
         s.formants = {{371, 90}, {721, 110}, {2600, 140}, {3400, 160}};
         s.radiated = true;
         return s;
       }(),
       kMatchedWindow, 12.0, 30.0, "fm60,fM400", false, true, 0.0, 2.0},
      // A DC offset 40 dB over the sound: before, about f0 / 2 on every frame (1049 cents off).
      // Measured 0.02 and 0.05 cents.
      {"steady 120 Hz under a DC offset 40 dB over it, 16 kHz", vowel(16000, 120, 120),
       kMatchedWindow, 0.2, 0.3, "fm60,fM400", false, false, 40.0},
  };
  trv_test::TempDirectory dir;
  for (const F0Case& c : cases) {
    if (kSanitized && c.repeats) continue;
    SCOPED_TRACE(c.name);
    const std::string wav = writeCase(dir, c);
    std::string err;
    const auto track = f0Track(wav, c.window, c.range, dir.path() + "/v.f0.sdif", -1.0, &err);
    // The window of three periods of the lowest f0 is what the range needs, at any rate.
    if (c.window != kDefaultWindow) {
      EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    }
    const trv_test::F0Score score = trv_test::scoreF0(c.spec, track);
    // A frame every eighth of a window (the default step) over the 0.88 s scored.
    EXPECT_GT(score.frames, 100u);
    EXPECT_LT(score.median, c.medianBound);
    EXPECT_LT(score.p90, c.p90Bound);
    EXPECT_LE(score.grossPercent, c.grossBound);
  }
}

// A 72 Hz voice with the range 60 to 400 Hz: the default window holds 1.4 periods of 60 Hz and
// misses or misreads most frames. The run says so once and names three periods of 60 Hz (of the
// default 50 Hz when no range is given); with that window every frame is right and nothing is
// said.
TEST(TrvF0Precision, TheLowestF0AskedNamesTheWindowItNeeds) {
  const VowelSpec spec = vowel(44100, 72, 72);
  trv_test::TempDirectory dir;
  const std::string wav = writeVowel(dir, "low.wav", spec);
  std::string err;
  const auto plain = f0Track(wav, kDefaultWindow, "fm60,fM400", dir.path() + "/p.sdif", -1.0, &err);
  const std::string says = "holds fewer than three periods of the lowest f0 asked, 60 Hz";
  const std::size_t at = err.find(says);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(says, at + 1), std::string::npos) << "said once: " << err;
  ASSERT_NE(err.find("use -M2205"), std::string::npos) << err;
  EXPECT_GT(trv_test::scoreF0(spec, plain).grossPercent, 50.0);  // the fault it is about
  // With no lowest f0 given, the message names the default one as the default.
  f0Track(wav, kDefaultWindow, "fM400", dir.path() + "/d.sdif", -1.0, &err);
  EXPECT_NE(err.find("the lowest f0 searched (the default 50 Hz)"), std::string::npos) << err;
  EXPECT_NE(err.find("use -M2646"), std::string::npos) << err;
  EXPECT_EQ(err.find("asked"), std::string::npos) << err;
  const auto longer = f0Track(wav, {"-M2205"}, "fm60,fM400", dir.path() + "/l.sdif", -1.0, &err);
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  const trv_test::F0Score score = trv_test::scoreF0(spec, longer);
  EXPECT_GT(score.frames, 100u);
  EXPECT_EQ(score.grossPercent, 0.0);
}

// Fifteen harmonics of a glide from 100 to 180 Hz, with no formant: a frame's f0 must be the f0
// at the frame's time. A frame half a millisecond early or late would be 0.5 cents off on
// average.
TEST(TrvF0Precision, FramesAreTimedAtTheirCentre) {
  const double sr = 44100.0, duration = 1.0;
  auto f0At = [&](double t) { return 100.0 + 80.0 * t / duration; };
  trv_test::Sound s;
  s.sampleRate = static_cast<int>(sr);
  s.samples.resize(static_cast<std::size_t>(sr * duration));
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const double phase = 2.0 * trv_test::kPi * (100.0 * t + 40.0 * t * t / duration);
    double v = 0.0;
    for (int h = 1; h <= 15; ++h) v += std::cos(h * phase) / std::sqrt(h);
    s.samples[i] = 0.1 * v;
  }
  trv_test::TempDirectory dir;
  const std::string wav = dir.path() + "/chirp.wav";
  ASSERT_TRUE(trv_test::writeSound(wav, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const auto track = f0Track(wav, {"-M0.05s", "-Np2"}, "fm60,fM400", dir.path() + "/c.f0.sdif");
  double sum = 0.0;
  int n = 0;
  for (const auto& [t, f] : track) {
    if (t < 0.06 || t > duration - 0.06) continue;
    ASSERT_GT(f, 0.0) << t;
    sum += 1200.0 * std::log2(f / f0At(t));
    ++n;
  }
  ASSERT_GT(n, 100);
  EXPECT_LT(std::fabs(sum / n), 0.1);  // measured 0.005 cents
}

// A sum of sines (frequency, amplitude) at `rate`, written as floating-point samples.
std::string writeSines(const trv_test::TempDirectory& dir, const std::string& name, int rate,
                       double seconds, const std::vector<std::pair<double, double>>& sines) {
  trv_test::Sound s;
  s.sampleRate = rate;
  s.samples.resize(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    for (std::size_t k = 0; k < sines.size(); ++k)
      v += sines[k].second * std::sin(2.0 * trv_test::kPi * sines[k].first * t + 0.7 * k * k);
    s.samples[i] = v;
  }
  const std::string path = dir.path() + "/" + name;
  EXPECT_TRUE(trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  return path;
}

// A steady pure tone read through every f0 method at every window that holds two periods of it
// or more (the default window where it does, a window of two periods, the README's window), at
// three rates: every frame whose window lies inside the tone is within 5 cents of it. A peak
// placed by a polynomial through its bins read these tones up to 140 cents off.
TEST(TrvF0Precision, PureTonesAtEveryRateWindowAndMethod) {
  struct Window {
    const char* name;
    std::vector<std::string> args;
    int size;  // samples
  };
  trv_test::TempDirectory dir;
  // The other rates run the same code on other numbers: a sanitizer build takes one.
  const std::vector<int> rates =
      kSanitized ? std::vector<int>{48000} : std::vector<int>{44100, 48000, 96000};
  for (const int rate : rates) {
    for (const double f : {100.0, 220.0, 1000.0, 2000.0}) {
      const double seconds = 0.3;
      const std::string wav = writeSines(dir, "tone.wav", rate, seconds, {{f, 0.5}});
      const int twoPeriods = static_cast<int>(std::ceil(2.0 * rate / f));
      std::vector<Window> windows = {
          {"two periods", {"-M" + std::to_string(twoPeriods)}, twoPeriods},
          {"README's", {"-M0.05s", "-Np1"}, static_cast<int>(0.05 * rate)}};
      if (1024.0 * f / rate >= 2.0) windows.push_back({"default", {}, 1024});
      for (const Window& w : windows) {
        for (const char* method : {"", ",vi", ",dip"}) {
          SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(f) + " Hz, " + w.name +
                       " window, method" + method);
          const auto track =
              f0Track(wav, w.args, std::string("fm60,fM2500") + method, dir.path() + "/t.sdif");
          const double half = 0.5 * w.size / rate;
          int frames = 0;
          double worst = 0.0;
          for (const auto& [t, f0] : track) {
            if (t < half || t > seconds - half) continue;
            ++frames;
            worst = std::max(worst, f0 > 0.0 ? std::fabs(1200.0 * std::log2(f0 / f)) : 1e9);
          }
          EXPECT_GE(frames, 5);
          EXPECT_LE(worst, 5.0);
        }
      }
    }
  }
}

// A band-limited sawtooth (every harmonic below half the rate, amplitudes falling 6 dB an octave)
// through a window of two of its periods, at three rates: each harmonic's main lobe then reaches
// its neighbours' centres and the picker misses some of them, so the peaks are fitted together.
// The median frame is within 12 cents of the tone (measured 0.5 to 11) and nine frames in ten
// within 30 (measured up to 27). Fitted one by one, or left where the picker put them, the
// peaks read these tones 20 to 115 cents off on the median frame. Through two and a half
// periods the lobes still overlap and the peaks are still fitted together: within 2 and 5
// cents (measured up to 0.3 and 1.0; fitted one by one, 2 to 50 cents on the median frame).
TEST(TrvF0Precision, HarmonicTonesThroughAWindowOfTwoPeriods) {
  struct Case {
    int rate;
    double f;
    double periods;
    double medianBound, p90Bound;  // cents
  };
  std::vector<Case> cases;
  for (const int rate : {44100, 48000, 96000})
    for (const double f : {220.0, 1000.0, 2000.0}) cases.push_back({rate, f, 2.0, 12.0, 30.0});
  for (const double f : {220.0, 1000.0, 2000.0}) cases.push_back({44100, f, 2.5, 2.0, 5.0});
  trv_test::TempDirectory dir;
  for (const Case& c : cases) {
    const double f = c.f;
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(f) + " Hz, " +
                 std::to_string(c.periods) + " periods");
    std::vector<std::pair<double, double>> harmonics;
    for (int h = 1; h * f < 0.5 * c.rate; ++h) harmonics.push_back({h * f, 0.3 / h});
    const double seconds = 0.25;
    const std::string wav = writeSines(dir, "saw.wav", c.rate, seconds, harmonics);
    const int window = static_cast<int>(std::ceil(c.periods * c.rate / f));
    const auto track =
        f0Track(wav, {"-M" + std::to_string(window)}, "fm60,fM2500", dir.path() + "/s.sdif");
    const double half = 0.5 * window / c.rate;
    std::vector<double> cents;
    for (const auto& [t, f0] : track) {
      if (t < half || t > seconds - half) continue;
      cents.push_back(f0 > 0.0 ? std::fabs(1200.0 * std::log2(f0 / f)) : 1e9);
    }
    ASSERT_GE(cents.size(), 20u);
    std::sort(cents.begin(), cents.end());
    EXPECT_LE(cents[cents.size() / 2], c.medianBound);
    EXPECT_LE(cents[cents.size() * 9 / 10], c.p90Bound);
  }
}

// A harmonic source (amplitudes falling 6 dB an octave) with faint components at f0/2 and its
// odd multiples, 20 or 30 dB under the fundamental, as an irregular glottal source has: the f0 is
// the harmonic series', never the half below it, at the README's window. The subharmonic votes
// of every peak read such sounds an octave low on most frames.
TEST(TrvF0Precision, FaintSubharmonicComponentsLeaveTheF0) {
  trv_test::TempDirectory dir;
  for (const double f0 : {150.0, 220.0, 300.0}) {
    for (const double below : {20.0, 30.0}) {
      SCOPED_TRACE(std::to_string(f0) + " Hz, components " + std::to_string(below) + " dB down");
      std::vector<std::pair<double, double>> sines;
      const double sub = 0.3 * std::pow(10.0, -below / 20.0);
      for (int h = 1; h * f0 < 4000.0; ++h) {
        sines.push_back({h * f0, 0.3 / h});
        sines.push_back({(h - 0.5) * f0, sub});
      }
      const double seconds = 0.5;
      const std::string wav = writeSines(dir, "sub.wav", 44100, seconds, sines);
      const auto track = f0Track(wav, kMatchedWindow, "fm60,fM400", dir.path() + "/s.sdif");
      int frames = 0, low = 0;
      std::vector<double> cents;
      for (const auto& [t, f] : track) {
        if (t < 0.03 || t > seconds - 0.03) continue;
        ++frames;
        low += f < 0.75 * f0;
        if (f > 0.0) cents.push_back(std::fabs(1200.0 * std::log2(f / f0)));
      }
      ASSERT_GE(frames, 30);
      EXPECT_EQ(low, 0) << "of " << frames << " frames";
      std::sort(cents.begin(), cents.end());
      ASSERT_FALSE(cents.empty());
      EXPECT_LT(cents[cents.size() / 2], 1.0);
    }
  }
}

// A rough voice: harmonics falling 12 dB an octave with components at f0/2 and its next three
// odd multiples, 8 or 10 dB under the fundamental, whose phases are drawn afresh every period, as
// uneven glottal pulses give. Those components come and go from one period to the next, so the
// waveform repeats over two periods no better than over one: they are not partials of f0/2, and
// the f0 is the harmonic series' on most frames. Before, 41 % and 15 % of the frames read the
// half f0 (the components are too strong, and stand too far above their neighbours in the
// spectrum, to be taken for faint ones).
TEST(TrvF0Precision, ComponentsThatChangeEveryPeriodLeaveTheF0) {
  const double f0 = 300.0;
  const int rate = 44100;
  const double seconds = 0.5;
  trv_test::TempDirectory dir;
  for (const auto& [below, bound] : {std::pair{8.0, 15.0}, std::pair{10.0, 8.0}}) {
    SCOPED_TRACE(std::to_string(below) + " dB under the fundamental");
    trv_test::Sound s;
    s.sampleRate = rate;
    s.samples.resize(static_cast<std::size_t>(seconds * rate));
    std::uint64_t state = 1;
    auto uniform = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    const double sub = 0.3 * std::pow(10.0, -below / 20.0);
    double phases[5] = {};
    long period = -1;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      if (const long p = static_cast<long>(std::floor(t * f0)); p != period) {
        period = p;
        for (int h = 1; h <= 4; ++h) phases[h] = 2.0 * trv_test::kPi * uniform();
      }
      double v = 0.0;
      for (int h = 1; h * f0 < 5000.0; ++h)
        v += 0.3 / (h * h) * std::sin(2.0 * trv_test::kPi * h * f0 * t);
      for (int h = 1; h <= 4; ++h)
        v += sub / h * std::sin(2.0 * trv_test::kPi * (h - 0.5) * f0 * t + phases[h]);
      s.samples[i] = v;
    }
    const std::string wav = dir.path() + "/rough.wav";
    ASSERT_TRUE(trv_test::writeSound(wav, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const auto track = f0Track(wav, kMatchedWindow, "fm60,fM400", dir.path() + "/r.sdif");
    int frames = 0, low = 0;
    for (const auto& [t, f] : track) {
      if (t < 0.03 || t > seconds - 0.03) continue;
      ++frames;
      low += f < 0.75 * f0;
    }
    ASSERT_GE(frames, 30);
    EXPECT_LE(100.0 * low / frames, bound) << low << " of " << frames << " frames";
  }
}

// Harmonics h of f0 with amplitude 0.3 / h below `below` Hz (at most `count` of them).
std::vector<std::pair<double, double>> fallingHarmonics(double f0, double below, int count = 1000) {
  std::vector<std::pair<double, double>> partials;
  for (int h = 1; h <= count && h * f0 < below; ++h) partials.push_back({h, 0.3 / h});
  return partials;
}

// A fundamental `below` dB under a strong second partial, with a third partial 14 dB under it.
std::vector<std::pair<double, double>> weakFundamental(double below) {
  return {{1, 0.3 * std::pow(10.0, -below / 20.0)}, {2, 0.3}, {3, 0.06}};
}

// Every harmonic of f0 below half of `rate` at 1/h under three Lorentzian peaks at 500, 900 and
// 2400 Hz (widths 110, 130 and 220 Hz, gains 1, 0.6 and 0.2): an /o/-like tone whose fundamental
// lies 20 dB under its second partial.
std::vector<std::pair<double, double>> oLike(double f0, int rate) {
  std::vector<std::pair<double, double>> partials;
  for (int h = 1; h * f0 < 0.5 * rate; ++h) {
    double g = 0.0;
    for (const auto& [centre, width, gain] :
         {std::tuple{500.0, 110.0, 1.0}, std::tuple{900.0, 130.0, 0.6},
          std::tuple{2400.0, 220.0, 0.2}}) {
      const double x = (h * f0 - centre) / (0.5 * width);
      g += gain / (1.0 + x * x);
    }
    partials.push_back({h, 0.5 * g / h});
  }
  return partials;
}

// The other side of the octave: a tone whose fundamental lies 14 or 30 dB under a strong second
// partial, with a third partial 14 dB under it (as a sung vowel gives whose second partial meets
// its first formant), is read at its fundamental, never an octave above it, through the README's
// window and through the default window where that holds three periods of it; a tone at the
// highest f0 of the range, whose partials vote for no f0 at or above it, is read at that f0, not
// below it. Before, these read an octave high on every frame (the tone at the top: half of them
// at half its f0 or below). A tone above the range reads its top and the run says how many frames
// did, never a fraction of its pitch (420 Hz under fM400 read 210 Hz on every frame, 800 Hz read
// 267, without a word); a tone of partials 1, 2, 4 and 6 at equal levels, a regular series of
// twice its f0 with its fundamental left off, reads its own f0 (400 Hz before); a cut /o/-like
// tone reads its f0 in the frames whose window reaches past its ends too (520 Hz before in the
// first two and the last three). A tone under the range reads its bottom and the run says how
// many frames did, never its second partial without a word (a 50 Hz tone of ten partials read
// 100 Hz on every frame under fm60, a 55 Hz sine no f0).
TEST(TrvF0Precision, AWeakFundamentalIsTheF0) {
  struct Case {
    const char* name;
    double f0;
    std::vector<std::pair<double, double>> partials;  // harmonic numbers and amplitudes
    const char* range;
    std::vector<std::vector<std::string>> windows;
    double reads = 0.0;  // the f0 every frame reads (0: f0), a bound of the range, which is said
    int rate = 44100;
    bool edges = false;    // the frames whose window reaches past an end are checked too
    bool repeats = false;  // left out under the sanitizers, as above
    bool below = false;    // the bound read is the bottom
  };
  // A tone under fm60 through the README's window, which reads the bottom and says so.
  const auto underRange = [](const char* name, double f0,
                             std::vector<std::pair<double, double>> partials) {
    return Case{name,  f0,  std::move(partials), "fm60,fM400", {kMatchedWindow}, 60, 44100, false,
                false, true};
  };
  const std::vector<Case> cases = {
      {"100 Hz, fundamental 14 dB down",
       100,
       weakFundamental(14),
       "fm60,fM400",
       {kMatchedWindow},
       0,
       44100,
       false,
       true},
      {"100 Hz, fundamental 30 dB down", 100, weakFundamental(30), "fm60,fM400", {kMatchedWindow}},
      {"420 Hz, fundamental 14 dB down",
       420,
       weakFundamental(14),
       kWideRange,
       {kMatchedWideWindow, kDefaultWindow},
       0,
       44100,
       false,
       true},
      {"420 Hz, fundamental 30 dB down",
       420,
       weakFundamental(30),
       kWideRange,
       {kMatchedWideWindow, kDefaultWindow}},
      {"700 Hz, fundamental 30 dB down",
       700,
       weakFundamental(30),
       kWideRange,
       {kMatchedWideWindow, kDefaultWindow},
       0,
       44100,
       false,
       true},
      {"1000 Hz at the top",
       1000,
       fallingHarmonics(1000, 5000),
       kWideRange,
       {kMatchedWideWindow, kDefaultWindow}},
      {"420 Hz above fM400",
       420,
       fallingHarmonics(420, 20000, 8),
       "fm60,fM400",
       {kMatchedWindow},
       400},
      {"800 Hz above fM400",
       800,
       fallingHarmonics(800, 20000, 8),
       "fm60,fM400",
       {kMatchedWindow},
       400},
      {"200 Hz of partials 1, 2, 4 and 6",
       200,
       {{1, 0.2}, {2, 0.2}, {4, 0.2}, {6, 0.2}},
       kWideRange,
       {kDefaultWindow, kMatchedWideWindow}},
      {"200 Hz of partials 1, 2, 4 and 6, 16 kHz",
       200,
       {{1, 0.2}, {2, 0.2}, {4, 0.2}, {6, 0.2}},
       kWideRange,
       {kDefaultWindow},
       0,
       16000,
       false,
       true},
      {"/o/-like 260 Hz, 24 kHz, cut",
       260,
       oLike(260, 24000),
       "fm80,fM600",
       {kDefaultWindow},
       0,
       24000,
       true},
      underRange("50 Hz of ten partials under fm60", 50, fallingHarmonics(50, 20000, 10)),
      underRange("55 Hz sine under fm60", 55, {{1, 0.3}}),
  };
  trv_test::TempDirectory dir;
  for (const Case& c : cases) {
    if (kSanitized && c.repeats) continue;
    std::vector<std::pair<double, double>> sines;
    for (const auto& [h, a] : c.partials)
      if (h * c.f0 < 0.5 * c.rate) sines.push_back({h * c.f0, a});
    const double seconds = 0.5;
    const std::string wav = writeSines(dir, "weak.wav", c.rate, seconds, sines);
    const double reads = c.reads > 0.0 ? c.reads : c.f0;
    for (const auto& window : c.windows) {
      SCOPED_TRACE(std::string(c.name) + ", " + (window.empty() ? "default window" : window[0]));
      const double half = c.edges          ? 0.0
                          : window.empty() ? 512.0 / c.rate
                                           : 0.5 * (window[0] == "-M0.05s" ? 0.05 : 0.06);
      std::string err;
      const auto track = f0Track(wav, window, c.range, dir.path() + "/w.sdif", -1.0, &err);
      int frames = 0, off = 0;
      std::vector<double> cents;
      for (const auto& [t, f] : track) {
        if (t < half || t > seconds - half) continue;
        ++frames;
        const double e = f > 0.0 ? std::fabs(1200.0 * std::log2(f / reads)) : 1e9;
        off += e > 50.0;
        cents.push_back(e);
      }
      ASSERT_GE(frames, 30);
      EXPECT_EQ(off, 0) << "of " << frames << " frames";
      std::sort(cents.begin(), cents.end());
      EXPECT_LT(cents[cents.size() / 2], 1.0);
      // The run names the frames read at the top, at least those inside the tone.
      if (c.reads > 0.0) {
        const std::size_t at = err.find(" frames, from ");
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t count = err.rfind("WARNING: ", at);
        ASSERT_NE(count, std::string::npos) << err;
        EXPECT_GE(std::stoi(err.substr(count + 9)), frames) << err;
        EXPECT_NE(err.find(c.below ? " read 60 Hz, the lowest f0 searched: their sound is "
                                     "harmonic with its f0 below it"
                                   : " read 400 Hz, the highest f0 searched: their sound is "
                                     "harmonic with its f0 at or above it"),
                  std::string::npos)
            << err;
      }
    }
  }
}

// Noise between the voiced stretches of a low voice: white noise as a pause gives, a hiss in a
// band around 3.3 kHz as a fricative's, and a murmur of noise 100 Hz wide around 400 Hz, the top
// of the range. The estimate holds some of its frames at the top, but no frame of it is a sound
// above the range, and the run warns of nothing. Before, the frames of the murmur read at the top
// were counted, and the run said that the sound's f0 may lie higher there.
TEST(TrvF0Precision, NoiseBetweenVowelsIsNoSoundAboveTheRange) {
  VowelSpec spec = vowel(44100, 95, 140);
  spec.duration = 2.0;
  spec.gaps = {{0.3, 0.6, true}, {0.9, 1.2, false}, {1.5, 1.8, false}};
  trv_test::Sound s;
  s.sampleRate = 44100;
  s.samples = trv_test::makeVowel(spec).samples;
  // White noise through a resonator at `centre`, `width` wide, into [begin, end) s.
  std::uint64_t state = 7;
  auto addNoise = [&](double begin, double end, double centre, double width, double level) {
    double y1 = 0.0, y2 = 0.0;
    const double r = std::exp(-trv_test::kPi * width / 44100.0);
    const double c = 2.0 * r * std::cos(2.0 * trv_test::kPi * centre / 44100.0);
    for (auto i = static_cast<std::size_t>(begin * 44100); i < end * 44100; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const double x = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
      const double y = (1.0 - r) * x + c * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      s.samples[i] += level * y;
    }
  };
  addNoise(0.9, 1.2, 400.0, 100.0, 0.6);
  addNoise(1.5, 1.8, 3300.0, 2000.0, 0.5);
  trv_test::TempDirectory dir;
  const std::string wav = dir.path() + "/noise.wav";
  ASSERT_TRUE(trv_test::writeSound(wav, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::string err;
  const auto track = f0Track(wav, kMatchedWindow, "fm60,fM400", dir.path() + "/n.sdif", -1.0, &err);
  EXPECT_GT(track.size(), 300u);
  EXPECT_EQ(err.find("the highest f0 searched"), std::string::npos) << err;
  // The voiced frames read the voice.
  const trv_test::F0Score score = trv_test::scoreF0(spec, track);
  EXPECT_EQ(score.grossPercent, 0.0);
}

// Noise and silence between voiced stretches: a frame is voiced when its confidence reaches 0.5.
TEST(TrvF0Precision, ConfidenceSeparatesVoicedFromUnvoicedFrames) {
  VowelSpec spec = vowel(44100, 110, 160);
  spec.duration = 2.0;
  spec.gaps = {{0.5, 0.8, true}, {1.2, 1.5, false}};
  trv_test::TempDirectory dir;
  const std::string wav = writeVowel(dir, "vuv.wav", spec);
  const auto track = f0Track(wav, kMatchedWindow, "fm60,fM400,C", dir.path() + "/vuv.f0.sdif", 0.5);
  const trv_test::F0Score score = trv_test::scoreF0(spec, track);
  EXPECT_GE(score.voicingPercent, 98.0);  // measured 100 %
  EXPECT_LT(score.median, 0.5);
  EXPECT_EQ(score.grossPercent, 0.0);
}

}  // namespace
