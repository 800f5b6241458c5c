/*
 * Turns settings given in seconds and Hz into checked sample counts, buffers and a window. The
 * constructor works in dependency order: the resampler decides the analysis rate, the rate gives
 * window and hop, the window gives the FFT size, and window and centering give the ring buffer
 * size. The rate and size helpers are free functions, so process() can refuse a frame shape by the
 * same arithmetic before a worker starts. Invalid settings raise LLDException.
 */
#include "descriptor/framework/global_parameters.h"

#include <cmath>
#include <limits>

#include "descriptor/api/lld_exception.h"
#include "fft/libfft.h"

namespace oscordescriptor {

namespace {

// A rate truncated to an integer, as the resampler takes it. Rates the int cannot hold are
// refused by the later checks; keep the truncation defined.
int truncatedRate(double rate) {
  // Zero thus stands for a rate that is unusable or below 1 Hz, and the callers do not treat two
  // zeros as equal rates.
  if (!std::isfinite(rate) || rate <= 0.0) return 0;
  // Converting a double beyond the range of int is undefined in C++, so large rates are clamped.
  if (rate >= 2147483647.0) return 2147483647;
  return static_cast<int>(rate);
}

// Sets up the streaming resampler from the rates truncated to integers; equal integers (or a
// 1/1 ratio) leave it inactive.
void setUpResampler(kelvo::Resampler& resampler, double inputRate, double analysisRate,
                    int blockSize) {
  const int in = truncatedRate(inputRate);
  const int out = truncatedRate(analysisRate);
  // frameRate() makes the same test; the two must agree, or frames would be sized for a rate the
  // signal does not have.
  if (in != 0 && in == out) return;
  resampler.setRates(in, out, static_cast<std::uint32_t>(blockSize));
  resampler.fitFirstBlock();
}

}  // namespace

// A sound at 44100 Hz with 44100.7 Hz asked for is analysed at 44100 Hz, because both truncate to
// the same integer.
double frameRate(double inputRate, double analysisRate) {
  const int in = truncatedRate(inputRate);
  return in != 0 && in == truncatedRate(analysisRate) ? inputRate : analysisRate;
}

// Makes the length odd: 0.06 s at 44100 Hz is 2646 samples and becomes 2647. A length at or above
// the limit, or NaN, is returned as it is for the caller to refuse.
double frameSamples(double seconds, double rate) {
  const double samples = std::round(seconds * rate);
  if (!(samples < static_cast<double>(kMaxFftSize))) return samples;
  return std::fmod(samples, 2.0) == 0.0 ? samples + 1.0 : samples;
}

// Rounds up to a power of two, then doubles it `padding` times: 2647 samples with padding 1 give
// 4096, then 8192. The bound of 30 keeps the shift count below the width of long long, and -1
// reports a size that cannot be served.
long long paddedFftSize(double samples, int padding) {
  if (padding < 0 || padding > 30 || !(samples < static_cast<double>(kMaxFftSize))) return -1;
  long long base = 1;
  while (base < samples) base *= 2;
  const long long size = base << padding;
  return size <= kMaxFftSize ? size : -1;
}

// Climbs until paddedFftSize() refuses; -1 means that the window does not fit even unpadded.
int largestFftPadding(double samples) {
  int largest = -1;
  while (largest < 30 && paddedFftSize(samples, largest + 1) > 0) ++largest;
  return largest;
}

GlobalParameters::GlobalParameters(const GlobalSettings& s)
    : chroma(s.chroma), medianNormalize(s.medianNormalize) {
  const int blockSize = s.blockSize < 1 ? 1 : s.blockSize;
  // Runs before the rates are validated, which is why truncatedRate() has to cope with NaN and
  // negative values.
  setUpResampler(resampler, s.inputRate, s.analysisRate, blockSize);

  if (!(s.inputRate >= 0.0) || !std::isfinite(s.inputRate)) {
    throw LLDException(composeMessage("invalid sampling rate specified (", s.inputRate, ")"));
  }
  samplingRate = s.inputRate;
  // An analysis rate of 0 passes here but fails the max frequency check, where the limit becomes 0
  // Hz.
  if (!(s.analysisRate >= 0.0) || !std::isfinite(s.analysisRate)) {
    throw LLDException(composeMessage("invalid resampling rate specified (", s.analysisRate, ")"));
  }
  resamplingRate = s.analysisRate;
  // Rates that truncate to the same integer are one rate: the signal is analysed as it is read.
  // Distinct rates the resampler serves by the ratio 1/1 (767999 and 768000 Hz) pass the signal
  // through, analysed at the rate asked for, as every ratio served by a nearby one is.
  resampling = resampler.active;
  // Replaces the input rate stored above; the sample counts that follow are taken at this rate.
  samplingRate = frameRate(s.inputRate, s.analysisRate);

  // The limit must lie between 500 Hz and half the analysis rate, so no analysis rate below 1000
  // Hz can pass.
  if (!(s.maxFrequency >= 500.0) || s.maxFrequency > samplingRate * 0.5) {
    throw LLDException(composeMessage("invalid max frequency specified (", s.maxFrequency,
                                      "); cannot be more than ", samplingRate * 0.5,
                                      " Hz or less than 500 Hz\n"));
  }
  maxFrequency = s.maxFrequency;

  const double samples = frameSamples(s.windowSeconds, samplingRate);
  if (!(s.windowSeconds >= 0.0) || !(samples < static_cast<double>(kMaxFftSize))) {
    throw LLDException(composeMessage("invalid frame length specified (", s.windowSeconds, ")"));
  }
  windowSize = static_cast<int>(samples);

  const double hopSamples = std::round(s.hopSeconds * samplingRate);
  // A hop of 0 samples would never advance the framing.
  if (!(s.hopSeconds >= 0.0) || s.hopSeconds > s.windowSeconds || !(hopSamples >= 1.0)) {
    throw LLDException(composeMessage("invalid hop size specified (", s.hopSeconds, ")"));
  }
  hopSize = static_cast<int>(hopSamples);

  // A padding that takes the FFT size past the limit is refused rather than overflowing.
  const long long fft = paddedFftSize(windowSize, s.fftPadding);
  if (fft < 1) {
    throw LLDException(composeMessage("invalid FFT padding factor specified (", s.fftPadding, ")"));
  }
  fftSize = static_cast<int>(fft);

  frameBuffer.assign(static_cast<std::size_t>(windowSize), 0.0);
  // `windowValue` receives the scale that makeWindow() derives from the weights, not a weight.
  windowValue = makeWindow(0, windowSize, window);

  if (s.perceptualBands < 0) {
    throw LLDException(
        composeMessage("invalid number of bands specified (", s.perceptualBands, ")"));
  }
  perceptualBands = s.perceptualBands;

  if (s.reducedBandRows != 2) {
    throw LLDException(composeMessage("invalid definition of reduced bands specified (",
                                      s.reducedBandRows, " rows)"));
  }
  // Each band is a lower and upper pair stored side by side, so band j occupies elements 2j and 2j
  // + 1. Equal edges are accepted.
  for (int j = 0; j < s.reducedBandCount; ++j) {
    const double lower = s.reducedBands[2 * j];
    const double upper = s.reducedBands[2 * j + 1];
    if (!(lower <= upper) || !(lower >= 0.0) || !(upper >= 0.0)) {
      throw LLDException(composeMessage("invalid reduced band definition ", lower, " ", upper));
    }
  }
  reducedBands.assign(s.reducedBands, s.reducedBands + 2 * s.reducedBandCount);

  if (s.mfccCount < 0) {
    throw LLDException(composeMessage("invalid number of MFCCs specified (", s.mfccCount, ")"));
  }
  mfccCount = s.mfccCount;
  if (s.autocorrCount < 0) {
    throw LLDException(composeMessage("invalid number of auto-correlation coefficients specified (",
                                      s.autocorrCount, ")"));
  }
  autocorrCount = s.autocorrCount;
  if (s.harmonicCount < 0) {
    throw LLDException(
        composeMessage("invalid number of harmonics specified (", s.harmonicCount, ")"));
  }
  harmonicCount = s.harmonicCount;

  // The edges must not fall from one to the next; starting from 0, repeated values are allowed.
  double previous = 0.0;
  for (double v : chroma.chromaSfmBands) {
    if (!(v >= 0.0) || v < previous) {
      throw LLDException(composeMessage("invalid band definitions for chroma sfm (", v, ")"));
    }
    previous = v;
  }
  if (!(chroma.chromaFreqMin >= 0.0)) {
    throw LLDException(composeMessage("invalid min chroma frequency (", chroma.chromaFreqMin, ")"));
  }
  if (!(chroma.chromaFreqMax > chroma.chromaFreqMin)) {
    throw LLDException(composeMessage("invalid max chroma frequency (", chroma.chromaFreqMax, ")"));
  }
  if (!(chroma.chromaResolution > 0.0)) {
    throw LLDException(composeMessage("invalid chroma resolution (", chroma.chromaResolution, ")"));
  }

  // Zero, negative and NaN all mean no centering, and the span is then just the window.
  if (!(s.centeringSeconds > 0.0)) {
    leadingSkip = 0;
    frameSpan = windowSize;
  } else if (s.centeringSeconds >= s.windowSeconds) {
    const double c = std::round(s.centeringSeconds * samplingRate);
    if (!(c < kMaxFftSize)) {
      throw LLDException(composeMessage("invalid centering length ", s.centeringSeconds,
                                        " is shorter than frame length"));
    }
    int centering = static_cast<int>(c);
    // Both lengths are odd, so their difference halves exactly. With a window of 2647, a centering
    // of 0.1 s at 44100 Hz is 4410, made 4411; the skip is 882 and the span 3529.
    if (centering % 2 == 0) ++centering;
    leadingSkip = (centering - windowSize) / 2;
    frameSpan = centering - leadingSkip;
  } else {
    throw LLDException(composeMessage("invalid centering length ", s.centeringSeconds,
                                      " is shorter than frame length"));
  }

  std::size_t resampledSize = static_cast<std::size_t>(blockSize);
  if (resampler.active) {
    // Rounded up so that a partial sample still has room: a block of 1000 at 160/441 gives 362.8,
    // hence 363. The cast comes first, so the product is not computed in integers.
    resampledSize = static_cast<std::size_t>(
        std::ceil(static_cast<double>(resampler.blockSize) * resampler.up / resampler.down));
  }
  resampledBlock.assign(resampledSize, 0.0);
  // Room for four spans and one more sample: a span of 2647 gives 10589.
  sampleRing = std::make_unique<RingBuffer<double>>(4u * static_cast<unsigned>(frameSpan) + 1u);
}

// Fills `window` and returns 2 divided by the sum of its weights, so weights adding up to 1000
// give 0.002. An empty window or a zero sum returns 0 instead of dividing by zero, and an unlisted
// type leaves `window` as it was passed.
double makeWindow(int type, int size, std::vector<double>& window) {
  const int n = size < 0 ? 0 : size;
  switch (type) {
    case 0:
      window.assign(static_cast<std::size_t>(n), 0.0);
      if (n > 0)
        libfft::window(blackman, n, window.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
      break;
    case 1:
      window.assign(static_cast<std::size_t>(n), 0.0);
      if (n > 0) libfft::window(hamming, n, window.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
      break;
    case 2: {
      // Computed two points longer and stripped of both end points: for a size of 5, seven are
      // computed and the middle five kept.
      std::vector<double> longer(static_cast<std::size_t>(n) + 2, 0.0);
      libfft::window(hanning, n + 2, longer.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
      window.assign(longer.begin() + 1, longer.begin() + 1 + n);
      break;
    }
    case 3:
      window.assign(static_cast<std::size_t>(n), 0.0);
      if (n > 0) {
        libfft::window(hanning2, n, window.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
      }
      break;
    default:
      break;
  }
  double sum = 0.0;
  for (double v : window) sum += v;
  return sum == 0.0 ? 0.0 : 2.0 / sum;
}

}  // namespace oscordescriptor
