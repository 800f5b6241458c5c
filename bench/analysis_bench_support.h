// What the analysis-engine benchmarks share: the generated long sound, a program run as a child
// process with its CPU time and peak memory, the folder of this program and the machine's load.
#ifndef BENCH_ANALYSIS_BENCH_SUPPORT_H
#define BENCH_ANALYSIS_BENCH_SUPPORT_H

#include <string>
#include <vector>

namespace analysis_bench {

// Writes `seconds` of 44.1 kHz stereo 16-bit WAV: a tone in each channel (220 Hz left, 330 Hz
// right), a click (a 10 ms decaying noise burst) every 0.5 s in both, and light noise (fixed
// seeds). Returns false when the file cannot be written.
bool writeLongSound(const std::string& path, double seconds);

struct ChildRun {
  bool ok = false;   // started and exited with status 0
  double cpu = 0.0;  // user + system seconds of the child
  long peakKb = 0;   // its peak resident memory
  std::string out;   // its standard output
};

// Runs args[0] (searched on PATH when it has no slash) with `args` as its argument vector, no
// shell; standard error goes to /dev/null.
ChildRun runChild(const std::vector<std::string>& args);

// The run of least CPU time of `runs` runs (the first failed run, if one fails).
ChildRun bestOfRuns(const std::vector<std::string>& args, int runs);

// The options both benchmarks take: --ours PROGRAM, the peer's option (`peerOption` PROGRAM),
// --runs N, --lengths S,S,... and, where allowed, --no-families. Returns false for anything else
// or a bad value.
struct BenchOptions {
  std::string ours;
  std::string peer;
  int runs = 1;
  std::vector<double> lengths = {30.0, 120.0, 300.0, 600.0};
  bool families = true;
};
bool parseBenchOptions(int argc, char** argv, const std::string& peerOption, bool allowFamilies,
                       BenchOptions& options);

// The folder of the running program.
std::string programFolder();

// "1-minute load average a / b / c" of the machine, for the benchmark's header.
std::string loadAverageText();

// Lengths in seconds from "30,120,300,600"; an empty list for a malformed text.
std::vector<double> parseLengths(const std::string& text);

// "30 s", "2 min", "10 min".
std::string lengthName(double seconds);

}  // namespace analysis_bench

#endif  // BENCH_ANALYSIS_BENCH_SUPPORT_H
