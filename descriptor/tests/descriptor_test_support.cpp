/*
 * Supplies tests with generated signals, temporary sound files and two ways to run an analysis.
 * analyse feeds samples through a MemoryReader to the compute driver on the calling thread and
 * cuts the result block into columns, and its errors leave as exceptions. analyseFile goes through
 * the handle-based API, polls until the run ends and returns errors as text. Temporary files share
 * one folder per process, which is removed at exit.
 */
#include "descriptor/tests/descriptor_test_support.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "descriptor/api/process_handle.h"
#include "tests/support/sound_writer.h"

namespace dtest {

// frames_ is counted from samples_, not from the parameter, which is empty after the move; this
// relies on samples_ being declared first. A non-negative announcedFrames overrides only what
// frames() reports, so a reader can promise more than it holds.
MemoryReader::MemoryReader(std::vector<double> samples, int rate, int channels, int announcedFrames)
    : samples_(std::move(samples)),
      rate_(rate),
      channels_(channels),
      frames_(static_cast<int>(samples_.size()) / channels),
      announced_(announcedFrames < 0 ? frames_ : announcedFrames) {}

// Fills all of dst, with zeros for frames outside the sound, and returns how many frames were
// real. With 100 frames held, reading 10 from 95 gives five frames, five zero frames and the
// result 5.
int MemoryReader::read(double* dst, int first, int count) {
  int inside = 0;
  for (int i = 0; i < count; ++i) {
    // The sum is formed in 64 bits so that a position near the int limit cannot overflow.
    const long long frame = static_cast<long long>(first) + i;
    const bool in = frame >= 0 && frame < frames_;
    inside += in ? 1 : 0;
    for (int c = 0; c < channels_; ++c) {
      dst[static_cast<std::size_t>(i) * channels_ + c] =
          in ? samples_[static_cast<std::size_t>(frame) * channels_ + c] : 0.0;
    }
  }
  return inside;
}

Analysis analyse(const std::vector<double>& samples, int rate, int channels, const Request& request,
                 int blockFrames, int announcedFrames) {
  oscordescriptor::process_handle h;
  h.reader = std::make_unique<MemoryReader>(samples, rate, channels, announcedFrames);
  h.sampling_rate = request.rate > 0.0 ? request.rate : rate;
  h.window_shape = request.window;
  h.window_size = request.windowSize;
  h.hop_size = request.hopSize;
  h.fft_padding = request.padding;
  for (auto d : request.descriptors) h.slots[d] = 1;
  for (int i = 0; i < 6; ++i) {
    // The marks become column numbers in index order, whatever order the request used. They start
    // at 1 because column 0 of the results holds the times, and 0 stays free to mean not
    // requested.
    if (h.slots[i] != 0) h.slots[i] = ++h.requested;
  }
  h.progress.callback = [](void*, double) { return true; };
  oscordescriptor::computeDescriptors(h, blockFrames);
  Analysis a;
  a.times.assign(h.results.begin(), h.results.begin() + h.resultRows);
  for (int t = 0; t < 6; ++t) {
    if (h.slots[t] == 0) continue;
    // Results are stored column after column, each resultRows long. With 47 rows, slot 2 starts at
    // element 94.
    const auto begin = h.results.begin() + static_cast<std::ptrdiff_t>(h.slots[t]) * h.resultRows;
    a.values[t].assign(begin, begin + h.resultRows);
  }
  return a;
}

Analysis analyseFile(const std::string& path, const Request& request) {
  const char* paths[] = {path.c_str()};
  oscordescriptor::process_handle* h =
      oscordescriptor::process(1, paths, request.rate, request.window, request.windowSize,
                               request.hopSize, request.padding, request.descriptors);
  while (oscordescriptor::getState(h) == oscordescriptor::PROCESS_RUNNING) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Analysis a;
  // Text, times and values are copied into the Analysis before shutdown ends the use of the
  // handle.
  a.error = oscordescriptor::getErrorMessage(h);
  if (a.error.empty()) {
    oscordescriptor::getDescriptorTimes(h, a.times);
    for (auto d : request.descriptors) oscordescriptor::getDescriptorValues(h, d, a.values[d]);
  }
  oscordescriptor::shutdown(h);
  return a;
}

std::vector<double> sine(int n, double rate, double frequency, double amplitude, double phase) {
  std::vector<double> v(static_cast<std::size_t>(n));
  const long double w = 2.0L * 3.14159265358979323846264338327950288L * frequency / rate;
  for (int i = 0; i < n; ++i) {
    v[static_cast<std::size_t>(i)] = amplitude * static_cast<double>(std::sin(w * i + phase));
  }
  return v;
}

std::vector<double> whiteNoise(int n, unsigned seed, double amplitude) {
  // A fixed seed repeats the same signal on each run. The standard fixes the generator's sequence
  // but not how the distribution maps it, so exact samples may differ between standard libraries.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) x = uniform(generator);
  return v;
}

void writeSound(const std::string& path, int rate, int channels,
                const std::vector<double>& samples) {
  // Samples are stored as 64-bit floats, so a test reads back what it generated, without
  // quantization.
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, rate, channels, samples);
}

namespace {

std::filesystem::path testFolder() {
  // The process id keeps test programs that run at the same time out of each other's folder.
  return std::filesystem::temp_directory_path() /
         ("oscordescriptor_tests_" + std::to_string(getpid()));
}

void removeTestFolder() {
  // The overload with an error code is used because an exception leaving an exit handler would end
  // the program.
  std::error_code ignored;
  std::filesystem::remove_all(testFolder(), ignored);
}

}  // namespace

std::string tempPath(const std::string& name) {
  // The static initializer runs once, so the cleanup is registered on the first call however many
  // paths are asked for.
  static const bool registered = [] { return std::atexit(removeTestFolder) == 0; }();
  (void)registered;
  const auto dir = testFolder();
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  // An even count takes the mean of the two middle values: 1, 2, 3, 4 gives 2.5.
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace dtest
