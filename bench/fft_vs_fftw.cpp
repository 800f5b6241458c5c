// Times libfft's forward transforms (float and double, real and complex, out of place, through
// the public entry points as the engines call them) on each kernel path the processor runs
// against FFTW with FFTW_MEASURE plans made before timing, for 64 to 16384 points, and prints one
// table per form: nanoseconds per call of every path and of FFTW, and the ratios.
//
//   bench/fft_vs_fftw [--rounds N]
// The library chooses its path once, when it is loaded: the program runs itself once per path
// with LIBFFT_KERNEL_PATH set (`fft_vs_fftw --ours` prints that run's figures). It does so in
// rounds (three unless --rounds says otherwise), the paths in turn, and keeps each figure's
// fastest round, so that a stretch of load from other work on a shared machine does not fall on
// one path only.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/fft_peer_rows.h"
#include "fft/libfft.h"
#include "platform/processor_features.h"

extern char** environ;

namespace {

using namespace fft_bench;

constexpr int kFirst = 64;
constexpr int kLast = 16384;
constexpr int kSizes = 9;
constexpr int kForms = 4;
constexpr int kDefaultRounds = 3;
const char* const kFormNames[kForms] = {"real float", "real double", "complex float",
                                        "complex double"};

const auto real = [](auto* x, auto* X, int n) { libfft::realfft(x, X, n, 1); };
const auto cplx = [](auto* x, auto* X, int n) { libfft::complexfft(x, X, n, 1); };

// One line per size: the four forms' times of this process's path.
void printOurs() {
  for (int n = kFirst; n <= kLast; n *= 2) {
    std::printf("%d %.1f %.1f %.1f %.1f\n", n, realFloatOurs(n, real), realDoubleOurs(n, real),
                complexFloatOurs(n, cplx), complexDoubleOurs(n, cplx));
  }
}

// Runs this program with `--ours` on the given path; false when the run fails.
bool runOurs(const char* path, double (&times)[kSizes][kForms]) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; e++) {
    if (std::strncmp(*e, "LIBFFT_KERNEL_PATH=", 19) != 0) environment.emplace_back(*e);
  }
  environment.push_back(std::string("LIBFFT_KERNEL_PATH=") + path);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char flag[] = "--ours";
  char* argv[] = {self, flag, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  FILE* in = fdopen(fds[0], "r");
  int lines = 0;
  int n = 0;
  while (lines < kSizes && in != nullptr &&
         std::fscanf(in, "%d %lf %lf %lf %lf", &n, &times[lines][0], &times[lines][1],
                     &times[lines][2], &times[lines][3]) == 5) {
    lines++;
  }
  if (in != nullptr) std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  return lines == kSizes && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ours") == 0) {
    printOurs();
    return 0;
  }
  int rounds = kDefaultRounds;
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::atoi(argv[2]);
  } else if (argc != 1) {
    rounds = 0;
  }
  if (rounds < 1) {
    std::fprintf(stderr, "usage: fft_vs_fftw [--rounds N] (N at least 1)\n");
    return 2;
  }
  const platform::ProcessorFeatures features = platform::probeProcessorFeatures();
  std::vector<const char*> paths = {"scalar"};
  if (features.sse2) paths.push_back("sse2");
  if (features.avx2) paths.push_back("avx2");
  // [path][size][form], the fastest of the rounds.
  std::vector<std::vector<std::vector<double>>> ours(
      paths.size(), std::vector<std::vector<double>>(kSizes, std::vector<double>(kForms, 1e30)));
  std::vector<std::vector<double>> fftw(kSizes, std::vector<double>(kForms, 1e30));
  for (int round = 0; round < rounds; round++) {
    for (std::size_t p = 0; p < paths.size(); p++) {
      double times[kSizes][kForms];
      if (!runOurs(paths[p], times)) {
        std::fprintf(stderr, "fft_vs_fftw: the run on the %s path failed\n", paths[p]);
        return 1;
      }
      for (int i = 0; i < kSizes; i++) {
        for (int form = 0; form < kForms; form++) {
          ours[p][i][form] = std::min(ours[p][i][form], times[i][form]);
        }
      }
    }
    for (int i = 0, n = kFirst; n <= kLast; i++, n *= 2) {
      const double peer[kForms] = {realFloatFftw(n), realDoubleFftw(n), complexFloatFftw(n),
                                   complexDoubleFftw(n)};
      for (int form = 0; form < kForms; form++) fftw[i][form] = std::min(fftw[i][form], peer[form]);
    }
  }
  const std::size_t widest = paths.size() - 1;
  std::printf(
      "Forward transforms, nanoseconds per call (fastest batch of %d rounds), per kernel path and "
      "FFTW\n",
      rounds);
  for (int form = 0; form < kForms; form++) {
    std::printf("\n%s\n%6s |", kFormNames[form], "n");
    for (const char* path : paths) std::printf(" %8s", path);
    std::printf(" %8s |", "fftw");
    for (std::size_t p = 1; p < paths.size(); p++) std::printf(" %5s/fftw", paths[p]);
    if (widest >= 2) std::printf(" %s/%s", paths[widest], paths[widest - 1]);
    std::printf("\n");
    for (int i = 0, n = kFirst; n <= kLast; i++, n *= 2) {
      std::printf("%6d |", n);
      for (std::size_t p = 0; p < paths.size(); p++) std::printf(" %8.0f", ours[p][i][form]);
      std::printf(" %8.0f |", fftw[i][form]);
      for (std::size_t p = 1; p < paths.size(); p++) {
        std::printf(" %10.2f", ours[p][i][form] / fftw[i][form]);
      }
      if (widest >= 2) {
        std::printf(" %9.2f", ours[widest][i][form] / ours[widest - 1][i][form]);
      }
      std::printf("\n");
    }
  }
  return 0;
}
