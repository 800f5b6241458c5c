// The Fourier stage of the descriptor graph: the forward transform of every windowed frame, its
// amplitude spectrum (spectral chain) and its reduction to the bins below the maximum frequency
// (perceptual chain).
#ifndef DESCRIPTOR_ALGORITHMS_FOURIER_TRANSFORMS_H
#define DESCRIPTOR_ALGORITHMS_FOURIER_TRANSFORMS_H

#include <vector>

#include "descriptor/framework/abstract_descriptor.h"

namespace oscordescriptor {

// Spectra that leave out their `firstBin` lowest bins.
class AbstractSpectrum {
 public:
  explicit AbstractSpectrum(int firstBin_) : firstBin(firstBin_) {}
  virtual ~AbstractSpectrum() = default;
  int firstBin;
};

// The packed real spectrum of fftSize points of the zero-padded windowed frame: value 0 the 0 Hz
// term, value 1 the term at half the sampling rate, then real and imaginary parts of bins 1 ..
// N/2 - 1.
class ForwardFourierTransform : public AbstractDescriptor {
 public:
  explicit ForwardFourierTransform(ModelingSpace* space);
  const char* getName() const override { return "ForwardFourierTransform"; }
  void setup(lf_FFTPlan* plan) override;

 protected:
  void run() override;
};

struct SpectrumEstimationAlgorithm {
  double scale = 0.0;               // g: 2 / (sum of the window)
  std::vector<double> frequencies;  // Hz of bins 0 .. N/2
  int* slots = nullptr;
  int axisRequested = 0;
};

// Amplitudes (variation slot 0) and bin frequencies in Hz (slot 1) of N/2 + 1 bins; a sinusoid
// on a bin shows its own amplitude.
class MagnitudeSpectrumAlt : public AbstractDescriptor, public AbstractSpectrum {
 public:
  explicit MagnitudeSpectrumAlt(ModelingSpace* space);
  const char* getName() const override { return "MagnitudeSpectrum"; }
  void setup(lf_FFTPlan* plan) override;

  int variationSlots[2];
  SpectrumEstimationAlgorithm record;

 protected:
  void run() override;
};

// The complex bins 0 .. K - 1 below the maximum frequency, the Nyquist term cleared from bin 0.
class ReducedFourierTransform : public AbstractDescriptor, public AbstractSpectrum {
 public:
  ReducedFourierTransform(ModelingSpace* space, double maxFrequency);
  const char* getName() const override { return "ReducedFourierTransform"; }
  void setup(lf_FFTPlan* plan) override;

  double maxFrequency;
  int reducedBinCount = 0;

 protected:
  void run() override;
};

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_ALGORITHMS_FOURIER_TRANSFORMS_H
