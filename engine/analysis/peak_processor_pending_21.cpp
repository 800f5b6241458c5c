// The synthesis-side calls of the peak processor in the form they take without peak
// transformation: the amplitude restart compensation is off, the peaks are neither scaled nor
// rebuilt, and the shift leaves every bin where it is (the output spectrum is the frame's own).

#include <algorithm>

#include "engine/analysis/peak_processor.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

void PeakProcessor::getAmpRestartFac(DataFrameAna& frame) {
  (void)frame;
}

void PeakProcessor::reconstructAPF(DataFrameAna& frame, kelvo::KelvoVectorDC<float>& phase,
                                   kelvo::KelvoVectorDC<float>& phaseDiff, bool flag, bool sse) {
  (void)frame;
  (void)phase;
  (void)phaseDiff;
  (void)flag;
  (void)sse;
}

void PeakProcessor::scalePeaks(DataFrameAna& frame, int channel, bool sinMixGiven, float sinMix,
                               float noiseMix, bool useResidual, double limitFreq,
                               kelvo::KelvoVectorDC<float>& phase,
                               kelvo::KelvoVectorDC<float>* phaseDiff) {
  (void)frame;
  (void)channel;
  (void)sinMixGiven;
  (void)sinMix;
  (void)noiseMix;
  (void)useResidual;
  (void)limitFreq;
  (void)phase;
  (void)phaseDiff;
}

void PeakProcessor::shiftPeaksAS(DataFrameAna& frame, const PeakSLInfo2& slopes, float meanTransp,
                                 float lastTransp, float noiseMix, float sinMix, bool useResidual,
                                 const kelvo::KelvoVectorDC<std::uint8_t>& transientFlags) {
  (void)slopes;
  (void)meanTransp;
  (void)lastTransp;
  (void)noiseMix;
  (void)sinMix;
  (void)useResidual;
  (void)transientFlags;
  const int n = std::min(frame.mvOriCplx.size(), mvOutCplx.size());
  for (int k = 1; k < n; ++k) mvOutCplx[k] = frame.mvOriCplx[k];
}

}  // namespace trv_2_99_115
