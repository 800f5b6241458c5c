// The analysis settings shared by every descriptor of one modeling space, validated once at
// construction, and the state of the sample pipeline that turns the incoming stream into frames
// (streaming resampler, sample ring, frame buffer, analysis window).
#ifndef DESCRIPTOR_FRAMEWORK_GLOBAL_PARAMETERS_H
#define DESCRIPTOR_FRAMEWORK_GLOBAL_PARAMETERS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "common/resampler.h"

namespace oscordescriptor {

// The chroma options; validated and kept, read by no descriptor of this engine.
struct ChromaSettings {
  bool chromaFftNorm = true;
  int chromaAmplScale = 1;
  double chromaFftThreshold = 0.001;
  double chromaPeakPicking = 0.0;
  bool chromaChromaNorm = true;
  double chromaSfmThreshold = 0.0;
  std::vector<double> chromaSfmBands;
  double chromaFreqMin = 77.0;
  double chromaFreqMax = 1500.0;
  double chromaResolution = 1.0;
  double chromaReference = 440.0;
};

// A ring of samples; one cell always stays empty, so equal indices mean an empty ring.
template <class T>
class RingBuffer {
 public:
  explicit RingBuffer(unsigned capacity) : data(capacity), capacity(capacity) {}
  unsigned buffered() const {
    return writeIndex >= readIndex ? writeIndex - readIndex : writeIndex + capacity - readIndex;
  }
  unsigned room() const { return (readIndex + capacity - 1 - writeIndex) % capacity; }

  std::vector<T> data;
  unsigned writeIndex = 0;
  unsigned readIndex = 0;
  unsigned capacity;
};

// The largest frame or FFT length the engine accepts: lengths stay well inside an int and the
// per-frame storage inside what a host can allocate (about 125 bytes a point of the FFT in all:
// 2 GB at this length).
constexpr long long kMaxFftSize = 1LL << 24;

// The rate the frames are cut at, for a sound at inputRate analysed at analysisRate: the sound's
// own when the two are one whole number of Hz, else the rate asked for.
double frameRate(double inputRate, double analysisRate);
// A frame of `seconds` at `rate`: its length in samples, rounded and made odd (a length of
// kMaxFftSize or more is returned as it is).
double frameSamples(double seconds, double rate);
// The FFT length of a frame of `samples` zero-padded by 2^padding: the smallest power of two
// holding it, times 2^padding; -1 beyond kMaxFftSize (or for a padding below 0).
long long paddedFftSize(double samples, int padding);
// The largest padding exponent whose FFT of a frame of `samples` stays within kMaxFftSize (-1
// when even none does).
int largestFftPadding(double samples);

// The constructor's arguments.
struct GlobalSettings {
  double inputRate = 0.0;
  double analysisRate = 0.0;
  double maxFrequency = 0.0;
  double windowSeconds = 0.06;
  double hopSeconds = 0.02;
  ChromaSettings chroma;
  bool medianNormalize = false;
  int blockSize = 1;
  int fftPadding = 1;
  int perceptualBands = 24;
  // 2 x bandCount edges, column-major (lower, upper) per band.
  const double* reducedBands = nullptr;
  int reducedBandRows = 2;
  int reducedBandCount = 0;
  int mfccCount = 14;
  int autocorrCount = 12;
  int harmonicCount = 20;
  double centeringSeconds = 0.0;
};

class GlobalParameters {
 public:
  // Validates the settings in a fixed order; the first failing check throws LLDException (a zero
  // integer rate throws kelvo::error from the resampler first).
  explicit GlobalParameters(const GlobalSettings& settings);

  double samplingRate = 0.0;
  double resamplingRate = 0.0;
  bool resampling = true;
  double maxFrequency = 0.0;
  int windowSize = 0;
  int hopSize = 0;
  int fftSize = 0;
  int perceptualBands = 0;
  std::vector<double> reducedBands;  // 2 x M, column-major
  int mfccCount = 0;
  int autocorrCount = 0;
  int harmonicCount = 0;
  int frameSpan = 0;
  int leadingSkip = 0;
  ChromaSettings chroma;
  bool medianNormalize = false;
  kelvo::Resampler resampler;
  std::unique_ptr<RingBuffer<double>> sampleRing;
  std::vector<double> resampledBlock;
  std::vector<double> frameBuffer;
  std::vector<double> window;
  double windowValue = 0.0;
};

// Fills `window` with `size` points of the analysis window `type` (0 Blackman, 1 Hamming, 2 Hann
// without its zero end points, 3 squared Hann; any other type leaves it unchanged) and returns
// 2 / (sum of the window), or 0 when that sum is 0.
double makeWindow(int type, int size, std::vector<double>& window);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_FRAMEWORK_GLOBAL_PARAMETERS_H
