// The perceptual chain: middle-ear weighting of the reduced spectrum, mapping onto triangular mel
// bands with compression to specific loudness, and the total loudness and sharpness.
#ifndef DESCRIPTOR_ALGORITHMS_PERCEPTUAL_H
#define DESCRIPTOR_ALGORITHMS_PERCEPTUAL_H

#include <memory>
#include <vector>

#include "descriptor/algorithms/fourier_transforms.h"
#include "descriptor/framework/abstract_descriptor.h"

namespace oscordescriptor {

// Amplitude of every reduced bin times the middle-ear transmission at its frequency.
class MiddleEarSpectrumAlt : public AbstractDescriptor, public AbstractSpectrum {
 public:
  explicit MiddleEarSpectrumAlt(ModelingSpace* space);
  const char* getName() const override { return "MiddleEarSpectrum"; }
  void setup(lf_FFTPlan* plan) override;

  std::vector<double> weights;

 protected:
  void run() override;
};

// Fills w with K factors: 0 for bin 0, else g * 10^(-A(i / K * fmax) / 20), A the middle-ear
// attenuation in dB interpolated from its table.
void buildMiddleEarWeights(std::vector<double>& w, int binCount, double maxFrequency, double g);

// Per spectrum bin 1 .. fftSize/2 - 1 (entry k for bin k + 1): its even band and weight and its
// odd neighbour band and weight.
class MelFilterBank {
 public:
  MelFilterBank(int bands, int fftSize, double sampleRate);

  double binWidth;
  std::vector<int> primaryBand;
  std::vector<double> primaryWeight;
  std::vector<int> secondaryBand;
  std::vector<double> secondaryWeight;
};

void buildMelFilters(int bands, int fftSize, double sampleRate, std::vector<int>& primaryBand,
                     std::vector<double>& primaryWeight, std::vector<int>& secondaryBand,
                     std::vector<double>& secondaryWeight);

class PerceptualBandMap {
 public:
  void setUpMelBands(int bands, int binCount, double maxFrequency, int* variationSlots);

  int* variations = nullptr;
  std::unique_ptr<MelFilterBank> melFilters;
};

// Specific loudness of every band (variation slot 2): the mel-weighted sum of the middle-ear
// amplitudes raised to 0.46.
class PerceptualModel : public AbstractDescriptor {
 public:
  PerceptualModel(ModelingSpace* space, int bands);
  const char* getName() const override { return "PerceptualModel"; }
  void setup(lf_FFTPlan* plan) override;

  int variationSlots[3];
  PerceptualBandMap bandMap;

 protected:
  void run() override;
};

class LoudnessAlt : public AbstractDescriptor {
 public:
  LoudnessAlt(ModelingSpace* space, int isOutput);
  const char* getName() const override { return "Loudness"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  int specificLoudnessColumn = 0;

 protected:
  void run() override;
};

class SharpnessAlt : public AbstractDescriptor {
 public:
  explicit SharpnessAlt(ModelingSpace* space);
  const char* getName() const override { return "Sharpness"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  int specificLoudnessColumn = 0;

 protected:
  void run() override;
};

// The per-frame kernels on plain arrays.
double loudnessOf(const double* specificLoudness, int bands);
double sharpnessOf(const double* specificLoudness, int bands, double loudness);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_ALGORITHMS_PERCEPTUAL_H
