// The beats of the project's generated music, to compare two builds of the beat engine: every
// music family of the quality tests at 11025 Hz, and at 44.1 and 48 kHz (stereo), in the four modes
// (variable or constant tempo, with or without bar positions), printed with 17 digits.
//
//   beat_results print > before.txt       (run on one build, then on the other)
//   beat_results print FILE... > before.txt
//       the same for the given sound files instead of the generated music
//   beat_results compare before.txt after.txt
//       prints the largest time difference and the analyses whose beat count or bar positions
//       differ; exits 1 when a count or a position differs or a time moves by more than 1 us.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "beat/tests/music_signals.h"
#include "common/tests/sound_files.h"

namespace {

struct Result {
  std::string name;
  std::vector<double> times;
  std::vector<int> positions;
};

Result analyse(const std::string& path, bool constantTempo, bool positions) {
  const char* paths[] = {path.c_str()};
  oscorbeat::process_handle* h = oscorbeat::process(1, paths, constantTempo, oscorbeat::meter_free,
                                                    120.0, 80.0, positions, 0.0, 0.0);
  while (oscorbeat::getState(h) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Result r;
  const std::string error = oscorbeat::getErrorMessage(h);
  if (!error.empty()) std::fprintf(stderr, "beat_results: %s: %s\n", path.c_str(), error.c_str());
  if (positions) {
    std::vector<oscorbeat::BeatMarker> markers;
    oscorbeat::getMarkersAndPosition(h, markers);
    for (const auto& m : markers) {
      r.times.push_back(m.time);
      r.positions.push_back(m.position);
    }
  } else {
    oscorbeat::getMarkers(h, r.times);
  }
  oscorbeat::shutdown(h);
  return r;
}

// The beats of one file in the four modes, each headed by `name`, the mode and the beat count.
void printAnalyses(const std::string& path, const std::string& name) {
  for (const bool constantTempo : {false, true}) {
    for (const bool positions : {false, true}) {
      const Result r = analyse(path, constantTempo, positions);
      std::printf("%s/%s/%s %zu\n", name.c_str(), constantTempo ? "constant" : "variable",
                  positions ? "positions" : "times", r.times.size());
      for (std::size_t i = 0; i < r.times.size(); ++i) {
        std::printf("%.17g", r.times[i]);
        if (positions) std::printf(" %d", r.positions[i]);
        std::printf("\n");
      }
    }
  }
}

int print() {
  soundtest::TempDir dir;
  for (const beattest::Family& family : beattest::musicFamilies()) {
    for (const int rate : {11025, 44100, 48000}) {
      beattest::MusicSpec spec = family.spec;
      spec.rate = rate;
      const beattest::Music music = beattest::makeMusic(spec);
      const int channels = rate == 11025 ? 1 : 2;
      std::vector<double> samples;
      samples.reserve(music.samples.size() * channels);
      for (double v : music.samples) {
        for (int c = 0; c < channels; ++c) samples.push_back(c == 0 ? v : 0.5 * v);
      }
      const std::string path = dir.file(std::string(family.name) + ".wav");
      soundtest::writeWav(path, rate, channels, samples);
      printAnalyses(path, std::string(family.name) + "/" + std::to_string(rate));
    }
  }
  return 0;
}

std::vector<Result> load(const char* path) {
  std::ifstream in(path);
  std::vector<Result> results;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream header(line);
    Result r;
    std::size_t count = 0;
    header >> r.name >> count;
    const bool positions = r.name.find("/positions") != std::string::npos;
    for (std::size_t i = 0; i < count && std::getline(in, line); ++i) {
      std::istringstream row(line);
      double t = 0.0;
      int p = 0;
      row >> t;
      if (positions) row >> p;
      r.times.push_back(t);
      r.positions.push_back(p);
    }
    results.push_back(r);
  }
  return results;
}

int compare(const char* a, const char* b) {
  const std::vector<Result> x = load(a), y = load(b);
  if (x.size() != y.size()) {
    std::printf("different analyses: %zu against %zu\n", x.size(), y.size());
    return 1;
  }
  double largest = 0.0;
  int failures = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].name != y[i].name || x[i].times.size() != y[i].times.size()) {
      std::printf("%s: %zu beats against %zu\n", x[i].name.c_str(), x[i].times.size(),
                  y[i].times.size());
      ++failures;
      continue;
    }
    double worst = 0.0;
    bool positionsDiffer = false;
    for (std::size_t k = 0; k < x[i].times.size(); ++k) {
      worst = std::max(worst, std::fabs(x[i].times[k] - y[i].times[k]));
      positionsDiffer = positionsDiffer || x[i].positions[k] != y[i].positions[k];
    }
    largest = std::max(largest, worst);
    if (positionsDiffer || worst > 1e-6) {
      std::printf("%s: times up to %.3g s apart%s\n", x[i].name.c_str(), worst,
                  positionsDiffer ? ", bar positions differ" : "");
      ++failures;
    }
  }
  std::printf("%zu analyses, largest time difference %.3g s, %d differing\n", x.size(), largest,
              failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "print" && argc == 2) return print();
  if (command == "print") {
    for (int i = 2; i < argc; ++i) printAnalyses(argv[i], argv[i]);
    return 0;
  }
  if (command == "compare" && argc == 4) return compare(argv[2], argv[3]);
  std::fputs("usage: beat_results print [FILE...] | beat_results compare BEFORE AFTER\n", stderr);
  return 2;
}
