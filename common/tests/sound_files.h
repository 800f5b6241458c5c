// Fixtures of the reader tests: sounds written through libsndfile into a private folder, and an
// in-memory reader whose reads are counted.
#ifndef COMMON_TESTS_SOUND_FILES_H
#define COMMON_TESTS_SOUND_FILES_H

#include <string>
#include <vector>

#include "common/abstract_reader.h"

namespace soundtest {

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Writes interleaved samples as a WAV file of 64-bit floats (values kept exactly).
void writeWav(const std::string& path, int rate, int channels, const std::vector<double>& samples);

// The value of channel c of frame f in the ramp fixtures: exact in every format used here.
double rampValue(long long frame, int channel, int channels);
std::vector<double> ramp(int frames, int channels);

// The bytes of a file.
std::vector<char> fileBytes(const std::string& path);

// A sound held in memory: `frames` frames of `channels` channels; reads outside it give 0.0.
// `available` frames (at most `frames`) are really there: reads past them give zeros and count
// only the available frames, like a file shorter than its header says.
class MemoryReader : public oscorcommon::AbstractReader {
 public:
  MemoryReader(int rate, int channels, std::vector<double> samples);
  bool open(const char*, int, int) override { return true; }
  void close(bool) override {}
  int read(double* dst, int first, int count) override;
  int sampleRate() override { return rate; }
  int channels() override { return channelCount; }
  int frames() override { return declaredFrames; }

  int rate;
  int channelCount;
  int declaredFrames;
  int available;
  std::vector<double> samples;
  int reads = 0;
  long long furthestFrame = 0;
};

}  // namespace soundtest

#endif  // COMMON_TESTS_SOUND_FILES_H
