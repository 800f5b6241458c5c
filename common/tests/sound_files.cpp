/*
 * Interleaved doubles either go through the sound writer into a WAV file inside a TempDir, or stay
 * in memory behind a MemoryReader. The ramp gives each sample of a sound its own value, so a
 * shifted or swapped sample shows up in a comparison. MemoryReader adds to its counters on every
 * read, and nothing here resets them.
 */
#include "common/tests/sound_files.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/sound_writer.h"

namespace soundtest {

namespace {
std::atomic<int> folderCount{0};
}

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  path_ = (base /
           ("oscorcommon_test_" + std::to_string(getpid()) + "_" + std::to_string(folderCount++)))
              .string();
  // The process id may have been used before, so leftovers under the same name are deleted to
  // start from an empty folder.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

void writeWav(const std::string& path, int rate, int channels, const std::vector<double>& samples) {
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, rate, channels, samples);
}

double rampValue(long long frame, int channel, int channels) {
  // The divisor is 2^20, so the division is exact, and the + 1 keeps the first sample apart from
  // zero padding: frame 2, channel 1 of 2 gives 6 / 1048576.
  return static_cast<double>(frame * channels + channel + 1) / 1048576.0;
}

std::vector<double> ramp(int frames, int channels) {
  std::vector<double> v(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      v[static_cast<std::size_t>(f) * channels + c] = rampValue(f, c, channels);
    }
  }
  return v;
}

std::vector<char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

MemoryReader::MemoryReader(int rate_, int channels_, std::vector<double> samples_)
    : rate(rate_),
      channelCount(channels_),
      declaredFrames(static_cast<int>(samples_.size()) / std::max(channels_, 1)),
      available(declaredFrames),
      samples(std::move(samples_)) {}

int MemoryReader::read(double* dst, int first, int count) {
  ++reads;
  // This is the end of the furthest request, one past its last frame, even when that lies beyond
  // the available frames: first 10 and count 5 give 15.
  furthestFrame = std::max(furthestFrame, static_cast<long long>(first) + count);
  int inside = 0;
  for (int k = 0; k < count; ++k) {
    const long long f = static_cast<long long>(first) + k;
    const bool there = f >= 0 && f < available;
    if (there) ++inside;
    for (int c = 0; c < channelCount; ++c) {
      dst[static_cast<std::size_t>(k) * channelCount + c] =
          there ? samples[static_cast<std::size_t>(f) * channelCount + c] : 0.0;
    }
  }
  return inside;
}

}  // namespace soundtest
