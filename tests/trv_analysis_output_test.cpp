// trv's analysis outputs end to end, read back by the tests' SDIF decoder written from the format's
// description: the transient markers of a tone with clicks stand at the clicks, the
// voiced/unvoiced frequency of a harmonic sound over noise lies at its last partial, and the
// noise template of a sound with a silent channel serves its noise subtraction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

// Runs trv with `args` through an argument vector; returns the exit status (-1 when it did not
// exit normally). Its messages are not kept.
int runTrvQuietly(const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.keepOutput = false;
  return test_support::runProgram(TRV_PROGRAM, args, options).status;
}

using test_support::readSdif;
using test_support::SdifFrame;
using test_support::SdifMatrix;

// A 440 Hz tone that fades in over 0.1 s, with short clicks at the given times.
trv_test::Sound clickedTone(double seconds, const std::vector<double>& clicks) {
  trv_test::Sound s;
  s.channels = 1;
  const auto n = static_cast<std::size_t>(seconds * s.sampleRate);
  s.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / s.sampleRate;
    double v = 0.05 * std::min(t / 0.1, 1.0) * std::sin(2.0 * trv_test::kPi * 440.0 * t);
    for (double c : clicks) {
      const double d = static_cast<double>(i) - std::round(c * s.sampleRate);
      if (d >= 0.0 && d < 4.0) v += 0.8 * (1.0 - 0.25 * d);
    }
    s.samples[i] = v;
  }
  return s;
}

struct Marker {
  double begin = -1.0;
  double end = -1.0;
  double strength = -1.0;
};

// The begin and end markers of the file paired by their identifier.
std::vector<Marker> markers(const std::vector<SdifFrame>& frames) {
  std::vector<std::pair<int, Marker>> byId;
  auto find = [&](int id) -> Marker& {
    for (auto& m : byId) {
      if (m.first == id) return m.second;
    }
    byId.emplace_back(id, Marker{});
    return byId.back().second;
  };
  for (const SdifFrame& f : frames) {
    if (f.signature != "1MRK" || f.matrices.empty() || f.matrices[0].values.empty()) continue;
    const SdifMatrix& m = f.matrices[0];
    Marker& marker = find(static_cast<int>(m.values[0]));
    if (m.signature == "1BEG") marker.begin = f.time;
    if (m.signature == "1END") {
      marker.end = f.time;
      if (f.matrices.size() > 1 && f.matrices[1].signature == "XTRD" &&
          !f.matrices[1].values.empty()) {
        marker.strength = f.matrices[1].values[0];
      }
    }
  }
  std::vector<Marker> out;
  for (auto& m : byId) out.push_back(m.second);
  return out;
}

