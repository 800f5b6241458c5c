// The beat engine's program `oscorbeat` against `aubio beat` (Debian aubio-tools, installed by
// scripts/setup.sh --bench), both run as child processes on the same WAV files:
//  1. the generated music families of the quality tests (44.1 kHz): F-measure (+-70 ms, the
//     first 5 s left out) against the true beats, and CPU seconds;
//  2. songs with drums and bass from 60 to 190 BPM and waltzes: the tempo kept, the F-measure and
//     oscorbeat's downbeat F-measure;
//  3. a generated 44.1 kHz stereo sound (tones, a click every 0.5 s, light noise) of 30 s, 2, 5
//     and 10 minutes: CPU seconds (user + system) and peak memory of `oscorbeat -q` (beats and
//     bar positions, the program's default), of `oscorbeat -q -n` (beat times only) and of
//     `aubio beat`, the best of --runs runs.
// The machine's load average is printed before and after: CPU times grow on a loaded machine.
//
// Usage: beats_vs_aubio [--ours PROGRAM] [--aubio PROGRAM] [--runs N] [--lengths S,S,...]
//                       [--no-families]
// PROGRAM defaults to the oscorbeat of this build (../hosts/oscorbeat/oscorbeat) and to "aubio".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "beat/tests/music_signals.h"
#include "bench/analysis_bench_support.h"
#include "common/tests/sound_files.h"

namespace {

using analysis_bench::ChildRun;
using analysis_bench::runChild;

std::vector<double> numbers(const std::string& text) {
  std::vector<double> values;
  const char* p = text.c_str();
  char* end = nullptr;
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    values.push_back(v);
    p = end;
  }
  return values;
}

bool families(const std::string& ours, const std::string& aubio, const soundtest::TempDir& dir) {
  std::printf(
      "| family | F ours | F aubio | CPU ours (s) | CPU aubio (s) | CPU ratio ours/aubio |\n");
  std::printf("|---|---|---|---|---|---|\n");
  double totalOurs = 0.0;
  double totalAubio = 0.0;
  for (beattest::Family family : beattest::musicFamilies()) {
    family.spec.rate = 44100.0;
    const beattest::Music music = beattest::makeMusic(family.spec);
    const std::string path = dir.file(std::string(family.name) + ".wav");
    soundtest::writeWav(path, 44100, 1, music.samples);
    const auto truth = beattest::trimBeats(music.beats);
    const ChildRun mine = runChild({ours, "-q", "-n", path});
    const ChildRun theirs = runChild({aubio, "beat", path});
    if (!mine.ok || !theirs.ok) {
      std::fprintf(stderr, "beats_vs_aubio: %s did not run\n",
                   mine.ok ? aubio.c_str() : ours.c_str());
      return false;
    }
    totalOurs += mine.cpu;
    totalAubio += theirs.cpu;
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f |\n", family.name,
                beattest::fMeasure(truth, beattest::trimBeats(numbers(mine.out))),
                beattest::fMeasure(truth, beattest::trimBeats(numbers(theirs.out))), mine.cpu,
                theirs.cpu, mine.cpu / theirs.cpu);
  }
  std::printf("| all | | | %.3f | %.3f | %.2f |\n\n", totalOurs, totalAubio,
              totalOurs / totalAubio);
  return true;
}

// The tempo a list of beats keeps: 60 over the median interval between them (0 for fewer than
// two).
double medianTempo(std::vector<double> beats) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
  if (gaps.empty()) return 0.0;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return 60.0 / gaps[gaps.size() / 2];
}

