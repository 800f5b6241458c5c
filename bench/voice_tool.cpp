// Generated vowels with a known f0 and known glottal closures, and the scores of f0 tracks and
// pitch marks measured on them, for bench/f0_vs_praat.
//
//   voice_tool cases
//       prints the names of the scored cases, one a line (generate also knows low60_16k,
//       low60_44k, low60_96k, female60_16k, female60_44k and female60_96k, 60 s of a low and of
//       a female voice for the cost table, and tone110_16k, tone110_44k and tone110_96k, 60 s of
//       a harmonic tone of 110 Hz: every harmonic below 0.45 of the rate, of amplitude 1 / h)
//   voice_tool generate <case> <dir>
//       writes <dir>/<case>.wav (mono, 16 bits) and <dir>/<case>.f0.sdif (the true f0 as 1FQ0
//       frames every 5 ms)
//   voice_tool f0 <case> <track> [threshold]
//       scores an f0 track: an SDIF file of 1FQ0 frames (f0 in the first column) or a text file
//       of "time f0" lines (0 or a word for no f0). With a threshold, a frame is voiced when the
//       third column of its SDIF row (trv's confidence) reaches it. Prints: voiced frames scored,
//       median and 90th-percentile error in cents, gross errors (> 50 cents) in %, voicing
//       decisions right in %, and the mean signed error in cents.
//   voice_tool marks <case> <marks>
//       scores pitch marks: an SDIF file of mark frames (the frame times) or a text file of
//       times. Prints: marks within 0.5 ms of a closure after the median lag is removed, in %;
//       marks per closure; the median lag in ms. With -v, each scored mark's time and its offset
//       from the nearest closure after the lag, on standard error.
//
// Scored frames and marks lie inside voiced stretches, at least 60 ms (f0) or 30 ms (marks) away
// from any start or end of voicing; voicing decisions are scored on every frame at least 60 ms
// away from one. The true f0 of a frame at time t is the f0 of the pulses at t minus the delay of
// the formant resonators (the energy centre of their impulse response, about 1.8 ms).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdif/entity.h"
#include "sdif/frame.h"
#include "tests/support/pulse_vowel.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::VowelSpec;

struct Case {
  const char* name;
  VowelSpec spec;
};

VowelSpec steady(double rate, double f0) {
  VowelSpec s;
  s.sampleRate = rate;
  s.f0Begin = s.f0End = f0;
  return s;
}

VowelSpec glide(double rate, double from, double to, double vibratoDepth = 0.0) {
  VowelSpec s;
  s.sampleRate = rate;
  s.f0Begin = from;
  s.f0End = to;
  s.vibratoRate = vibratoDepth > 0.0 ? 5.5 : 0.0;
  s.vibratoDepth = vibratoDepth;
  return s;
}

VowelSpec voicedUnvoiced(double rate) {
  VowelSpec s = glide(rate, 110.0, 160.0);
  s.duration = 3.0;
  s.gaps = {{0.6, 0.9, true}, {1.5, 1.8, false}, {2.4, 2.7, true}};
  return s;
}

// Steady vowels whose period is a whole number of samples (100, 140, 210 Hz at 44.1 kHz; 100 and
// 200 Hz at 16 kHz) and vowels whose period is not (120 and 233 Hz).
const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"steady100_44k", steady(44100, 100)},
      {"steady120_44k", steady(44100, 120)},
      {"steady140_44k", steady(44100, 140)},
      {"steady210_44k", steady(44100, 210)},
      {"steady233_44k", steady(44100, 233)},
      {"steady100_16k", steady(16000, 100)},
      {"steady120_16k", steady(16000, 120)},
      {"steady200_16k", steady(16000, 200)},
      {"steady233_16k", steady(16000, 233)},
      {"glide100-180_44k", glide(44100, 100, 180)},
      {"glide240-130_44k", glide(44100, 240, 130)},
      {"glide100-180_16k", glide(16000, 100, 180)},
      {"glide65-90_44k", glide(44100, 65, 90)},
      {"glide250-400_44k", glide(44100, 250, 400)},
      {"vibrato150_44k", glide(44100, 150, 150, 0.03)},
      {"glidevib100-180_44k", glide(44100, 100, 180, 0.02)},
      {"glidevib100-180_16k", glide(16000, 100, 180, 0.02)},
      {"vuv_44k", voicedUnvoiced(44100)},
      {"vuv_16k", voicedUnvoiced(16000)},
  };
  return list;
}