TEST(TrvTransients, MarkersOfTheTransientOutputStandAtTheClicks) {
  trv_test::TempDirectory dir;
  const std::vector<double> clicks = {0.3, 0.61, 0.95, 1.2};
  const std::string in = dir.path() + "/clicks.wav";
  ASSERT_TRUE(trv_test::writeSound(in, clickedTone(1.5, clicks), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::string out = dir.path() + "/transients.sdif";
  // A transient must add a third of the band level (-td_minren) to count.
  ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", "-OT", "-td_minren", "0.3", out}), 0);
  std::vector<SdifFrame> frames;
  ASSERT_TRUE(readSdif(out, frames));
  std::vector<Marker> found = markers(frames);
  // The start of the sound out of silence is an onset of its own, at the very beginning.
  ASSERT_FALSE(found.empty());
  if (found[0].end < 0.05) found.erase(found.begin());
  ASSERT_EQ(found.size(), clicks.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(i);
    // The end marker is the localised peak, the begin marker the attack's onset before it.
    EXPECT_NEAR(found[i].end, clicks[i], 0.002);
    EXPECT_LE(found[i].begin, found[i].end);
    EXPECT_GE(found[i].begin, clicks[i] - 0.03);
    EXPECT_GT(found[i].strength, 0.3);
    EXPECT_LE(found[i].strength, 1.0);
  }
  // Markers come in time order.
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i - 1].time, frames[i].time);

  // The tone alone has none after its start.
  ASSERT_TRUE(trv_test::writeSound(in, clickedTone(1.5, {}), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", "-OT", "-td_minren", "0.3", out}), 0);
  frames.clear();
  ASSERT_TRUE(readSdif(out, frames));
  for (const Marker& m : markers(frames)) EXPECT_LT(m.end, 0.05);
}

// 13 partials of 220 Hz (the last at 2860 Hz) over white noise.
trv_test::Sound harmonicsOverNoise(double seconds) {
  trv_test::Sound s;
  s.channels = 1;
  const auto n = static_cast<std::size_t>(seconds * s.sampleRate);
  s.samples.resize(n);
  std::uint64_t state = 42;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    double v = 0.01 * (static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0);
    for (int h = 1; h <= 13; ++h) {
      v += 0.05 * std::sin(2.0 * trv_test::kPi * 220.0 * h * static_cast<double>(i) / s.sampleRate);
    }
    s.samples[i] = v;
  }
  return s;
}

TEST(TrvVoicing, VoicedUnvoicedFrequencyLiesAtTheLastPartial) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/harmonics.wav";
  ASSERT_TRUE(trv_test::writeSound(in, harmonicsOverNoise(1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::string out = dir.path() + "/vuf.sdif";
  ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", "-OV", out}), 0);
  std::vector<SdifFrame> frames;
  ASSERT_TRUE(readSdif(out, frames));
  std::vector<std::pair<double, double>> vufs;  // time, frequency
  for (const SdifFrame& f : frames) {
    if (f.signature != "1VUV") continue;
    ASSERT_EQ(f.matrices.size(), 1u);
    ASSERT_EQ(f.matrices[0].signature, "1VUF");
    ASSERT_EQ(f.matrices[0].values.size(), 1u);
    vufs.emplace_back(f.time, f.matrices[0].values[0]);
  }
  // One frame per hop of an eighth of the default 1024-sample window.
  EXPECT_NEAR(static_cast<double>(vufs.size()), 44100.0 / 128.0, 10.0);
  for (std::size_t i = 1; i < vufs.size(); ++i) EXPECT_GT(vufs[i].first, vufs[i - 1].first);
  // Away from the ends: never below the last partial, nor far into the noise above it (a noise
  // peak passing as a sinusoid next to the partials may lift a frame by a few main lobes); the
  // median lies at the upper edge of the last partial's lobe.
  std::vector<double> inner;
  for (const auto& v : vufs) {
    if (v.first < 0.05 || v.first > 0.95) continue;
    inner.push_back(v.second);
    EXPECT_GT(v.second, 2860.0) << v.first;
    EXPECT_LT(v.second, 4500.0) << v.first;
  }
  const std::size_t inside = inner.size();
  std::nth_element(inner.begin(), inner.begin() + inside / 2, inner.end());
  EXPECT_GT(inner[inside / 2], 2860.0);
  EXPECT_LT(inner[inside / 2], 3300.0);
  EXPECT_GT(inside, 300u);
}

// A noise template (-OM1) of a sound with a silent channel counts both channels but holds a frame
// for the noisy one only (silence has no average), and noise subtraction (-Fsub) takes it on that
// sound: the silent channel passes unchanged, which is said, and the noisy one is cleaned. A sound
// of more channels than the template counts is refused, naming the channel the template lacks, and
// nothing is written.
TEST(TrvAverageSpectrum, ATemplateOfASilentChannelIsTakenBySubtraction) {
  trv_test::TempDirectory dir;
  trv_test::Sound s;
  s.channels = 2;
  s.sampleRate = 48000;
  std::uint32_t seed = 3;
  for (int i = 0; i < s.sampleRate; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s.samples.push_back(0.0);
    s.samples.push_back(0.1 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5));
  }
  const std::string in = dir.path() + "/quiet.wav";
  const std::string noise = dir.path() + "/noise.sdif";
  const std::string out = dir.path() + "/cleaned.wav";
  ASSERT_TRUE(trv_test::writeSound(in, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", "-OM1", noise}), 0);
  std::vector<SdifFrame> frames;
  ASSERT_TRUE(readSdif(noise, frames));
  std::vector<int> spectra(3, 0);
  double counted = 0.0;
  for (const SdifFrame& f : frames) {
    if (f.signature == "1AVS") ++spectra[std::min<std::uint32_t>(f.stream, 2)];
    if (f.signature == "IAVS") counted = f.matrices.at(0).at(0, 1);
  }
  EXPECT_EQ(counted, 2.0);
  EXPECT_EQ(spectra, (std::vector<int>{0, 1, 0}));
  // The channel the template holds no frame for is said, as it passes unfiltered.
  const test_support::ProgramRun subtracted =
      test_support::runProgram(TRV_PROGRAM, {"-S" + in, "-A", "-Fsub", noise, "-Z", out});
  ASSERT_EQ(subtracted.status, 0) << subtracted.err;
  EXPECT_NE(subtracted.err.find("holds no frame for channel 1 (stream 0), which its header "
                                "counts: that channel was silent when the template was made"),
            std::string::npos)
      << subtracted.err;
  trv_test::Sound cleaned;
  ASSERT_TRUE(trv_test::readSound(out, cleaned));
  ASSERT_EQ(cleaned.channels, 2);
  for (double v : cleaned.channel(0)) ASSERT_EQ(v, 0.0);
  const std::vector<double> before = s.channel(1);
  const std::vector<double> after = cleaned.channel(1);
  const std::size_t a = after.size() / 5;
  const std::size_t b = after.size() * 4 / 5;
  EXPECT_LT(20.0 * std::log10(trv_test::rms(after, a, b) / trv_test::rms(before, a, b)), -6.0);

  trv_test::Sound three;
  three.channels = 3;
  three.sampleRate = s.sampleRate;
  for (std::size_t i = 0; i < s.samples.size(); i += 2) {
    three.samples.insert(three.samples.end(), {s.samples[i], s.samples[i + 1], s.samples[i + 1]});
  }
  const std::string in3 = dir.path() + "/three.wav";
  const std::string out3 = dir.path() + "/three-cleaned.wav";
  ASSERT_TRUE(trv_test::writeSound(in3, three, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const test_support::ProgramRun refused =
      test_support::runProgram(TRV_PROGRAM, {"-S" + in3, "-A", "-Fsub", noise, "-Z", out3});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("holds no frame for channel 3"), std::string::npos) << refused.err;
  EXPECT_NE(access(out3.c_str(), F_OK), 0);

  // A silent sound of one channel: its template holds the header alone, and the sound passes.
  trv_test::Sound silent;
  silent.sampleRate = s.sampleRate;
  silent.samples.assign(static_cast<std::size_t>(s.sampleRate / 2), 0.0);
  const std::string in1 = dir.path() + "/silent.wav";
  const std::string noise1 = dir.path() + "/silent.sdif";
  const std::string out1 = dir.path() + "/silent-cleaned.wav";
  ASSERT_TRUE(trv_test::writeSound(in1, silent, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_EQ(runTrvQuietly({"-S" + in1, "-A", "-OM1", noise1}), 0);
  ASSERT_EQ(runTrvQuietly({"-S" + in1, "-A", "-Fsub", noise1, "-Z", out1}), 0);
  trv_test::Sound passed;
  ASSERT_TRUE(trv_test::readSound(out1, passed));
  EXPECT_EQ(passed.samples.size(), silent.samples.size());
  for (double v : passed.samples) ASSERT_EQ(v, 0.0);
}

}  // namespace

// Plucked notes: eight harmonics each, the higher ones dying away faster, every note decaying
// from its onset.
trv_test::Sound pluckedNotes(const std::vector<std::pair<double, double>>& notes, double seconds) {
  trv_test::Sound s;
  s.channels = 1;
  const auto n = static_cast<std::size_t>(seconds * s.sampleRate);
  s.samples.assign(n, 0.0);
  for (const auto& [onset, f0] : notes) {
    const auto first = static_cast<std::size_t>(std::lround(onset * s.sampleRate));
    for (std::size_t i = first; i < n; ++i) {
      const double t = static_cast<double>(i - first) / s.sampleRate;
      double v = 0.0;
      for (int k = 1; k <= 8; ++k) {
        v += (0.5 / k) * std::exp(-1.5 * k * t) * std::sin(2.0 * trv_test::kPi * k * f0 * t);
      }
      s.samples[i] += 0.5 * std::exp(-4.0 * t) * v;
    }
  }
  return s;
}

// The pitched-percussion f0 analysis takes its onsets from the transient detection: one row per
// note, at the note's onset, with the note's f0, by the strongest peak and by the partial fit.
TEST(TrvPitchedPercussion, OneRowPerNoteWithItsF0) {
  trv_test::TempDirectory dir;
  const std::vector<std::pair<double, double>> notes = {{0.2, 220.0}, {0.8, 330.0}, {1.4, 196.0}};
  const std::string in = dir.path() + "/plucks.wav";
  ASSERT_TRUE(trv_test::writeSound(in, pluckedNotes(notes, 2.0), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string out = dir.path() + "/f0p.sdif";
  for (const char* options : {"fm100,fM1000,D0.3", "fm100,fM1000,D0.3,p1,p2,p3,p4"}) {
    SCOPED_TRACE(options);
    // A transient must add a third of the band level (-td_minren) to count as a note.
    ASSERT_EQ(runTrvQuietly({"-S" + in, "-Af0p", options, "-td_minren", "0.3", out}), 0);
    std::vector<SdifFrame> frames;
    ASSERT_TRUE(readSdif(out, frames));
    ASSERT_EQ(frames.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].signature, "1FQ0");
      EXPECT_NEAR(frames[i].time, notes[i].first, 0.005);
      ASSERT_EQ(frames[i].matrices.size(), 1u);
      ASSERT_FALSE(frames[i].matrices[0].values.empty());
      EXPECT_NEAR(frames[i].matrices[0].values[0], notes[i].second, 0.01 * notes[i].second);
    }
  }
}

// A file's text rows of numbers, split at white space: one vector per non-empty line.
std::vector<std::vector<double>> textRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    const char* p = line.c_str();
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
      row.push_back(v);
      p = end;
    }
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The average spectrum as text rows: bin k's frequency is its centre, k times the bin step, and
// its amplitude is the segment's mean level (mode 1) or maximum (mode 2), the very values of the
// 1AVS matrix of the SDIF form; a sine's peak row lies within one bin of its frequency.
TEST(TrvAverageSpectrum, TextRowsGiveEachBinItsCentreAndLevel) {
  trv_test::TempDirectory dir;
  const std::string text = dir.path() + "/average.txt";
  const std::string sdif = dir.path() + "/average.sdif";
  for (const double frequency : {220.0, 1000.0}) {
    trv_test::Sound s;
    s.channels = 1;
    s.samples.resize(static_cast<std::size_t>(0.5 * s.sampleRate));
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      s.samples[i] = 0.5 * std::sin(2.0 * trv_test::kPi * frequency * i / s.sampleRate);
    }
    const std::string in = dir.path() + "/sine.wav";
    ASSERT_TRUE(trv_test::writeSound(in, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    for (const char* mode : {"-OM1", "-OM2"}) {
      SCOPED_TRACE(std::to_string(frequency) + " Hz " + mode);
      ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", mode, "-Oa:freq,amp", text}), 0);
      ASSERT_EQ(runTrvQuietly({"-S" + in, "-A", mode, sdif}), 0);
      const std::vector<std::vector<double>> rows = textRows(text);
      std::vector<SdifFrame> frames;
      ASSERT_TRUE(readSdif(sdif, frames));
      const SdifMatrix* levels = nullptr;
      for (const SdifFrame& f : frames) {
        for (const SdifMatrix& m : f.matrices) {
          if (m.signature == "1AVS") levels = &m;
        }
      }
      ASSERT_NE(levels, nullptr);
      // One row per bin, nothing before them (no leading columns were asked for).
      ASSERT_EQ(rows.size(), levels->rows);
      const double binStep = s.sampleRate / (2.0 * (levels->rows - 1));
      std::size_t peak = 0;
      for (std::size_t k = 0; k < levels->rows; ++k) {
        const std::vector<double>& row = rows[k];
        ASSERT_EQ(row.size(), 2u);
        EXPECT_NEAR(row[0], k * binStep, 1e-3) << k;
        EXPECT_NEAR(row[1], levels->at(k, 0), 1e-5 * levels->at(k, 0) + 1e-6) << k;
        if (row[1] > rows[peak][1]) peak = k;
      }
      EXPECT_NEAR(rows[peak][0], frequency, binStep);
    }
  }
}

// Stored spectra come back from -isdata S resynthesised with the window that analysed them: the
// data records it, and the run equals the direct one with that window (they came back with the
// Hann window, 9.6 to 31.5 dB from it). Data that record none (as the build before wrote them)
// take the default window, and the run says so and that -W names another; a -W that differs
// from the recorded window is said too.
TEST(TrvAnalysisData, StoredSpectraAreResynthesisedWithTheWindowThatAnalysedThem) {
  trv_test::TempDirectory dir;
  const std::string in = dir.path() + "/in.wav";
  ASSERT_TRUE(trv_test::writeSound(in, clickedTone(0.4, {0.2}), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const auto samples = [](const std::string& path) {
    trv_test::Sound s;
    EXPECT_TRUE(trv_test::readSound(path, s)) << path;
    return s.samples;
  };
  const auto run = [](const std::vector<std::string>& args) {
    return test_support::runProgram(TRV_PROGRAM, args, {});
  };
  for (const char* window : {"hamming", "blackman", "kaiser"}) {
    const std::string w = std::string("-W") + window;
    const std::string direct = dir.path() + "/direct-" + window + ".wav";
    ASSERT_EQ(run({"-S" + in, "-A", w, "-Z", direct}).status, 0);
    for (const char* mode : {"-OS3", "-OS5"}) {
      SCOPED_TRACE(std::string(window) + " " + mode);
      const std::string data = dir.path() + "/" + window + mode + ".sdif";
      const std::string back = dir.path() + "/back.wav";
      ASSERT_EQ(run({"-S" + in, "-A", w, mode, data}).status, 0);
      const test_support::ProgramRun r = run({"-S" + data, "-isdata", "S", "-Z", back});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
      const std::vector<double> a = samples(direct);
      const std::vector<double> b = samples(back);
      ASSERT_EQ(a.size(), b.size());
      double worst = 0.0;
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
      EXPECT_LE(worst, 1e-4);
    }
  }
  // The record taken away (its name changed, the file's size kept): the default window, said.
  std::string bytes;
  {
    std::ifstream f(dir.path() + "/blackman-OS3.sdif", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const std::size_t at = bytes.find("Window\t");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  const std::string unrecorded = dir.path() + "/unrecorded.sdif";
  std::ofstream(unrecorded, std::ios::binary) << bytes;
  const std::string back = dir.path() + "/back.wav";
  const test_support::ProgramRun plain = run({"-S" + unrecorded, "-isdata", "S", "-Z", back});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.err.find("unrecorded.sdif> do not say which window analysed them: they are "
                           "resynthesised with the hanning window, the default; where another "
                           "analysed them, -W names it"),
            std::string::npos)
      << plain.err;
  const test_support::ProgramRun named =
      run({"-S" + unrecorded, "-isdata", "S", "-Wblackman", "-Z", back});
  EXPECT_EQ(named.err.find("WARNING"), std::string::npos) << named.err;
  const std::vector<double> a = samples(dir.path() + "/direct-blackman.wav");
  const std::vector<double> b = samples(back);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4) << i;
  const test_support::ProgramRun other =
      run({"-S" + dir.path() + "/blackman-OS3.sdif", "-isdata", "S", "-Whamming", "-Z", back});
  EXPECT_NE(other.err.find("were analysed with the blackman window: -Whamming resynthesises them "
                           "with another"),
            std::string::npos)
      << other.err;
}
