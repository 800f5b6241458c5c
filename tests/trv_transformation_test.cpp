// trv end to end with the transformations a user reaches from the command line, each on a short
// generated sound: envelope transpositions of floating-point files, the plain phase vocoder
// (-Pn), shape invariance and its window, inter-channel phase synchronisation of different
// channels, spectrum normalisation, the reassigned spectrogram and the glottal-source options.
// The sound is measured on the written file (levels, partials by demodulation, pitch, length);
// runs that must fail leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/public/trv_handle.h"
#include "engine/tests/engine_host_support.h"
#include "tests/support/program_run.h"
#include "tests/support/pulse_vowel.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

namespace {

using trv_test::Sound;

constexpr int kRate = 44100;

// `partials` harmonics of f0 with amplitudes `amp` / h, `seconds` long, on every channel the
// f0 of that channel.
Sound harmonicSound(const std::vector<double>& f0s, double amp, int partials, double seconds) {
  Sound s;
  s.channels = static_cast<int>(f0s.size());
  s.sampleRate = kRate;
  const auto n = static_cast<std::int64_t>(seconds * kRate);
  s.samples.resize(static_cast<std::size_t>(n * s.channels));
  for (std::int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < s.channels; ++c) {
      double v = 0.0;
      for (int h = 1; h <= partials; ++h) {
        v += std::sin(2.0 * trv_test::kPi * h * f0s[static_cast<std::size_t>(c)] * i / kRate) / h;
      }
      s.samples[static_cast<std::size_t>(i * s.channels + c)] = amp * v;
    }
  }
  return s;
}

// Amplitude of the partial at f in the middle half of x.
double partial(const std::vector<double>& x, double f, int rate = kRate) {
  const std::size_t begin = x.size() / 4;
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, begin, x.size() / 2, f, rate, re, im);
  return std::hypot(re, im);
}

double db(double ratio) {
  return 20.0 * std::log10(ratio);
}

bool finite(const Sound& s) {
  return std::all_of(s.samples.begin(), s.samples.end(), [](double v) { return std::isfinite(v); });
}

double peak(const Sound& s) {
  double p = 0.0;
  for (const double v : s.samples) p = std::max(p, std::fabs(v));
  return p;
}

class TrvTransformation : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  std::string writeInput(const std::string& name, const Sound& sound, int format) {
    const std::string p = path(name);
    EXPECT_TRUE(trv_test::writeSound(p, sound, format));
    return p;
  }

  // trv with `args`; standard error is kept.
  test_support::ProgramRun run(const std::vector<std::string>& args) {
    test_support::RunOptions options;
    options.keepOutput = false;
    return test_support::runProgram(TRV_PROGRAM, args, options);
  }

  // trv -S`in` -A `options` -Z `out`, which must succeed; the sound written.
  Sound process(const std::string& in, const std::vector<std::string>& options,
                std::string* err = nullptr, const std::string& outName = "out.wav") {
    std::vector<std::string> args{"-S" + in};
    if (std::find_if(options.begin(), options.end(),
                     [](const std::string& o) { return o.rfind("-A", 0) == 0; }) == options.end()) {
      args.push_back("-A");
    }
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-Z");
    args.push_back(path(outName));
    const test_support::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (err != nullptr) *err = r.err;
    Sound out;
    EXPECT_TRUE(trv_test::readSound(path(outName), out)) << r.err;
    return out;
  }

  const trv_test::Watchdog watchdog_{std::chrono::seconds(240)};
  trv_test::TempDirectory dir_;
};

