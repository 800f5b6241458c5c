#pragma once

#include "engine/analysis/zuzoror-pic.h"

namespace trv_2_99_115 {

// Module kind of the spectral mask analysis ("mask").
constexpr int kMaskAnalysisModuleKind = 263;

// Mask-type bits: excess level, shifted frequency, spectral weight.
constexpr int kMaskTypeAmp = 1;
constexpr int kMaskTypeFreq = 2;
constexpr int kMaskTypeWeight = 4;

// The level in dB of a peak amplitude already multiplied by the level scale (32767): 20 log10
// of it, floored at the smallest normal float before the logarithm.
float picMaskLevel(float scaledAmplitude);

// The psychoacoustic ratings of n peaks (frequencies in Hz, levels in dB, increasing
// frequency) into columns 2 (excess level over the masked threshold), 3 (shifted frequency)
// and 4 (spectral weight) of `rows`, five floats per peak; a rating the mask type does not ask
// for is -1.
void picMaskRatings(int n, const float* freqHz, const float* level, int maskType, float* rows);

// The spectral mask analysis: the peaks of each frame with their amplitude, phase, excess level,
// shifted frequency and spectral weight, one row of five floats per peak; the peak frequencies
// in the frame's frequency vector.
class PicMask : public TrackPic {
 public:
  PicMask(Module_Zuzororur* host, int channel) : TrackPic(host, channel) {}
  ~PicMask() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;

  int mMaskType = 6;
  float mLevelScale = 32767.0f;
  DataFrame* mPeakFrame = nullptr;  // owned
};

// The mask type of the input's settings.
int picMaskType(const P_handle& h, int input);

// The factory of the mask analysis: the host (kind 263) with a PicMask, named "Mask analysis
// module", run name "run_mask". A mask type without any of the three bits is a fatal error.
Module* new_mask(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
