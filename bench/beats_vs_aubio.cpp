// The beat engine against `aubio beat` (Debian aubio-tools, installed by scripts/setup.sh
// --bench) on the generated music families: CPU time of each and F-measure (+-70 ms, the first
// 5 s left out) against the true beats. Both read the same 44.1 kHz WAV files.
//
// Usage: beats_vs_aubio [aubio program, default "aubio"]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "beat/tests/music_signals.h"
#include "common/tests/sound_files.h"

extern char** environ;

namespace {

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::vector<double> ours(const std::string& path, double& cpu) {
  const double before = cpuSeconds(RUSAGE_SELF);
  const char* paths[] = {path.c_str()};
  oscorbeat::process_handle* h =
      oscorbeat::process(1, paths, false, oscorbeat::meter_free, 120.0, 80.0, false, 0.0, 0.0);
  for (;;) {
    const int state = oscorbeat::getState(h);
    if (state == 1 || state == 3 || state == 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<double> beats;
  if (oscorbeat::getErrorMessage(h).empty()) oscorbeat::getMarkers(h, beats);
  oscorbeat::shutdown(h);
  cpu = cpuSeconds(RUSAGE_SELF) - before;
  return beats;
}

// Runs `aubio beat FILE` (an argument vector, no shell) and reads its beat times from its
// standard output.
std::vector<double> aubio(const std::string& program, const std::string& path, double& cpu,
                          bool& ok) {
  std::vector<std::string> args = {program, "beat", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  ok = false;
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 1, 0);
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(child, &status, 0);
  cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
  ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::vector<double> beats;
  const char* p = text.c_str();
  char* end = nullptr;
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    beats.push_back(v);
    p = end;
  }
  return beats;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "aubio";
  soundtest::TempDir dir;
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
    double cpuOurs = 0.0;
    const auto found = beattest::trimBeats(ours(path, cpuOurs));
    double cpuAubio = 0.0;
    bool ok = false;
    const auto theirs = beattest::trimBeats(aubio(program, path, cpuAubio, ok));
    if (!ok) {
      std::fprintf(stderr, "beats_vs_aubio: '%s beat' did not run\n", program.c_str());
      return 1;
    }
    totalOurs += cpuOurs;
    totalAubio += cpuAubio;
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f |\n", family.name,
                beattest::fMeasure(truth, found), beattest::fMeasure(truth, theirs), cpuOurs,
                cpuAubio, cpuOurs / cpuAubio);
  }
  std::printf("| all | | | %.3f | %.3f | %.2f |\n", totalOurs, totalAubio, totalOurs / totalAubio);
  return 0;
}