// The linear-prediction envelope of a floating-point file holds no quantisation noise between its
// partials; the envelope roads must still give the level the same sound gives as a 16-bit file,
// and the LPC formants stay finite with a positive bandwidth.
TEST_F(TrvTransformation, FloatInputFollowsTheEnvelopeRoadsAsSixteenBitInput) {
  const Sound tone = harmonicSound({150.0}, 0.25, 10, 0.5);
  const std::string f = writeInput("float.wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string i = writeInput("short.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::vector<std::vector<std::string>> cases = {
      {"-transke", "700"},
      {"-Afft", "40", "-transke", "700"},
      {"-female", "5"},
      {"-Afft", "40", "-envscal", "0.5"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    const Sound a = process(f, options, nullptr, "a.wav");
    const Sound b = process(i, options, nullptr, "b.wav");
    ASSERT_EQ(a.frames(), b.frames());
    ASSERT_TRUE(finite(a));
    EXPECT_LT(peak(a), 1.0);
    const double ra = trv_test::rms(a.samples, 0, a.samples.size());
    const double rb = trv_test::rms(b.samples, 0, b.samples.size());
    EXPECT_NEAR(db(ra / rb), 0.0, 1.0);
  }

  const test_support::ProgramRun r =
      run({"-S" + f, "-Aformant_lpc", "n3", "20", "-Oa", path("formants.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(path("formants.txt"));
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double frequency = 0.0, amplitude = 0.0, bandwidth = 0.0;
    if (!(fields >> frequency >> amplitude >> bandwidth)) continue;
    ++rows;
    ASSERT_TRUE(std::isfinite(amplitude)) << line;
    ASSERT_GT(bandwidth, 0.0) << line;
  }
  EXPECT_GT(rows, 100);
}

// -Pn: the phase vocoder without peak processing stretches and transposes; and a run that fails
// while it writes leaves no sound file behind.
TEST_F(TrvTransformation, PlainPhaseVocoderStretchesAndAFailedRunLeavesNoFile) {
  const Sound tone = harmonicSound({440.0}, 0.3, 1, 0.5);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    std::vector<std::string> options;
    double length, pitch;
  } cases[] = {{{"-D2", "-Pn"}, 2.0, 440.0},
               {{"-D0.5", "-Pn"}, 0.5, 440.0},
               {{"-trans", "700", "-Pn"}, 1.0, 440.0 * std::pow(2.0, 700.0 / 1200.0)},
               {{"-nmt", "-D2", "-Pn"}, 2.0, 440.0}};
  const double level = trv_test::rms(tone.samples, 0, tone.samples.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const Sound out = process(in, c.options);
    ASSERT_TRUE(finite(out));
    EXPECT_NEAR(static_cast<double>(out.frames()), c.length * tone.frames(), 1.0);
    const std::vector<double> x = out.channel(0);
    EXPECT_NEAR(
        trv_test::cents(trv_test::toneFrequency(x, x.size() / 4, x.size() * 3 / 4, c.pitch, kRate),
                        c.pitch),
        0.0, 5.0);
    EXPECT_NEAR(db(trv_test::rms(x, x.size() / 4, x.size() * 3 / 4) / level), 0.0, 2.0);
  }
  const Sound stereo = harmonicSound({150.0, 220.0}, 0.2, 6, 0.5);
  const std::string in2 = writeInput("stereo.wav", stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Sound out2 = process(in2, {"-D2", "-Pn"});
  ASSERT_EQ(out2.channels, 2);
  EXPECT_NEAR(db(partial(out2.channel(1), 220.0) / partial(stereo.channel(1), 220.0)), 0.0, 2.0);

  // The envelope order follows the f0, which this run does not give: it ends with an error
  // after the output was opened.
  const std::string out = path("failed.wav");
  const test_support::ProgramRun r =
      run({"-S" + in, "-Afft", "+40t", "-transke", "700", "-Z", out});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-F0"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Shape invariance and the voicing analysis separate partials only when the window holds four
// periods of the f0. The run names the window it needs, and with that window the transposed
// fundamental is whole.
TEST_F(TrvTransformation, ShapeInvarianceNamesTheWindowItNeeds) {
  const Sound tone = harmonicSound({150.0}, 0.25, 10, 0.5);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string f0 = path("f0.txt");
  std::ofstream(f0) << "0 150\n1 150\n";
  const double up = 150.0 * std::pow(2.0, 700.0 / 1200.0);

  std::string err;
  process(in, {"-shape", "1", "-trans", "700"}, &err);
  EXPECT_NE(err.find("-M"), std::string::npos) << err;
  process(in, {"-vu_remix", "1,0"}, &err);
  EXPECT_NE(err.find("-M"), std::string::npos) << err;
  process(in, {"-F0", f0, "-shape", "1", "-trans", "700"}, &err);
  ASSERT_NE(err.find("-M1176"), std::string::npos) << err;

  const Sound plain = process(in, {"-trans", "700"}, nullptr, "plain.wav");
  const Sound shaped =
      process(in, {"-F0", f0, "-M1176", "-shape", "1", "-trans", "700"}, &err, "shape.wav");
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  const std::vector<double> x = shaped.channel(0);
  const std::vector<double> y = plain.channel(0);
  for (int h = 1; h <= 3; ++h) {
    SCOPED_TRACE(h);
    EXPECT_NEAR(db(partial(x, h * up) / partial(y, h * up)), 0.0, 1.5);
  }
  EXPECT_NEAR(
      trv_test::cents(trv_test::toneFrequency(x, x.size() / 4, x.size() * 3 / 4, up, kRate), up),
      0.0, 5.0);
}

// A window of fewer than two periods of a low f0 merges its partials: the stretch and the
// transposition add partials halfway between the harmonics (the pitch reads an octave low), and
// with -P1 a transposition leaves the f0 where it was; frames stretched by 1.7 or more (an octave
// up stretches them by two) need three and a half periods, which the text says with the run's own
// stretch. The run says so once and names a window; with that window the added partials are gone
// and nothing is said. Sounds whose lowest partial the window parts say nothing.
TEST_F(TrvTransformation, LowPitchedSoundNamesTheWindowItNeeds) {
  // `partials` harmonics of f0 with amplitudes 0.3 / h at `rate`, 0.6 s.
  const auto tone = [](int rate, double f0, int partials) {
    Sound s;
    s.sampleRate = rate;
    s.samples.resize(static_cast<std::size_t>(0.6 * rate));
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      double v = 0.0;
      for (int h = 1; h <= partials; ++h)
        v += 0.3 / h * std::sin(2.0 * trv_test::kPi * h * f0 * static_cast<double>(i) / rate);
      s.samples[i] = v;
    }
    return s;
  };
  const std::string f0File = path("f0.txt");
  std::ofstream(f0File) << "0 55\n1 55\n";
  struct Case {
    const char* name;
    int rate;
    double f0;
    std::vector<std::string> options;
    double outF0;       // the f0 of the result
    const char* warns;  // empty: no warning
  };
  const std::vector<Case> cases = {
      {"a 55 Hz bass stretched", 44100, 55.0, {"-D2"}, 55.0, "periods of the f0 of"},
      {"120 Hz at 96 kHz, -P1", 96000, 120.0, {"-D1.5", "-P1"}, 120.0, "periods of the f0 of"},
      {"an f0 file of 55 Hz, transposed",
       44100,
       55.0,
       {"-F0", f0File, "-trans", "300"},
       55.0 * std::pow(2.0, 300.0 / 1200.0),
       "periods of the f0 of 55.0 Hz"},
      {"a 110 Hz tone an octave up",
       44100,
       110.0,
       {"-trans", "1200"},
       220.0,
       "three and a half periods of the f0 of 110.0 Hz that the sound reaches from 0.035 s, which "
       "frames stretched by 1.7 or more need (this run stretches them by 2.00"},
      {"a 220 Hz tone stretched", 44100, 220.0, {"-D2", "-P1"}, 220.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in =
        writeInput("low.wav", tone(c.rate, c.f0, 8), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The strongest stray partial against the result's fundamental: halfway between its
    // harmonics, or the input's f0 left where a transposition should have moved it.
    const auto stray = [&](const Sound& out) {
      const std::vector<double> x = out.channel(0);
      const double f = partial(x, c.outF0, c.rate);
      double worst = std::max(db(partial(x, 0.5 * c.outF0, c.rate) / f),
                              db(partial(x, 1.5 * c.outF0, c.rate) / f));
      if (c.outF0 != c.f0) worst = std::max(worst, db(partial(x, c.f0, c.rate) / f));
      return worst;
    };
    std::string err;
    const Sound plain = process(in, c.options, &err);
    const std::size_t at = err.find("WARNING");
    if (*c.warns == '\0') {
      EXPECT_EQ(at, std::string::npos) << err;
      EXPECT_LT(stray(plain), -30.0);
      continue;
    }
    ASSERT_NE(err.find(c.warns), std::string::npos) << err;
    EXPECT_EQ(err.find("WARNING", at + 1), std::string::npos) << "said once: " << err;
    EXPECT_GT(stray(plain), -20.0);  // the fault the warning is about
    const std::size_t m = err.find("use -M", at);
    ASSERT_NE(m, std::string::npos) << err;
    const std::string window = "-M" + std::to_string(std::atoi(err.c_str() + m + 6));
    std::vector<std::string> longer = c.options;
    longer.push_back(window);
    const Sound better = process(in, longer, &err, "longer.wav");
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << window << ": " << err;
    EXPECT_LT(stray(better), -30.0) << window;
  }
}

// The low-pitch warning follows the sound's own f0, not its strongest partial: a low voice whose
// formants lead its spectrum, and the bass of one channel of a stereo sound, are warned about at
// the end of the run, once, with a window of four periods of the f0 (at the sound's rate); in a
// sound of several channels it names the channel whose f0 it is. So is a close chord, whose notes
// beat at the period they share. The sounds are stretched by two, which wants three and a half
// periods of the f0 (down to 151 Hz at 44.1 kHz, 165 Hz at 48 kHz). Pure tones, high notes and a
// gong, whose partials lie far apart, are not, nor the kicks of a drum loop, whose low body dies
// away (a bass held under them is). The sinusoid classification of -transmo needs four periods:
// a tone below them is warned about, a high one is not.
TEST_F(TrvTransformation, LowPitchWarningFollowsEachChannelsOwnF0) {
  // Channel c holds eight harmonics of f0s[c] at `rate`, 0.6 s.
  const auto tones = [](int rate, const std::vector<double>& f0s) {
    Sound s;
    s.sampleRate = rate;
    s.channels = static_cast<int>(f0s.size());
    const std::size_t n = static_cast<std::size_t>(0.6 * rate);
    s.samples.resize(n * f0s.size());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < f0s.size(); ++c) {
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
          v += 0.3 / h * std::sin(2.0 * trv_test::kPi * h * f0s[c] * static_cast<double>(i) / rate);
        s.samples[i * f0s.size() + c] = v;
      }
    }
    return s;
  };
  // One second of partials (frequency, amplitude, decay per second) at 44.1 kHz, peak 0.5.
  struct Partial {
    double f, a, decay;
  };
  const auto partials = [](const std::vector<Partial>& list) {
    Sound s;
    s.sampleRate = 44100;
    s.samples.resize(44100);
    double top = 0.0;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      const double t = static_cast<double>(i) / s.sampleRate;
      double v = 0.0;
      for (std::size_t k = 0; k < list.size(); ++k) {
        v += list[k].a * std::exp(-list[k].decay * t) *
             std::sin(2.0 * trv_test::kPi * list[k].f * t + static_cast<double>(k));
      }
      s.samples[i] = v * std::min(1.0, t / 0.002);
      top = std::max(top, std::fabs(s.samples[i]));
    }
    for (double& v : s.samples) v *= 0.5 / top;
    return s;
  };
  // Pure tones far above the window's reach: the period search thins the sound to a few kHz,
  // and the tone must not fold into a low pitch there, nor the joins of the frames' samples
  // into clicks every few frames.
  const Sound high = partials({{3000.0, 1.0, 0.0}});
  const Sound tone2k = partials({{2000.0, 1.0, 0.0}});
  // A piano's C7: the partials of a stiff string, each decaying faster than the one below.
  std::vector<Partial> piano;
  for (int h = 1; 2093.0 * h * std::sqrt(1.0 + 4e-4 * h * h) < 20000.0; ++h)
    piano.push_back({2093.0 * h * std::sqrt(1.0 + 4e-4 * h * h), 1.0 / h, 1.0 + 0.8 * h});
  // A gong: twenty partials at no common period, from 150 Hz to 3 kHz, whose near coincidences
  // line up over a few periods of 30 to 60 Hz.
  std::vector<Partial> gong;
  std::uint32_t draw = 3;
  const auto uniform = [&draw](double lo, double hi) {
    draw = draw * 1664525u + 1013904223u;
    return lo + (hi - lo) * (draw >> 8) / 16777216.0;
  };
  for (int k = 0; k < 20; ++k) {
    const double f = uniform(150.0, 3000.0);
    const double a = uniform(0.2, 1.0);
    gong.push_back({f, a, uniform(0.5, 3.0)});
  }
  // A close triad (220, 277 and 330 Hz, six harmonics each): its notes beat at the period they
  // share, 55 Hz, and share the bins of the default window.
  std::vector<Partial> triad;
  for (const double f : {220.0, 277.18, 329.63})
    for (int h = 1; h <= 6; ++h) triad.push_back({f * h, 1.0 / h, 0.0});
  trv_test::VowelSpec low;
  low.duration = 0.8;
  low.f0Begin = low.f0End = 80.0;
  Sound voice;
  voice.sampleRate = 44100;
  voice.samples = trv_test::makeVowel(low).samples;
  // A drum loop at 120 BPM, 1.5 s at 44.1 kHz: a kick on every beat, whose body falls to 41.6 Hz
  // and dies away (its amplitude by half in 83 ms), brushes between them and hats on the eighths
  // (noise); with `bass`, a bass of 55 Hz held under them.
  const auto drums = [](bool bass) {
    Sound s;
    s.sampleRate = 44100;
    s.samples.assign(static_cast<std::size_t>(1.5 * s.sampleRate), 0.0);
    std::uint32_t draw = 7;
    const auto noise = [&draw] {
      draw = draw * 1664525u + 1013904223u;
      return (draw >> 8) / 8388608.0 - 1.0;
    };
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      const double t = static_cast<double>(i) / s.sampleRate;
      const double beat = std::fmod(t, 0.5), eighth = std::fmod(t, 0.25);
      const double phase = 41.6 * (beat + 1.5 * 0.01 * (1.0 - std::exp(-beat / 0.01)));
      double v = 0.6 * std::exp(-beat / 0.12) * std::sin(2.0 * trv_test::kPi * phase);
      v += 0.2 * std::exp(-std::fabs(beat - 0.25) / 0.05) * noise() * (beat >= 0.25);
      v += 0.06 * std::exp(-eighth / 0.01) * noise();
      if (bass) {
        for (int h = 1; h <= 6; ++h) v += 0.15 / h * std::sin(2.0 * trv_test::kPi * h * 55.0 * t);
      }
      s.samples[i] = v;
    }
    return s;
  };
  struct Case {
    const char* name;
    Sound sound;
    double f0;    // the f0 the warning is about (0: no warning)
    int channel;  // the channel it names (0: a sound of one channel, none named)
    std::vector<std::string> options = {"-D2"};
  };
  const std::vector<std::string> classified = {"-transmo", "2", "-trans", "300"};
  const std::vector<Case> cases = {
      {"an 80 Hz voice", voice, 80.0, 0},
      {"a bass of 50 Hz in one channel of two", tones(44100, {220.0, 50.0}), 50.0, 2},
      {"a bass of 55 Hz in the first of three", tones(44100, {55.0, 220.0, 330.0}), 55.0, 1},
      {"a 55 Hz bass at 48 kHz", tones(48000, {55.0}), 55.0, 0},
      {"a 55 Hz bass at 96 kHz", tones(96000, {55.0}), 55.0, 0},
      {"150 Hz at 48 kHz, 3.2 periods", tones(48000, {150.0}), 150.0, 0},
      {"two channels above the window's reach", tones(44100, {220.0, 160.0}), 0.0, 0},
      {"a 3 kHz tone", high, 0.0, 0},
      {"a 2 kHz tone", tone2k, 0.0, 0},
      {"a piano's C7", partials(piano), 0.0, 0},
      {"a gong", partials(gong), 0.0, 0},
      {"a close triad", partials(triad), 55.0, 0},
      {"a drum loop, -D3 -P1", drums(false), 0.0, 0, {"-D3", "-P1"}},
      {"a bass under a drum loop, -D3 -P1", drums(true), 55.0, 0, {"-D3", "-P1"}},
      {"a 120 Hz tone at 48 kHz, -transmo 2", tones(48000, {120.0}), 120.0, 0, classified},
      {"a 560 Hz sine, -transmo 2", partials({{560.0, 1.0, 0.0}}), 0.0, 0, classified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = writeInput("low.wav", c.sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::string err;
    process(in, c.options, &err);
    const std::size_t at = err.find("WARNING");
    if (c.f0 == 0.0) {
      EXPECT_EQ(at, std::string::npos) << err;
      continue;
    }
    ASSERT_NE(err.find("periods of the f0 of"), std::string::npos) << err;
    EXPECT_EQ(err.find("WARNING", at + 1), std::string::npos) << "said once: " << err;
    if (c.channel > 0) {
      EXPECT_NE(err.find("Hz that channel " + std::to_string(c.channel) + " reaches"),
                std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err.find("channel"), std::string::npos) << err;
    }
    const std::size_t m = err.find("use -M", at);
    ASSERT_NE(m, std::string::npos) << err;
    const double named = std::atof(err.c_str() + m + 6);
    const double fourPeriods = 4.0 * c.sound.sampleRate / c.f0;
    EXPECT_NEAR(named, fourPeriods, 0.03 * fourPeriods) << err;
  }
}

// Inter-channel phase synchronisation pairs only peaks of one frequency: channels of different
// voices keep their own partials, a panned voice keeps its channels together.
TEST_F(TrvTransformation, InterChannelSyncKeepsEachChannelsPartials) {
  const Sound two = harmonicSound({150.0, 220.0}, 0.2, 6, 0.5);
  const std::string in = writeInput("two.wav", two, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Sound plain = process(in, {"-D2"}, nullptr, "plain.wav");
  const Sound synced = process(in, {"-icps", "-D2"}, nullptr, "synced.wav");
  ASSERT_EQ(synced.channels, 2);
  const double f0[2] = {150.0, 220.0};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const std::vector<double> x = synced.channel(c);
    const std::vector<double> y = plain.channel(c);
    for (int h = 1; h <= 4; ++h) {
      EXPECT_NEAR(db(partial(x, h * f0[c]) / partial(y, h * f0[c])), 0.0, 1.0) << "h" << h;
    }
    // Nothing between the two voices' fundamentals.
    EXPECT_LT(db(partial(x, 185.0) / partial(x, f0[c])), -30.0);
  }

  Sound panned = harmonicSound({220.0, 220.0}, 0.2, 6, 0.5);
  for (std::size_t i = 1; i < panned.samples.size(); i += 2) panned.samples[i] *= 0.5;
  const std::string in2 = writeInput("panned.wav", panned, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const Sound out2 = process(in2, {"-icps", "-D2"}, nullptr, "panned_out.wav");
  EXPECT_GT(trv_test::correlation(out2.channel(0), out2.channel(1)), 0.999);
}

// A normalised spectrum (-ns) is resynthesised at the level of the sound.
TEST_F(TrvTransformation, NormalisedSpectrumKeepsTheLevel) {
  const Sound tone = harmonicSound({440.0}, 0.3, 1, 0.5);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const double level = trv_test::rms(tone.samples, 0, tone.samples.size());
  for (const auto& options :
       std::vector<std::vector<std::string>>{{"-ns"}, {"-ns", "-D2"}, {"-ns", "-trans", "700"}}) {
    SCOPED_TRACE(options.size());
    const Sound out = process(in, options);
    const std::vector<double> x = out.channel(0);
    EXPECT_NEAR(db(trv_test::rms(x, x.size() / 4, x.size() * 3 / 4) / level), 0.0, 0.5);
  }
}

// The reassigned spectrogram has no phases: asked for a resynthesis, trv says so and
// resynthesises the plain analysis; its data output gives each bin's own frequency.
TEST_F(TrvTransformation, ReassignedSpectrogramIsNotResynthesised) {
  const Sound tone = harmonicSound({150.0}, 0.25, 10, 0.5);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::string err;
  const Sound out = process(in, {"-Areasfft"}, &err);
  EXPECT_NE(err.find("-Afft"), std::string::npos) << err;
  const std::vector<double> x = out.channel(0);
  const std::vector<double> y = tone.channel(0);
  EXPECT_NEAR(db(partial(x, 150.0) / partial(y, 150.0)), 0.0, 0.5);
  EXPECT_LT(db(partial(x, kRate / 128.0) / partial(y, 150.0)), -40.0);

  const test_support::ProgramRun r =
      run({"-S" + in, "-Areasfft", "-Oa:amp,freq", path("reassigned.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  // In the frames away from the ends the loudest bin is the one of the 150 Hz partial, at its
  // bin's frequency.
  std::ifstream file(path("reassigned.txt"));
  std::string line;
  std::vector<double> loudestFrequency;
  double loudest = -1.0;
  auto endFrame = [&](double frequency) {
    if (loudest > 0.0) loudestFrequency.push_back(frequency);
    loudest = -1.0;
  };
  double frequency = 0.0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    double a = 0.0, f = 0.0;
    if (!(fields >> a >> f)) {
      endFrame(frequency);
      continue;
    }
    if (a > loudest) {
      loudest = a;
      frequency = f;
    }
  }
  endFrame(frequency);
  ASSERT_GT(loudestFrequency.size(), 50u);
  for (std::size_t i = 10; i + 10 < loudestFrequency.size(); ++i) {
    EXPECT_NEAR(loudestFrequency[i], 150.0, kRate / 1024.0) << "frame " << i;
  }
}

// Without the f0 of the sound the glottal source is neither analysed nor exchanged: the run says
// so, and the sound passes unchanged.
TEST_F(TrvTransformation, GlottalSourceOptionsWithoutF0SayWhy) {
  const Sound tone = harmonicSound({125.0}, 0.1, 20, 0.3);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  for (const auto& options :
       std::vector<std::vector<std::string>>{{"-Afft", "40t", "-envrd", "-1", "-envrdnew", "2.5"},
                                             {"-Afft", "40t", "-envrdnew", "2.5"}}) {
    SCOPED_TRACE(options[3]);
    std::string err;
    const Sound out = process(in, options, &err);
    EXPECT_NE(err.find("-F0"), std::string::npos) << err;
    ASSERT_EQ(out.samples.size(), tone.samples.size());
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
      ASSERT_NEAR(out.samples[i], static_cast<float>(tone.samples[i]), 1e-6) << i;
    }
  }
}

// Voice shifts so large that the envelope's transposition factor would overflow (once run to
// the end with a finite output, the warp map then holding no number) move the envelope beyond
// any transposition: refused before any work, naming the option, no output written.
TEST_F(TrvTransformation, OverflowingVoiceShiftsAreRefused) {
  const Sound tone = harmonicSound({125.0}, 0.1, 20, 0.3);
  const std::string in = writeInput("tone.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const auto& options : std::vector<std::vector<std::string>>{
           {"-male", "4294967297"}, {"-female", "4294967297"}, {"-Areasfft", "-male", "1e10"}}) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-Z", path("refused.wav")});
    const test_support::ProgramRun r = run(args);
    EXPECT_EQ(r.status, 214) << r.err;
    const std::string option = options[options.size() - 2];
    EXPECT_NE(r.err.find("the option " + option + " "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("beyond the range of a transposition"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("refused.wav")));
  }
}

// A stretched or transposed tone that stops at the end of the sound keeps its level to its last
// sample: the last 50 ms, in steps of whole periods of about 10 ms, stay within 1 dB of the rest,
// for tones from 110 Hz to 3 kHz (a 110 Hz voice with the window of four of its periods, as a
// low voice wants), and the length is the stretch times the input's. Nor does it click where it is
// cut: in the last 2 ms the peak stays within 1.15 times, and the largest step from one sample to
// the next within 2.5 times, those of the rest; so do the first 2 ms of a frequency shift, after
// the first sample (the cut the input starts with). Without a transformation the output is the
// input, also with a step that the sound's length holds a whole number of times.
// Each channel of one file is one tone, so that a run covers a row of tones.
// A click in the last milliseconds (a 1 ms burst at 4 kHz over a 220 Hz tone, 0.5, 1, 3 and
// 10 ms before the end, and 3 and 20 ms with the window of 4096 samples) comes out as a click in
// the middle of the sound does: its energy above the tone at least 0.3 times and at most twice
// what the middle one keeps (or what it had, if more), and its peak above the tone (in the third
// difference, where the tone is 90 dB down) at most 1.1 times the input's. A 1 kHz tone that
// fades to 0 over its last 5 ms keeps its fade. The start follows the time map under a stretch
// with -P1 and -P2: a 220 Hz tone that fades in over 50 ms passes -40 dB within 2 ms of where
// the map puts it, and a string plucked 20 ms in (its first period a burst of noise) passes a
// tenth of its peak within 3 ms of the map; the pluck, at 0.6, stays within full scale under
// every stretch, with and without -P1, where the drifting phases of its partials would lift its
// peaks up to twice as high.
TEST_F(TrvTransformation, StretchedAndTransposedTonesKeepTheirLevelToTheEnd) {
  // A click this many seconds before the end: the middle of the sound, the reference.
  constexpr double kMiddle = 0.2;
  struct Tone {
    double f0;
    int partials;
    // Seconds from the click's centre to the end of the sound, 0 for none.
    double click = 0.0;
    // Seconds of a linear fade to 0 at the last sample, 0 for none.
    double fade = 0.0;
    // Seconds of a raised-cosine fade-in from the first sample, 0 for none.
    double fadeIn = 0.0;
    // Seconds of silence before a string of f0 plucked at 0.6, 0 for none; with partials, a
    // plucked note of that many harmonics instead, rising over 0.4 ms and dying away over 0.15 s.
    double pluck = 0.0;
    // The amplitude of a held 110 Hz tone under the string, from the start (0 for none), and the
    // seconds after which the string is plucked again (a flam; 0 for none).
    double held = 0.0;
    double flam = 0.0;
    // A steady body of another shape instead of the tone: 40 partials of f0 detuned by up to
    // 6 Hz so that their phases meet three quarters into the sound (stretched, the running phases
    // meet at that output time, where the input read through the time map is far from meeting),
    // or an alias-free square.
    bool aligned = false;
    bool square = false;
  };
  // The string: its first period uniform noise (a fixed sequence), every later sample the mean
  // of two neighbours a period before, a little damped.
  const auto plucked = [](double f0, std::size_t n, std::size_t at) {
    const auto period = static_cast<std::size_t>(std::lround(kRate / f0));
    std::vector<double> x(n, 0.0);
    std::uint32_t seed = 12345u;
    for (std::size_t i = at; i < n; ++i) {
      if (i < at + period) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = (seed >> 8) / 8388608.0 - 1.0;
      } else {
        x[i] = 0.498 * (x[i - period] + x[i - period + 1]);
      }
    }
    double top = 0.0;
    for (const double v : x) top = std::max(top, std::fabs(v));
    for (double& v : x) v *= 0.6 / top;
    return x;
  };
  // The first sample of x from which its envelope at f (over a period) reaches `share` of
  // `level`.
  const auto reaches = [](const std::vector<double>& x, double f, double level, double share) {
    const auto period = static_cast<std::size_t>(std::lround(kRate / f));
    for (std::size_t i = period / 2; i + period / 2 < x.size(); ++i) {
      double re = 0.0;
      double im = 0.0;
      trv_test::demodulate(x, i - period / 2, period, f, kRate, re, im);
      if (std::hypot(re, im) >= share * level) return i;
    }
    return x.size();
  };
  // The first sample of x at `share` of its peak or more.
  const auto firstAbove = [](const std::vector<double>& x, double share) {
    double top = 0.0;
    for (const double v : x) top = std::max(top, std::fabs(v));
    std::size_t i = 0;
    while (i < x.size() && std::fabs(x[i]) < share * top) ++i;
    return i;
  };
  const int clickLength = kRate / 1000;
  std::vector<double> click(static_cast<std::size_t>(clickLength));
  for (int i = 0; i < clickLength; ++i) {
    click[i] = 0.4 * std::sin(trv_test::kPi * (i + 0.5) / clickLength) *
               std::sin(trv_test::kPi * (i + 0.5) / clickLength) *
               std::sin(2.0 * trv_test::kPi * 4000.0 * i / kRate);
  }
  // Third difference: the 220 Hz tone falls by 90 dB, the click by 15 dB.
  const auto clickEnergy = [](const std::vector<double>& x) {
    double e = 0.0;
    for (std::size_t i = 3; i < x.size(); ++i) {
      const double d = x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3];
      e += d * d;
    }
    return e;
  };
  // The largest third difference of x from `begin` on.
  const auto clickPeak = [](const std::vector<double>& x, std::size_t begin) {
    double p = 0.0;
    for (std::size_t i = std::max<std::size_t>(begin, 3); i < x.size(); ++i) {
      p = std::max(p, std::fabs(x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3]));
    }
    return p;
  };
  std::vector<double> lone(click);
  lone.insert(lone.begin(), 3, 0.0);
  lone.insert(lone.end(), 3, 0.0);
  const double clickInput = clickEnergy(lone);
  const double clickInputPeak = clickPeak(lone, 0);
  // The peak and the largest sample step of x[begin, end).
  const auto peakAndStep = [](const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double p = 0.0;
    double d = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
      p = std::max(p, std::fabs(x[i]));
      if (i > begin) d = std::max(d, std::fabs(x[i] - x[i - 1]));
    }
    return std::make_pair(p, d);
  };
  const auto tones = [&](const std::vector<Tone>& list) {
    Sound s;
    s.channels = static_cast<int>(list.size());
    const std::int64_t n = static_cast<std::int64_t>(0.4 * kRate);
    s.samples.resize(static_cast<std::size_t>(n) * list.size());
    for (std::size_t c = 0; c < list.size(); ++c) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) {
        for (int h = 1; h <= list[c].partials; ++h) {
          x[i] += std::sin(2.0 * trv_test::kPi * h * list[c].f0 * i / kRate + 0.9 * h * h) / h;
        }
      }
      double top = 0.0;
      for (const double v : x) top = std::max(top, std::fabs(v));
      for (std::int64_t i = 0; i < n; ++i) x[i] *= 0.5 / top;
      if (list[c].click > 0.0 || list[c].fade > 0.0) {
        // The tone fades in over 20 ms, so that the only click is the one added.
        const std::int64_t fade = kRate / 50;
        for (std::int64_t i = 0; i < fade; ++i)
          x[i] *= 0.5 - 0.5 * std::cos(trv_test::kPi * i / fade);
      }
      if (list[c].click > 0.0) {
        const std::int64_t at = n - std::lround(list[c].click * kRate) - clickLength / 2;
        for (int i = 0; i < clickLength; ++i) x[at + i] += click[i];
      }
      const std::int64_t faded = std::lround(list[c].fade * kRate);
      for (std::int64_t i = 0; i < faded; ++i) x[n - 1 - i] *= static_cast<double>(i) / faded;
      const std::int64_t rising = std::lround(list[c].fadeIn * kRate);
      for (std::int64_t i = 0; i < rising; ++i)
        x[i] *= 0.5 - 0.5 * std::cos(trv_test::kPi * i / rising);
      if (list[c].pluck > 0.0) {
        const auto pluckAt = [&](double at) {
          const auto from = static_cast<std::size_t>(std::lround(at * kRate));
          if (list[c].partials == 0) return plucked(list[c].f0, x.size(), from);
          std::vector<double> p(x.size(), 0.0);
          for (std::size_t i = from; i < p.size(); ++i) {
            const double t = static_cast<double>(i - from) / kRate;
            double v = 0.0;
            for (int h = 1; h <= list[c].partials; ++h) {
              v += std::sin(2.0 * trv_test::kPi * h * list[c].f0 * t) / h;
            }
            p[i] = 0.5 * v * std::min(1.0, t / 0.0004) * std::exp(-t / 0.15);
          }
          return p;
        };
        x = pluckAt(list[c].pluck);
        if (list[c].flam > 0.0) {
          const std::vector<double> again = pluckAt(list[c].pluck + list[c].flam);
          for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.6 * (x[i] + again[i]);
        }
        for (std::int64_t i = 0; i < n; ++i) {
          x[i] += list[c].held * std::sin(2.0 * trv_test::kPi * 110.0 * i / kRate);
        }
      }
      if (list[c].aligned || list[c].square) {
        const double meet = 0.75 * static_cast<double>(n) / kRate;
        for (std::int64_t i = 0; i < n; ++i) {
          double v = 0.0;
          const double t = static_cast<double>(i) / kRate;
          if (list[c].aligned) {
            for (int h = 1; h <= 40; ++h) {
              const double f = h * list[c].f0 + 6.0 * std::sin(2.4 * h);
              v += 0.02 * std::cos(2.0 * trv_test::kPi * f * (t - meet));
            }
          } else {
            for (int h = 1; h * list[c].f0 < 0.5 * kRate; h += 2) {
              v += std::sin(2.0 * trv_test::kPi * h * list[c].f0 * t) / h;
            }
          }
          x[i] = v;
        }
        double top = 0.0;
        for (const double v : x) top = std::max(top, std::fabs(v));
        for (double& v : x) v *= 0.6 / top;
      }
      for (std::int64_t i = 0; i < n; ++i) s.samples[i * list.size() + c] = x[i];
    }
    return s;
  };
  struct Group {
    std::vector<Tone> tones;
    std::vector<std::string> window;
    double windowSeconds;
    bool starts = false;  // the starts, under the stretches alone
    bool levels = false;  // the level of a steady body, under the stretches alone
  };
  const Group groups[] = {
      {{{110.0, 1}, {220.0, 6}, {440.0, 1}, {1000.0, 1}, {3000.0, 1}}, {}, 1024.0 / kRate},
      {{{110.0, 6}}, {"-M2048"}, 2048.0 / kRate},
      {{{220.0, 1, kMiddle},
        {220.0, 1, 0.0005},
        {220.0, 1, 0.001},
        {220.0, 1, 0.003},
        {220.0, 1, 0.010},
        {1000.0, 1, 0.0, 0.005}},
       {},
       1024.0 / kRate},
      {{{220.0, 1, kMiddle}, {220.0, 1, 0.003}, {220.0, 1, 0.020}}, {"-M4096"}, 4096.0 / kRate},
      {{{220.0, 1, 0.0, 0.0, 0.05},
        {110.0, 0, 0.0, 0.0, 0.0, 0.02},
        {660.0, 1, 0.0, 0.0, 0.0, 0.02, 0.16},
        {660.0, 1, 0.0, 0.0, 0.0, 0.02, 0.16, 0.005}},
       {},
       1024.0 / kRate,
       true},
      {{{110.0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, true},
        {147.0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, false, true}},
       {},
       1024.0 / kRate,
       false,
       true}};
  struct Transformation {
    std::vector<std::string> options;
    double stretch, cents;
    // The clicks are checked: not under a stretch or transposition barely away from 1, where a
    // click near the end of a long window keeps less than the middle one, nor past the end of a
    // selection, which cuts them off.
    bool keepsClicks = true;
    // Hz added to every frequency (a frequency shift).
    double shift = 0.0;
    // Also with the longer windows (the transposition in the spectral domain is the costliest).
    bool longWindows = true;
    // No transformation: the output is the input.
    bool identity = false;
    // The output ends where the input does (not at the end of a selection).
    bool wholeSound = true;
    // Only the starts are checked (the ends repeat those of -P1 -D1.5).
    bool startsOnly = false;
    // Only the levels of the steady bodies are checked.
    bool levelsOnly = false;
  };
  // A stretch barely away from 1 and a transposition of a few cents already take the frames past
  // the end from the last full one; so do the plain phase vocoder's, a transposition in the
  // spectral domain and the end of a selection.
  const Transformation transformations[] = {
      {{}, 1.0, 0.0, true, 0.0, true, true},
      // A step of about a quarter window that the sound's length holds a whole number of times
      // (70), so that the last frame's centre falls on the last sample.
      {{"-I252"}, 1.0, 0.0, true, 0.0, false, true},
      {{"-D0.5"}, 0.5, 0.0},
      {{"-D1.01"}, 1.01, 0.0, false},
      {{"-D1.5"}, 1.5, 0.0},
      {{"-D2"}, 2.0, 0.0},
      {{"-D3"}, 3.0, 0.0},
      {{"-trans", "10"}, 1.0, 10.0, false},
      {{"-trans", "700"}, 1.0, 700.0},
      {{"-trans", "-700"}, 1.0, -700.0},
      {{"-transke", "-1200"}, 1.0, -1200.0},
      {{"-trans", "700", "-transmo", "2"}, 1.0, 700.0, true, 0.0, false},
      {{"-Ffshift", "100"}, 1.0, 0.0, true, 100.0},
      {{"-P1", "-D1.5"}, 1.5, 0.0},
      {{"-P1", "-D3"}, 3.0, 0.0, true, 0.0, true, false, true, true},
      {{"-P2", "-D3"}, 3.0, 0.0, true, 0.0, true, false, true, true},
      {{"-P1", "-D4"}, 4.0, 0.0, true, 0.0, true, false, true, true},
      {{"-P1", "-D8"}, 8.0, 0.0, true, 0.0, true, false, true, true},
      {{"-D4"}, 4.0, 0.0, true, 0.0, true, false, true, false, true},
      // Steps that the sound's length holds a whole number of times, stretched: the last frame's
      // window is centred on the end of the sound.
      {{"-I252", "-D2"}, 2.0, 0.0, true, 0.0, false},
      {{"-I252", "-D3"}, 3.0, 0.0, true, 0.0, false},
      {{"-E0.35", "-D1.5"}, 1.5 * 0.35 / 0.4, 0.0, false, 0.0, true, false, false}};
  for (const Group& g : groups) {
    const Sound in = tones(g.tones);
    const std::string path = writeInput("tones.wav", in, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const Transformation& t : transformations) {
      if (!t.longWindows && !g.window.empty()) continue;
      if (t.startsOnly && !g.starts) continue;
      if (t.levelsOnly && !g.levels) continue;
      if (g.levels && !(t.cents == 0.0 && t.shift == 0.0 && t.wholeSound && !t.identity &&
                        t.keepsClicks && t.longWindows)) {
        continue;
      }
      if (g.starts &&
          !(t.cents == 0.0 && t.shift == 0.0 && t.wholeSound && !t.identity && t.keepsClicks)) {
        continue;
      }
      std::vector<std::string> options = g.window;
      options.insert(options.end(), t.options.begin(), t.options.end());
      std::string name = options.empty() ? "identity" : "";
      for (const std::string& o : options) name += (name.empty() ? "" : " ") + o;
      SCOPED_TRACE(name + " " + std::to_string(g.tones.size()) + " tones");
      const Sound out = process(path, options);
      ASSERT_EQ(out.channels, in.channels);
      ASSERT_NEAR(static_cast<double>(out.frames()), t.stretch * in.frames(), 1.0);
      if (t.identity) {
        for (std::size_t i = 0; i < out.samples.size(); ++i) {
          ASSERT_NEAR(out.samples[i], in.samples[i], 1e-6) << i;
        }
        continue;
      }
      const bool preserves =
          std::find_if(t.options.begin(), t.options.end(), [](const std::string& o) {
            return o == "-P1" || o == "-P2";
          }) != t.options.end();
      for (int c = 0; c < out.channels; ++c) {
        const std::vector<double> y = out.channel(c);
        const Tone& tone = g.tones[c];
        if (tone.fadeIn > 0.0) {
          if (!preserves) continue;
          // The fade 0.5 - 0.5 cos(pi t / T) passes a hundredth at T acos(0.98) / pi.
          const double map = t.stretch * tone.fadeIn * std::acos(0.98) / trv_test::kPi;
          const double body = partial(y, tone.f0);
          EXPECT_NEAR(static_cast<double>(reaches(y, tone.f0, body, 0.01)) / kRate, map, 0.002)
              << "a fade-in of " << tone.fadeIn << " s";
          continue;
        }
        if (tone.aligned || tone.square) {
          // The body is steady: over every 50 ms of the output, away from its ends, its level
          // within 1 dB of the input's as a whole.
          const std::vector<double> x = in.channel(c);
          const double level = trv_test::rms(x, x.size() / 8, x.size() - x.size() / 8);
          const auto half = static_cast<std::size_t>(0.025 * kRate);
          for (std::size_t m = y.size() / 8 + half; m + half + y.size() / 8 <= y.size();
               m += half) {
            EXPECT_NEAR(db(trv_test::rms(y, m - half, m + half) / level), 0.0, 1.0)
                << (tone.aligned ? "partials that meet in phase" : "a square") << ", 50 ms at "
                << static_cast<double>(m) / kRate << " s";
          }
          continue;
        }
        if (tone.pluck > 0.0) {
          EXPECT_LE(peakAndStep(y, 0, y.size()).first, 1.0) << "a plucked string at 0.6";
          if (!preserves) continue;
          // Over a held tone, the string's onset is read in the third difference, where the
          // 110 Hz tone is 108 dB down, from 10 ms before the time map puts the pluck (the start
          // of the tone itself is no onset).
          const auto onset = [&](const std::vector<double>& v, double stretch) {
            if (tone.held == 0.0) return firstAbove(v, 0.1);
            const auto from = static_cast<std::size_t>((stretch * tone.pluck - 0.01) * kRate);
            std::vector<double> d(v.size(), 0.0);
            for (std::size_t i = std::max<std::size_t>(from, 3); i < v.size(); ++i) {
              d[i] = v[i] - 3.0 * v[i - 1] + 3.0 * v[i - 2] - v[i - 3];
            }
            return firstAbove(d, 0.1);
          };
          const std::vector<double> x = in.channel(c);
          EXPECT_NEAR(static_cast<double>(onset(y, t.stretch)) / kRate,
                      t.stretch * onset(x, 1.0) / kRate, 0.003)
              << "a string plucked " << tone.pluck << " s in"
              << (tone.held > 0.0 ? " over a held tone" : "")
              << (tone.flam > 0.0 ? ", and again 5 ms later" : "");
          continue;
        }
        if (tone.click > 0.0) {
          if (tone.click == kMiddle || !t.keepsClicks) continue;
          const double middle = clickEnergy(out.channel(0));
          const double end = clickEnergy(y);
          EXPECT_GT(end, 0.3 * middle) << "a click " << tone.click << " s before the end";
          EXPECT_LT(end, 2.0 * std::max(middle, clickInput))
              << "a click " << tone.click << " s before the end";
          // A click within a quarter window of the end, which the frames past the end decode
          // (farther ones take the phase vocoder's course, as in the middle); under a stretch,
          // which keeps its frequencies.
          if (t.cents == 0.0 && tone.click < 0.25 * g.windowSeconds) {
            EXPECT_LT(clickPeak(y, y.size() / 2),
                      1.1 * std::max(clickInputPeak, clickPeak(out.channel(0), 0)))
                << "a click " << tone.click << " s before the end";
          }
          continue;
        }
        if (tone.fade > 0.0) {
          // A short fade keeps it: the last half millisecond peaks within a quarter of the body
          // (a tenth in the input; 0.4 when the sound is shortened, whose last full frames reach
          // the end too; a cut there would keep 1).
          if (!t.wholeSound) continue;
          const double body = peakAndStep(y, y.size() / 4, y.size() / 2).first;
          EXPECT_LT(peakAndStep(y, y.size() - kRate / 2000, y.size()).first,
                    (t.stretch < 1.0 ? 0.4 : 0.25) * body)
              << "a fade of " << tone.fade << " s at " << tone.f0 << " Hz";
          continue;
        }
        const double period = kRate / (tone.f0 * std::exp2(t.cents / 1200.0) + t.shift);
        const double periods = std::max(1.0, std::round(0.01 * kRate / period));
        const auto step = static_cast<std::size_t>(std::lround(periods * period));
        const double body = trv_test::rms(y, y.size() / 10, y.size() - 6 * step);
        for (std::size_t k = 0; k < 5; ++k) {
          const std::size_t end = y.size() - k * step;
          EXPECT_NEAR(db(trv_test::rms(y, end - step, end) / body), 0.0, 1.0)
              << tone.f0 << " Hz, the " << k + 1 << "th last " << step << " samples";
        }
        const auto whole = peakAndStep(y, y.size() / 10, y.size() - 6 * step);
        const auto last = peakAndStep(y, y.size() - kRate / 500, y.size());
        EXPECT_LT(last.first, 1.15 * whole.first) << tone.f0 << " Hz, the peak of the last 2 ms";
        EXPECT_LT(last.second, 2.5 * whole.second) << tone.f0 << " Hz, the step of the last 2 ms";
        // The frequency shift goes on across the cut at the start of the sound as at its end.
        if (t.shift != 0.0) {
          const auto first = peakAndStep(y, 0, kRate / 500);
          EXPECT_LT(first.first, 1.15 * whole.first)
              << tone.f0 << " Hz, the peak of the first 2 ms";
          EXPECT_LT(first.second, 2.5 * whole.second)
              << tone.f0 << " Hz, the step of the first 2 ms after the first sample";
        }
      }
    }
  }
}