// 60 s of a low and of a female voice for the cost table of bench/f0_vs_praat, not scored: a
// glide from 65 to 90 Hz (from 190 to 260 Hz) with vibrato, half a second of noise every five
// seconds; at 16, 44.1 and 96 kHz.
const std::vector<Case>& costCases() {
  static const std::vector<Case> list = [] {
    auto voice = [](double rate, double from, double to) {
      VowelSpec s = glide(rate, from, to, 0.02);
      s.duration = 60.0;
      for (double t = 4.5; t < s.duration; t += 5.0) s.gaps.push_back({t, t + 0.5, true});
      return s;
    };
    return std::vector<Case>{
        {"low60_16k", voice(16000, 65, 90)},      {"low60_44k", voice(44100, 65, 90)},
        {"low60_96k", voice(96000, 65, 90)},      {"female60_16k", voice(16000, 190, 260)},
        {"female60_44k", voice(44100, 190, 260)}, {"female60_96k", voice(96000, 190, 260)}};
  }();
  return list;
}

const Case* findCase(const std::string& name) {
  for (const Case& c : cases())
    if (name == c.name) return &c;
  for (const Case& c : costCases())
    if (name == c.name) return &c;
  std::fprintf(stderr, "voice_tool: no case named %s\n", name.c_str());
  return nullptr;
}

// The rate of a cost tone's name (tone110_16k, tone110_44k, tone110_96k); 0 for another name.
int toneRate(const std::string& name) {
  if (name == "tone110_16k") return 16000;
  if (name == "tone110_44k") return 44100;
  if (name == "tone110_96k") return 96000;
  return 0;
}

