#pragma once

// Glottal closure instant of an analysis frame: the most negative sample of the spectral
// residual (spectrum without its envelope, band f0/2 ... mMaxFreq) within mPeriods fundamental
// periods around the centre of the analysis window.

#include "engine/analysis/glottal/lf_glott_model.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

class EstimGCIData {
 public:
  // The offset in seconds of the closure instant from the window centre t0 (samples). amp and
  // phase are bins 0 ... N/2 of the frame's spectrum (their length fixes N), logEnv and envPhase
  // the envelope's natural-log amplitude and phase per bin, window the analysis window values.
  // The searched segment is clipped to the samples that both the residual and the window hold;
  // a window value of 0 leaves its sample undivided. kelvo::error when the inverse FFT fails or
  // the segment holds no sample.
  float getGCIFromSpectrum(const kelvo::Container::VectorSlice<float>& amp,
                           const kelvo::Container::VectorSlice<float>& phase,
                           const GlottFloatVector& logEnv, const GlottFloatVector& envPhase,
                           double t0, const GlottFloatVector& window, float sr, float f0);

  float mPeriods = 1.33f;
  float mMaxFreq = 4000.0f;
  GlottFloatVector mPhase;
  GlottComplexVector mSpectrum;
  GlottFloatVector mSegment;
  bool mUnwindow = true;
};

}  // namespace trv_2_99_115