// A sine cut mid-cycle at its first sample, stretched, steps nowhere in its first 60 ms by more
// than its body does: the frames whose window began before the sound hold the cut, and the grains
// placed past the output's first sample held it again a whole FFT later (the plain stretch -D8
// at 96 kHz stepped at sample 1024 by 20 times the body's largest step); under -P1 and -P2 the
// attack's grain put the sound's first samples before the output's first one, which began on a
// step (6 times the body's under -P2 -D1.5 at 96 kHz).
TEST_F(TrvTransformation, ASineCutMidCycleStretchedStepsNoMoreAtItsStartThanInItsBody) {
  struct Row {
    int rate;
    std::vector<std::string> options;
  };
  const Row rows[] = {{96000, {"-D3"}},          {96000, {"-D8"}},        {44100, {"-D4"}},
                      {44100, {"-D8"}},          {96000, {"-P1", "-D4"}}, {96000, {"-P1", "-D8"}},
                      {96000, {"-P2", "-D1.5"}}, {44100, {"-P1", "-D6"}}};
  const auto largestStep = [](const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double d = 0.0;
    for (std::size_t i = begin + 1; i < end; ++i) d = std::max(d, std::fabs(x[i] - x[i - 1]));
    return d;
  };
  for (const int rate : {44100, 96000}) {
    Sound in;
    in.channels = 1;
    in.sampleRate = rate;
    in.samples.resize(static_cast<std::size_t>(rate / 4));
    for (std::size_t i = 0; i < in.samples.size(); ++i) {
      in.samples[i] = 0.4 * std::sin(2.0 * trv_test::kPi * 611.0 * i / rate + 0.93);
    }
    const std::string wav = writeInput("cut.wav", in, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const Row& row : rows) {
      if (row.rate != rate) continue;
      std::string name = std::to_string(rate) + " Hz";
      for (const std::string& o : row.options) name += " " + o;
      SCOPED_TRACE(name);
      const std::vector<double> y = process(wav, row.options).channel(0);
      ASSERT_GT(y.size(), in.samples.size());
      const double body = largestStep(y, y.size() / 4, 3 * y.size() / 4);
      EXPECT_LT(largestStep(y, 0, static_cast<std::size_t>(0.06 * rate)), 1.25 * body);
    }
  }
}