int generateTone(const std::string& name, int rate, const std::string& dir) {
  constexpr double kF0 = 110.0, kSeconds = 60.0;
  trv_test::Sound s;
  s.channels = 1;
  s.sampleRate = rate;
  s.samples.resize(static_cast<std::size_t>(kSeconds * rate));
  const int harmonics = static_cast<int>(0.45 * rate / kF0);
  double peak = 0.0;
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    const double phase = 2.0 * trv_test::kPi * kF0 * static_cast<double>(i) / rate;
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase + 0.7 * h * h) / h;
    s.samples[i] = v;
    peak = std::max(peak, std::fabs(v));
  }
  for (double& v : s.samples) v *= 0.5 / peak;
  const std::string path = dir + "/" + name + ".wav";
  if (!trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
    std::fprintf(stderr, "voice_tool: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

int generate(const Case& c, const std::string& dir) {
  const trv_test::Vowel v = trv_test::makeVowel(c.spec);
  trv_test::Sound s;
  s.channels = 1;
  s.sampleRate = static_cast<int>(c.spec.sampleRate);
  s.samples = v.samples;
  const std::string base = dir + "/" + c.name;
  if (!trv_test::writeSound(base + ".wav", s, SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
    std::fprintf(stderr, "voice_tool: cannot write %s.wav\n", base.c_str());
    return 1;
  }
  Dorsa::SDIFEntity file;
  if (!file.OpenWrite(base + ".f0.sdif")) {
    std::fprintf(stderr, "voice_tool: cannot write %s.f0.sdif\n", base.c_str());
    return 1;
  }
  for (int k = 0; k * 0.005 <= c.spec.duration; ++k) {
    const double t = k * 0.005;
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1FQ0", 0, t);
    Dorsa::SDIFMatrix matrix("1FQ0", 1, 1, eFloat4);
    matrix.Set(0, 0, c.spec.f0At(std::max(0.0, t - trv_test::formantDelay(c.spec.sampleRate))));
    frame.AddMatrix(matrix);
    frame.Write(file);
  }
  file.Close();
  return 0;
}

// (time, value) pairs of a track: SDIF frames of `signature` (value: first matrix, first
// element; the frame time when `timesOnly`), or text lines "time [value]" (a word reads as 0).
bool readTrack(const std::string& path, const char* signature, bool timesOnly,
               std::vector<std::pair<double, double>>& out, double threshold = -1.0) {
  std::ifstream probe(path, std::ios::binary);
  char magic[4] = {0, 0, 0, 0};
  probe.read(magic, 4);
  if (std::string(magic, 4) == "SDIF") {
    std::vector<test_support::SdifFrame> frames;
    if (!test_support::readSdif(path, frames)) return false;
    for (const auto& f : frames) {
      if (f.signature != signature) continue;
      double value = 0.0;
      if (!timesOnly && !f.matrices.empty() && !f.matrices[0].values.empty()) {
        const auto& m = f.matrices[0];
        value = m.values[0];
        if (threshold >= 0.0 && !(m.cols > 2 && m.values[2] >= threshold)) value = 0.0;
      }
      out.emplace_back(f.time, value);
    }
    return true;
  }
  std::ifstream text(path);
  if (!text) return false;
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string a, b;
    if (!(words >> a)) continue;
    words >> b;
    char* end = nullptr;
    const double t = std::strtod(a.c_str(), &end);
    if (end == a.c_str()) continue;
    const double v = b.empty() ? 0.0 : std::strtod(b.c_str(), nullptr);
    out.emplace_back(t, std::isfinite(v) ? v : 0.0);
  }
  return true;
}

int scoreF0(const Case& c, const std::string& path, double threshold) {
  std::vector<std::pair<double, double>> track;
  if (!readTrack(path, "1FQ0", false, track, threshold)) {
    std::fprintf(stderr, "voice_tool: cannot read %s\n", path.c_str());
    return 1;
  }
  const trv_test::F0Score s = trv_test::scoreF0(c.spec, track);
  std::printf("%zu %.2f %.2f %.2f %.2f %.3f\n", s.frames, s.median, s.p90, s.grossPercent,
              s.voicingPercent, s.meanCents);
  return 0;
}

int scoreMarks(const Case& c, const std::string& path, bool list) {
  std::vector<std::pair<double, double>> marks;
  // epochscan's mark files carry one frame per mark; any frame type counts.
  std::ifstream probe(path, std::ios::binary);
  char magic[4] = {0, 0, 0, 0};
  probe.read(magic, 4);
  const bool sdif = std::string(magic, 4) == "SDIF";
  if (!readTrack(path, sdif ? "1VUV" : "", true, marks)) {
    std::fprintf(stderr, "voice_tool: cannot read %s\n", path.c_str());
    return 1;
  }
  const trv_test::Vowel v = trv_test::makeVowel(c.spec);
  const std::vector<double>& g = v.closures;
  if (g.empty()) return 1;
  auto inside = [&c](double t) {
    return c.spec.voicedAt(t) && c.spec.distanceToVoicingEdge(t) >= 0.03;
  };
  auto nearestOffset = [&g](double t) {
    const auto it = std::lower_bound(g.begin(), g.end(), t);
    double best = 1e9;
    if (it != g.end()) best = *it - t;
    if (it != g.begin() && std::fabs(*(it - 1) - t) < std::fabs(best)) best = *(it - 1) - t;
    return -best;  // mark minus closure
  };
  std::vector<double> lags;
  for (const auto& m : marks)
    if (inside(m.first)) lags.push_back(nearestOffset(m.first));
  std::size_t closures = 0;
  for (double t : g)
    if (inside(t)) ++closures;
  if (lags.empty() || closures == 0) {
    std::printf("0 0 0 nan\n");
    return 0;
  }
  const double lag = trv_test::quantile(lags, 0.5);
  std::size_t within = 0;
  for (const auto& m : marks) {
    if (!inside(m.first)) continue;
    const double offset = nearestOffset(m.first - lag);
    if (std::fabs(offset) <= 0.0005) ++within;
    if (list) std::fprintf(stderr, "%.6f %+.3f ms\n", m.first, 1000.0 * offset);
  }
  std::printf("%zu %.2f %.3f %.3f\n", lags.size(), 100.0 * within / lags.size(),
              static_cast<double>(lags.size()) / closures, 1000.0 * lag);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "cases" && argc == 2) {
    for (const Case& c : cases()) std::printf("%s\n", c.name);
    return 0;
  }
  if (command == "generate" && argc == 4 && toneRate(argv[2]) > 0)
    return generateTone(argv[2], toneRate(argv[2]), argv[3]);
  const Case* c = argc > 2 ? findCase(argv[2]) : nullptr;
  if (command == "generate" && argc == 4 && c != nullptr) return generate(*c, argv[3]);
  if (command == "f0" && (argc == 4 || argc == 5) && c != nullptr)
    return scoreF0(*c, argv[3], argc == 5 ? std::atof(argv[4]) : -1.0);
  if (command == "marks" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "-v")) &&
      c != nullptr)
    return scoreMarks(*c, argv[3], argc == 5);
  std::fprintf(stderr,
               "usage: voice_tool cases\n"
               "       voice_tool generate <case> <dir>\n"
               "       voice_tool f0 <case> <track.sdif|track.txt> [threshold]\n"
               "       voice_tool marks <case> <marks.sdif|marks.txt> [-v]\n");
  return 2;
}
