// The descriptor engine's program `oscordescriptor` against aubio's spectral descriptors through
// aubio's C library (the program aubio_specdesc of this folder, linked against Debian
// libaubio-dev), both run as child processes on a generated 44.1 kHz stereo sound (tones, a
// click every 0.5 s, light noise) of 30 s, 2, 5 and 10 minutes: CPU seconds (user + system) and
// peak memory, the best of --runs runs, and at the last length the median and 90th-percentile
// relative difference of centroid, spread and rolloff frame by frame.
//
// Both analyse 2048-sample Hann frames every 512 samples: ours a 2047-point window (its frames
// are odd) zero-padded to 2048, aubio a 2048-point window, each computing centroid, spread,
// rolloff and decrease; ours once more with all six of its descriptors. aubio reports in bins:
// centroid x fs/N, sqrt(spread) x fs/N and (rolloff - 1) x fs/N are in Hz. aubio's frame j ends
// at sample (j + 1) x 512, so our frame i (starting at i x 512) is its frame i + 3.
//
// Usage: descriptors_vs_aubio [--ours PROGRAM] [--peer PROGRAM] [--runs N] [--lengths S,...]
// PROGRAM defaults to this build's ../hosts/oscordescriptor/oscordescriptor and ./aubio_specdesc.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/analysis_bench_support.h"
#include "common/tests/sound_files.h"

namespace {

using analysis_bench::ChildRun;
using analysis_bench::runChild;

constexpr double kRate = 44100.0;
constexpr int kWindow = 2048;
constexpr int kHop = 512;

// Columns of a tab-separated table with a header row, by header name.
std::vector<double> column(const std::string& table, const std::string& name) {
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::string word;
  int index = -1;
  for (int i = 0; std::getline(header, word, '\t'); ++i) {
    if (word == name) index = i;
  }
  std::vector<double> values;
  while (index >= 0 && std::getline(in, line)) {
    std::istringstream row(line);
    for (int i = 0; std::getline(row, word, '\t'); ++i) {
      if (i == index) values.push_back(std::strtod(word.c_str(), nullptr));
    }
  }
  return values;
}

// Column c (0 centroid, 1 spread, 2 rolloff, 3 decrease) of the peer's output, in Hz.
std::vector<double> peerColumn(const std::string& text, int c) {
  std::istringstream in(text);
  std::vector<double> values;
  double v[4];
  while (in >> v[0] >> v[1] >> v[2] >> v[3]) {
    const double binHz = kRate / kWindow;
    if (c == 0) values.push_back(v[0] * binHz);
    if (c == 1) values.push_back(std::sqrt(std::max(v[1], 0.0)) * binHz);
    if (c == 2) values.push_back((v[2] - 1.0) * binHz);
  }
  return values;
}

void compareValues(const std::string& mine, const std::string& theirs) {
  std::printf("\n| descriptor | frames | median relative difference | 90th percentile |\n");
  std::printf("|---|---|---|---|\n");
  const char* names[3] = {"SpectralCentroid", "SpectralSpread", "SpectralRolloff"};
  for (int c = 0; c < 3; ++c) {
    const std::vector<double> a = column(mine, names[c]);
    const std::vector<double> b = peerColumn(theirs, c);
    std::vector<double> rel;
    for (std::size_t i = 0; i < a.size() && i + 3 < b.size(); ++i) {
      if (b[i + 3] > 0.0) rel.push_back(std::fabs(a[i] - b[i + 3]) / b[i + 3]);
    }
    if (rel.empty()) continue;
    std::sort(rel.begin(), rel.end());
    std::printf("| %s | %zu | %.5f | %.5f |\n", names[c], rel.size(), rel[rel.size() / 2],
                rel[rel.size() * 9 / 10]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = analysis_bench::programFolder();
  analysis_bench::BenchOptions o;
  o.ours = folder + "/../hosts/oscordescriptor/oscordescriptor";
  o.peer = folder + "/aubio_specdesc";
  if (!analysis_bench::parseBenchOptions(argc, argv, "--peer", false, o)) {
    std::fputs(
        "usage: descriptors_vs_aubio [--ours PROGRAM] [--peer PROGRAM] [--runs N] "
        "[--lengths S,S,...]\n",
        stderr);
    return 2;
  }
  const std::string& ours = o.ours;
  const std::string& peer = o.peer;
  const int runs = o.runs;
  const std::vector<double>& secs = o.lengths;
  char window[32];
  char hop[32];
  std::snprintf(window, sizeof window, "%.17g", (kWindow - 1) / kRate);
  std::snprintf(hop, sizeof hop, "%.17g", kHop / kRate);
  soundtest::TempDir dir;
  std::printf("descriptors_vs_aubio: %s (start)\n\n", analysis_bench::loadAverageText().c_str());
  std::printf(
      "| length | oscordescriptor, 4 descriptors: CPU s, peak MB | aubio C library, 4 "
      "descriptors: CPU s, peak MB | CPU ratio | oscordescriptor, all 6: CPU s, peak MB |\n");
  std::printf("|---|---|---|---|---|\n");
  std::string lastMine;
  std::string lastTheirs;
  for (double s : secs) {
    const std::string path = dir.file("long.wav");
    if (!analysis_bench::writeLongSound(path, s)) {
      std::fprintf(stderr, "descriptors_vs_aubio: cannot write %s\n", path.c_str());
      return 1;
    }
    const std::vector<std::string> common = {ours, "-q", "-t",   "hann", "-p",
                                             "0",  "-w", window, "-s",   hop};
    std::vector<std::string> four = common;
    four.insert(four.end(), {"-d", "centroid,spread,rolloff,decrease", path});
    std::vector<std::string> six = common;
    six.push_back(path);
    const ChildRun mine = analysis_bench::bestOfRuns(four, runs);
    const ChildRun all = analysis_bench::bestOfRuns(six, runs);
    const ChildRun theirs = analysis_bench::bestOfRuns({peer, path}, runs);
    if (!mine.ok || !all.ok || !theirs.ok) {
      std::fprintf(stderr, "descriptors_vs_aubio: a run on %s failed\n", path.c_str());
      return 1;
    }
    std::printf("| %s | %.2f, %.1f | %.2f, %.1f | %.2f | %.2f, %.1f |\n",
                analysis_bench::lengthName(s).c_str(), mine.cpu, mine.peakKb / 1024.0, theirs.cpu,
                theirs.peakKb / 1024.0, mine.cpu / theirs.cpu, all.cpu, all.peakKb / 1024.0);
    std::fflush(stdout);
    lastMine = mine.out;
    lastTheirs = theirs.out;
  }
  compareValues(lastMine, lastTheirs);
  std::printf("\ndescriptors_vs_aubio: %s (end)\n", analysis_bench::loadAverageText().c_str());
  return 0;
}