// A mono sound of `seconds` at `rate` and amplitude `amp`: a sine at f0, or with `chord` the mean
// of sines at f0 times 1, 1.26 and 1.5.
Sound toneAt(int rate, double seconds, double f0, double amp, bool chord) {
  Sound s;
  s.channels = 1;
  s.sampleRate = rate;
  const auto n = static_cast<std::int64_t>(std::llround(seconds * rate));
  s.samples.resize(static_cast<std::size_t>(n));
  const double ratios[] = {1.0, 1.26, 1.5};
  for (std::int64_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (int k = 0; k < (chord ? 3 : 1); ++k) {
      v += std::sin(2.0 * trv_test::kPi * f0 * ratios[k] * i / rate + 0.7 * k);
    }
    s.samples[static_cast<std::size_t>(i)] = amp * v / (chord ? 3.0 : 1.0);
  }
  return s;
}

// Every sample of `samples` in [-1, 1] and finite.
template <class T>
bool withinFullScale(const std::vector<T>& samples) {
  return std::all_of(samples.begin(), samples.end(),
                     [](T v) { return std::isfinite(v) && std::fabs(v) <= 1.0; });
}

// The output samples of the engine trvinit builds from `words`, fed `input` (mono) from memory.
std::vector<float> throughMemory(const std::vector<std::string>& words,
                                 const std::vector<double>& input) {
  const std::vector<const char*> argv = engine_host::argvOf(words);
  trv_2_99_115::P_handle* h = nullptr;
  if (trv_2_99_115::trvinit(static_cast<int>(argv.size()), argv.data(), &h, 1024, 0, nullptr)) {
    ADD_FAILURE() << engine_host::errorText();
    return {};
  }
  const std::vector<float> in(input.begin(), input.end());
  std::vector<float> out;
  for (std::size_t done = 0; done < in.size(); done += 512) {
    const int n = static_cast<int>(std::min<std::size_t>(512, in.size() - done));
    EXPECT_GE((trv_2_99_115::process<const float, const float>(h, in.data() + done, n, nullptr, 0)),
              0);
    engine_host::takeOutput(h, out);
  }
  EXPECT_GE(trv_2_99_115::processToEOF(h, 0), 0);
  engine_host::takeOutput(h, out);
  trv_2_99_115::shutdown(h);
  return out;
}

