#pragma once

#include "engine/graph/mixer_model.h"

namespace trv_2_99_115 {

// Spectral multiplication of two amplitude/phase spectra, by the mixer's kind: "mul" multiplies
// the amplitudes and adds the phases, "amul" multiplies the amplitudes and keeps input 1's
// phases, "pmul" keeps input 1's amplitudes and adds the phases. The phase sum is halved when
// input 2 was written by an FFT, freeze or newfreeze analysis. No parameters, no file.
class SPMul : public MixerModel {
 public:
  explicit SPMul(const char* name) : MixerModel(name) {}

  void printInfo(SpectralMixer& mixer) override;
  // Over the bins of out's amplitude and phase views; returns 0.
  int process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
              DataFrame& out) override;
};

}  // namespace trv_2_99_115
