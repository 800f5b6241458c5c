// The spectral chain's shape descriptors: the limited multi-spectrum (bins 1 .. K below the
// maximum frequency as amplitudes, frequencies, powers, levels and octaves) and the centroid,
// spread, decrease and rolloff computed from it.
#ifndef DESCRIPTOR_ALGORITHMS_SPECTRAL_SHAPE_H
#define DESCRIPTOR_ALGORITHMS_SPECTRAL_SHAPE_H

#include <vector>

#include "descriptor/algorithms/fourier_transforms.h"
#include "descriptor/framework/abstract_descriptor.h"

namespace oscordescriptor {

struct SpectrumConversionAlgorithm {
  int* slots = nullptr;
  int needAmplitudes = 0;
  std::vector<double> octaveAxis;
  int* sourceSlots = nullptr;
  int binCount = 0;
  int firstSourceBin = 1;
};

// Variation slots: 0 amplitude, 1 frequency (Hz), 2 power, 3 level (dB over the frame's floor),
// 4 octaves re 1000 Hz.
class LimitedMultiSpectrum : public AbstractDescriptor, public AbstractSpectrum {
 public:
  LimitedMultiSpectrum(ModelingSpace* space, double maxFrequency);
  const char* getName() const override { return "LimitedMultiSpectrum"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  int variationSlots[5];
  double maxFrequency;
  SpectrumConversionAlgorithm record;

 protected:
  void run() override;
};

// The weighting and frequency scale of the six centroid and spread variations.
struct MomentFlags {
  int* ownSlots = nullptr;
  int* spectrumSlots = nullptr;
  int needHz = 0;
  int needOctaves = 0;
  int needAmplitude = 0;
  int needPower = 0;
  int needLevel = 0;
};

// Variations: weights amplitude / power / level (v mod 3) on Hz (v < 3) or octaves (v >= 3).
class SpectralCentroidAlt : public AbstractDescriptor {
 public:
  SpectralCentroidAlt(ModelingSpace* space, int isOutput);
  const char* getName() const override { return "SpectralCentroid"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  int variationSlots[6];
  MomentFlags record;

 protected:
  void run() override;
};

// The weighted standard deviation of the frequencies around the centroid of the same variation.
class SpectralSpreadAlt : public AbstractDescriptor {
 public:
  explicit SpectralSpreadAlt(ModelingSpace* space);
  const char* getName() const override { return "SpectralSpread"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  int variationSlots[6];
  MomentFlags record;
  int* centroidSlots = nullptr;

 protected:
  void run() override;
};

class SpectralDecreaseAlt : public AbstractDescriptor {
 public:
  explicit SpectralDecreaseAlt(ModelingSpace* space);
  const char* getName() const override { return "SpectralDecrease"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  std::vector<double> weights;

 protected:
  void run() override;
};

class SpectralRolloff : public AbstractDescriptor {
 public:
  explicit SpectralRolloff(ModelingSpace* space);
  const char* getName() const override { return "SpectralRolloff"; }
  void requestInputs() override;
  void setup(lf_FFTPlan* plan) override;

  double rolloffThreshold = 0.95;
  int* spectrumSlots = nullptr;

 protected:
  void run() override;
};

// The kernels of one frame, on plain arrays.
namespace DecreaseAlgorithm {
void initWeights(std::vector<double>& weights, int binCount);
double compute(const double* amplitudes, int binCount, const std::vector<double>& weights);
}  // namespace DecreaseAlgorithm

namespace RolloffAlgorithm {
double compute(const double* powers, const double* frequencies, int binCount, double threshold);
}  // namespace RolloffAlgorithm

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_ALGORITHMS_SPECTRAL_SHAPE_H