// Songs of 30 s at 44.1 kHz (a kick on the first and third beats, a snare on the others, hats on
// eighths, a bass note on every beat) from slow to fast, and waltzes: the tempo each program
// keeps (60 over the median beat interval), its F-measure and, for oscorbeat (aubio gives no
// bar positions), the F-measure of its downbeats, the first 5 s left out.
bool songs(const std::string& ours, const std::string& aubio, const soundtest::TempDir& dir) {
  std::printf(
      "| song | tempo ours | F ours | downbeat F ours | tempo aubio | F aubio |\n"
      "|---|---|---|---|---|---|\n");
  struct Song {
    double bpm;
    int beatsPerBar;
  };
  const Song list[] = {{60, 4},  {90, 4},  {120, 4}, {150, 4}, {160, 4},
                       {174, 4}, {190, 4}, {120, 3}, {180, 3}};
  for (const Song& song : list) {
    beattest::MusicSpec spec;
    spec.rate = 44100.0;
    spec.bass = true;
    spec.beatsPerBar = song.beatsPerBar;
    const double bpm = song.bpm;
    spec.bpm = [bpm](double) { return bpm; };
    const beattest::Music music = beattest::makeMusic(spec);
    const std::string path = dir.file("song.wav");
    soundtest::writeWav(path, 44100, 1, music.samples);
    const ChildRun mine = runChild({ours, "-q", path});
    const ChildRun theirs = runChild({aubio, "beat", path});
    if (!mine.ok || !theirs.ok) {
      std::fprintf(stderr, "beats_vs_aubio: %s did not run\n",
                   mine.ok ? aubio.c_str() : ours.c_str());
      return false;
    }
    // oscorbeat's lines: time, a tab, the bar position.
    std::vector<double> beats;
    std::vector<double> downbeats;
    const std::vector<double> fields = numbers(mine.out);
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
      beats.push_back(fields[i]);
      if (fields[i + 1] == 1.0) downbeats.push_back(fields[i]);
    }
    std::vector<double> trueDownbeats;
    for (std::size_t i = 0; i < music.beats.size(); ++i) {
      if (music.positions[i] == 0) trueDownbeats.push_back(music.beats[i]);
    }
    const std::vector<double> peer = numbers(theirs.out);
    const auto truth = beattest::trimBeats(music.beats);
    std::printf(
        "| %g BPM %d/4 | %.1f | %.3f | %.3f | %.1f | %.3f |\n", bpm, song.beatsPerBar,
        medianTempo(beattest::trimBeats(beats)),
        beattest::fMeasure(truth, beattest::trimBeats(beats)),
        beattest::fMeasure(beattest::trimBeats(trueDownbeats), beattest::trimBeats(downbeats)),
        medianTempo(beattest::trimBeats(peer)),
        beattest::fMeasure(truth, beattest::trimBeats(peer)));
    std::fflush(stdout);
  }
  std::printf("\n");
  return true;
}

bool lengths(const std::string& ours, const std::string& aubio, const std::vector<double>& secs,
             int runs, const soundtest::TempDir& dir) {
  std::printf(
      "| length | oscorbeat -q: CPU s, peak MB | oscorbeat -q -n: CPU s, peak MB | aubio beat: "
      "CPU s, peak MB | CPU ratio (-q) | CPU ratio (-n) | beats ours / aubio |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (double s : secs) {
    const std::string path = dir.file("long.wav");
    if (!analysis_bench::writeLongSound(path, s)) {
      std::fprintf(stderr, "beats_vs_aubio: cannot write %s\n", path.c_str());
      return false;
    }
    const ChildRun withPositions = analysis_bench::bestOfRuns({ours, "-q", path}, runs);
    const ChildRun timesOnly = analysis_bench::bestOfRuns({ours, "-q", "-n", path}, runs);
    const ChildRun theirs = analysis_bench::bestOfRuns({aubio, "beat", path}, runs);
    if (!withPositions.ok || !timesOnly.ok || !theirs.ok) {
      std::fprintf(stderr, "beats_vs_aubio: a run on %s failed\n", path.c_str());
      return false;
    }
    std::printf("| %s | %.2f, %.1f | %.2f, %.1f | %.2f, %.1f | %.2f | %.2f | %zu / %zu |\n",
                analysis_bench::lengthName(s).c_str(), withPositions.cpu,
                withPositions.peakKb / 1024.0, timesOnly.cpu, timesOnly.peakKb / 1024.0, theirs.cpu,
                theirs.peakKb / 1024.0, withPositions.cpu / theirs.cpu, timesOnly.cpu / theirs.cpu,
                numbers(timesOnly.out).size(), numbers(theirs.out).size());
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  analysis_bench::BenchOptions o;
  o.ours = analysis_bench::programFolder() + "/../hosts/oscorbeat/oscorbeat";
  o.peer = "aubio";
  if (!analysis_bench::parseBenchOptions(argc, argv, "--aubio", true, o)) {
    std::fputs(
        "usage: beats_vs_aubio [--ours PROGRAM] [--aubio PROGRAM] [--runs N] "
        "[--lengths S,S,...] [--no-families]\n",
        stderr);
    return 2;
  }
  soundtest::TempDir dir;
  std::printf("beats_vs_aubio: %s (start)\n\n", analysis_bench::loadAverageText().c_str());
  if (o.families && !families(o.ours, o.peer, dir)) return 1;
  if (o.families && !songs(o.ours, o.peer, dir)) return 1;
  if (!lengths(o.ours, o.peer, o.lengths, o.runs, dir)) return 1;
  std::printf("\nbeats_vs_aubio: %s (end)\n", analysis_bench::loadAverageText().c_str());
  return 0;
}
