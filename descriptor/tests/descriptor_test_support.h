// Shared helpers of the descriptor engine's tests: generated signals, sound files written through
// libsndfile, an in-memory reader, and a direct run of the compute driver.
#ifndef DESCRIPTOR_TESTS_DESCRIPTOR_TEST_SUPPORT_H
#define DESCRIPTOR_TESTS_DESCRIPTOR_TEST_SUPPORT_H

#include <array>
#include <string>
#include <vector>

#include "common/abstract_reader.h"
#include "descriptor/api/oscordescriptor.h"

namespace dtest {

// A sound held in memory, interleaved.
class MemoryReader : public oscorcommon::AbstractReader {
 public:
  MemoryReader(std::vector<double> samples, int rate, int channels, int announcedFrames = -1);
  bool open(const char*, int, int) override { return true; }
  void close(bool) override {}
  int read(double* dst, int first, int count) override;
  int sampleRate() override { return rate_; }
  int channels() override { return channels_; }
  int frames() override { return announced_; }

 private:
  std::vector<double> samples_;
  int rate_;
  int channels_;
  int frames_;
  int announced_;
};

struct Analysis {
  std::vector<double> times;
  std::array<std::vector<double>, 6> values;
  std::string error;
};

struct Request {
  double rate = 0.0;
  oscordescriptor::window_type window = oscordescriptor::WINDOW_BLACKMAN;
  double windowSize = 0.06;
  double hopSize = 0.02;
  int padding = 1;
  std::vector<oscordescriptor::descriptor_type> descriptors = {
      oscordescriptor::LOUDNESS,          oscordescriptor::SHARPNESS,
      oscordescriptor::SPECTRAL_CENTROID, oscordescriptor::SPECTRAL_DECREASE,
      oscordescriptor::SPECTRAL_ROLLOFF,  oscordescriptor::SPECTRAL_SPREAD};
};

// Runs the compute driver on the calling thread over a memory sound (blockFrames 0: the usual
// block length).
Analysis analyse(const std::vector<double>& samples, int rate, int channels, const Request& request,
                 int blockFrames = 0, int announcedFrames = -1);

// Runs a whole analysis through the exported API on a file; waits for its end.
Analysis analyseFile(const std::string& path, const Request& request);

std::vector<double> sine(int n, double rate, double frequency, double amplitude,
                         double phase = 0.0);
std::vector<double> whiteNoise(int n, unsigned seed, double amplitude);
void writeSound(const std::string& path, int rate, int channels,
                const std::vector<double>& samples);
// A fresh path in the test's temporary folder.
std::string tempPath(const std::string& name);

double median(std::vector<double> v);

}  // namespace dtest

#endif  // DESCRIPTOR_TESTS_DESCRIPTOR_TEST_SUPPORT_H