// A hold of -Anewfreeze adds its duration to the sound to the sample, at 8, 44.1 and 96 kHz,
// with a file input and from memory alike (the memory input's end gives one frame more), and
// both give the same samples.
TEST_F(TrvTransformation, NewFreezeHoldsAddTheirDurationsFromAFileAndFromMemory) {
  for (const int rate : {8000, 44100, 96000}) {
    SCOPED_TRACE(rate);
    const Sound tone = toneAt(rate, 0.3, 220.0, 0.25, false);
    const std::string in = writeInput("hold.wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Sound out = process(in, {"-Anewfreeze", "0.1,0.5,0.05"});
    EXPECT_EQ(out.frames(), std::llround(0.8 * rate));
    const std::vector<float> memory =
        throughMemory({"trv", "-Imem", "-numC", "1", "-R" + std::to_string(rate), "-Anewfreeze",
                       "0.1,0.5,0.05", "-Z", "-nmt", "-quiet", "--"},
                      tone.samples);
    ASSERT_EQ(static_cast<std::int64_t>(memory.size()), out.frames());
    for (std::size_t i = 0; i < memory.size(); ++i) {
      ASSERT_EQ(memory[i], static_cast<float>(out.samples[i])) << i;
    }
  }
}

// Windows that overlap only weakly (a synthesis step near the window's length, from a strong
// transposition by resampling or a strong stretch of a short analysis step) give a bounded
// sound, tones and chords, at 44.1 and 48 kHz, at steps from 0.55 to seven eighths of the window
// (the longest taken): no sample beyond full scale, and a tone neither bursts at its start nor
// ripples: its envelope within 0.1 dB peak to peak (0.5 %) and no sideband at the grain rate
// within 60 dB of it. Noise keeps its level there too: each of five 40 ms bursts of noise in
// silence, stretched by -I256 -D3 (a step of three quarters of the window), holds the input's
// level within 1 dB over the middle 50 ms of it. The library's float output saturates at full
// scale, whatever the engine computes.
TEST_F(TrvTransformation, WeaklyOverlappingWindowsGiveABoundedSound) {
  constexpr double kF0 = 611.0;
  struct Step {
    std::vector<std::string> options;
    double stretch, cents;
    bool bursts = false;  // noise bursts as well
  };
  const Step steps[] = {{{"-I128", "-trans", "3500"}, 1.0, 3500.0},
                        {{"-I118", "-trans", "3500"}, 1.0, 3500.0},
                        {{"-I200", "-trans", "2400"}, 1.0, 2400.0},
                        {{"-I128", "-D4.4"}, 4.4, 0.0},
                        {{"-I128", "-D6"}, 6.0, 0.0},
                        {{"-I128", "-D7"}, 7.0, 0.0},
                        {{"-I256", "-D3"}, 3.0, 0.0, true}};
  for (const int rate : {44100, 48000}) {
    for (const bool chord : {false, true}) {
      const Sound tone = toneAt(rate, 0.3, kF0, 0.4, chord);
      const std::string in = writeInput("weak.wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
      for (const Step& step : steps) {
        const std::vector<std::string>& options = step.options;
        SCOPED_TRACE(testing::Message() << rate << (chord ? " chord " : " tone ") << options[0]
                                        << " " << options.back());
        // -I128 -trans 3500 goes beyond the longest step at the window of 1024 samples.
        if (options[0] == "-I128" && step.cents == 3500.0) {
          const test_support::ProgramRun r =
              run({"-S" + in, "-A", "-I128", "-trans", "3500", "-Z", path("refused.wav")});
          EXPECT_NE(r.status, 0);
          EXPECT_NE(r.err.find("use a step of at most 118 samples"), std::string::npos) << r.err;
          EXPECT_FALSE(std::filesystem::exists(path("refused.wav")));
          continue;
        }
        const Sound out = process(in, options);
        EXPECT_GT(out.frames(), 0);
        EXPECT_TRUE(withinFullScale(out.samples)) << peak(out);
        if (chord) continue;
        const std::vector<double> y = out.channel(0);
        const std::size_t begin = y.size() / 6;
        const std::size_t end = y.size() - begin;
        const double f = kF0 * std::exp2(step.cents / 1200.0);
        const auto periods = static_cast<std::size_t>(std::lround(4.0 * rate / f));
        EXPECT_LT(trv_test::rippleDb(y, begin, end, f, rate, periods), 0.1);
        double re = 0.0;
        double im = 0.0;
        trv_test::demodulate(y, begin, end - begin, f, rate, re, im);
        const double level = std::hypot(re, im);
        const double grainRate = rate / (std::stod(options[0].substr(2)) * step.stretch);
        for (const double side : {-2.0, -1.0, 1.0, 2.0}) {
          trv_test::demodulate(y, begin, end - begin, f + side * grainRate, rate, re, im);
          EXPECT_LT(db(std::hypot(re, im) / level), -60.0) << side << " x " << grainRate << " Hz";
        }
        double first = 0.0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(rate / 50); ++i) {
          first = std::max(first, std::fabs(y[i]));
        }
        EXPECT_LT(first, 1.1 * 0.4) << "the first 20 ms";
      }
    }
    Sound bursts;
    bursts.channels = 1;
    bursts.sampleRate = rate;
    bursts.samples.assign(static_cast<std::size_t>(1.4 * rate), 0.0);
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 0.25);
    const auto length = static_cast<std::size_t>(0.04 * rate);
    std::vector<std::size_t> starts;
    for (int k = 0; k < 5; ++k) {
      starts.push_back(static_cast<std::size_t>((0.1 + 0.25 * k) * rate));
      for (std::size_t i = 0; i < length; ++i) bursts.samples[starts.back() + i] = noise(gen);
    }
    const std::string in = writeInput("bursts.wav", bursts, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const Step& step : steps) {
      if (!step.bursts) continue;
      SCOPED_TRACE(testing::Message()
                   << rate << " noise bursts " << step.options[0] << " " << step.options.back());
      const std::vector<double> y = process(in, step.options).channel(0);
      const auto half = static_cast<std::size_t>(0.025 * rate);
      for (const std::size_t s : starts) {
        const double level = trv_test::rms(bursts.samples, s, s + length);
        const auto middle = static_cast<std::size_t>((s + 0.5 * length) * step.stretch);
        EXPECT_NEAR(db(trv_test::rms(y, middle - half, middle + half) / level), 0.0, 1.0)
            << "the burst at " << static_cast<double>(s) / rate << " s";
      }
    }
  }
  Sound loud = toneAt(44100, 0.3, 611.0, 1.5, false);
  const std::vector<float> memory = throughMemory(
      {"trv", "-Imem", "-numC", "1", "-R44100", "-A", "-Z", "-nmt", "-quiet", "--"}, loud.samples);
  ASSERT_GT(memory.size(), 1000u);
  EXPECT_TRUE(withinFullScale(memory));
  EXPECT_EQ(*std::max_element(memory.begin(), memory.end()), 1.0f);
}

}  // namespace
