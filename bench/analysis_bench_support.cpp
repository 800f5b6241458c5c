/*
 * Generates the benchmark's input sound, runs programs as child processes while measuring them,
 * and reads and formats the benchmark's settings. Repeated measurements go through bestOfRuns,
 * which relies on runChild to report failure in the result's ok flag. Failures come back as return
 * values: false, an empty list, a default result or a fallback text.
 */
#include "bench/analysis_bench_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace analysis_bench {

// The peak stays near 0.2 + 0.6 + 0.01 = 0.81, below full scale, so the 16-bit samples do not
// clip.
bool writeLongSound(const std::string& path, double seconds) {
  constexpr int kRate = 44100;
  constexpr double kPi = 3.14159265358979323846;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::uint64_t state = 12345;
  auto noise = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^52 lie in [0, 2), so the result lies in [-1, 1). Each call
    // advances the shared state, so changing the order or number of calls changes the generated
    // file.
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  const long long frames = std::llround(seconds * kRate);
  const long long clickEvery = kRate / 2;
  std::vector<double> block(2 * 4096);
  bool ok = true;
  for (long long start = 0; start < frames && ok; start += 4096) {
    // The last block may be short: one second is 44100 frames, ten full blocks and one of 3140.
    const long long n = std::min<long long>(4096, frames - start);
    for (long long i = 0; i < n; ++i) {
      const long long k = start + i;
      const double t = static_cast<double>(k) / kRate;
      const long long inClick = k % clickEvery;
      // Drawn once per frame and added to both channels, so the click is identical left and right.
      const double click = inClick < 441 ? 0.6 * noise() * std::exp(-inClick / 60.0) : 0.0;
      block[2 * i] = 0.2 * std::sin(2.0 * kPi * 220.0 * t) + click + 0.01 * noise();
      block[2 * i + 1] = 0.2 * std::sin(2.0 * kPi * 330.0 * t) + click + 0.01 * noise();
    }
    ok = sf_writef_double(file, block.data(), n) == n;
  }
  // The close comes first in the condition so that the file is closed even after a failed write.
  return sf_close(file) == 0 && ok;
}

ChildRun runChild(const std::vector<std::string>& args) {
  ChildRun run;
  // argv points into these strings, so they must stay unchanged until the spawn call has returned.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end, or the read loop below would never see the end of
  // the output.
  close(out[1]);
  char buffer[65536];
  // The output is drained before waiting, since a child that fills the pipe blocks until someone
  // reads and would never exit.
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, where getrusage would add up all the children waited
  // for so far.
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  run.peakKb = usage.ru_maxrss;
  // A child ended by a signal is not counted as exited, so ok stays false although cpu and peakKb
  // are filled.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

ChildRun bestOfRuns(const std::vector<std::string>& args, int runs) {
  ChildRun best;
  for (int r = 0; r < runs; ++r) {
    ChildRun run = runChild(args);
    if (!run.ok) return run;
    // The first run is taken unconditionally because best.cpu starts at 0 and no run could be
    // below it. Peak memory and output come from that same fastest run.
    if (r == 0 || run.cpu < best.cpu) best = run;
  }
  return best;
}

// An option that lacks its value falls through to the final branch and is refused. Options parsed
// before a refusal remain stored in o.
bool parseBenchOptions(int argc, char** argv, const std::string& peerOption, bool allowFamilies,
                       BenchOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--ours" && hasValue) {
      o.ours = argv[++i];
    } else if (a == peerOption && hasValue) {
      o.peer = argv[++i];
    } else if (a == "--runs" && hasValue) {
      o.runs = std::atoi(argv[++i]);
    } else if (a == "--lengths" && hasValue) {
      o.lengths = parseLengths(argv[++i]);
    } else if (a == "--no-families" && allowFamilies) {
      o.families = false;
    } else {
      return false;
    }
  }
  // Also catches bad values: atoi turns a word without digits into 0, and parseLengths returns an
  // empty list.
  return o.runs >= 1 && !o.lengths.empty();
}

std::string programFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::string loadAverageText() {
  double load[3] = {0.0, 0.0, 0.0};
  if (getloadavg(load, 3) != 3) return "load average unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load average %.2f / %.2f / %.2f on %ld processors", load[0],
                load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

std::vector<double> parseLengths(const std::string& text) {
  std::vector<double> lengths;
  std::stringstream in(text);
  std::string word;
  while (std::getline(in, word, ',')) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // The empty word needs its own test, as in "30,,60", and the negated comparison also rejects
    // NaN. One bad word discards the whole list.
    if (word.empty() || *end != '\0' || !(v > 0.0)) return {};
    lengths.push_back(v);
  }
  return lengths;
}

std::string lengthName(double seconds) {
  char text[32];
  // Only whole minutes are shown as minutes: 120 gives "2 min", while 90 gives "90 s".
  if (seconds >= 60.0 && std::fmod(seconds, 60.0) == 0.0) {
    std::snprintf(text, sizeof text, "%g min", seconds / 60.0);
  } else {
    std::snprintf(text, sizeof text, "%g s", seconds);
  }
  return text;
}

}  // namespace analysis_bench
