#pragma once

#include "engine/graph/mixer_model.h"

namespace trv_2_99_115 {

// Spectral addition (kind "add"): out = ampconst1 * X1 + ampconst2 * X2 over two packed complex
// spectra. The two gains are constant (the settings' ampconst1 and ampconst2) or follow a
// parameter file of lines "time gain1 gain2" with non-decreasing times.
class SPAdd : public MixerModel {
 public:
  // `fileName`: the parameter file, or null for constant gains.
  explicit SPAdd(const char* fileName) : MixerModel(fileName) {}

  // The next line's time and two gains; -1 at the end of the file. A time below the previous
  // breakpoint's is fatal "general:badtimeorder".
  int readNextBreakpoint(SpectralMixer& mixer) override;
  void printInfo(SpectralMixer& mixer) override;
  int advance() override;
  // ampconst1 and ampconst2 at the mixer's frame time.
  int interpolate(SpectralMixer& mixer) override;
  // out.mBD takes in2's size; out.mBD[k] = ampconst1 * in1.mBD[k] + ampconst2 * in2.mBD[k].
  // Returns 0.
  int process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
              DataFrame& out) override;

  // Opens the file and reads its first breakpoint into the model and the mixer's two gains.
  void start(SpectralMixer& mixer);
};

}  // namespace trv_2_99_115
