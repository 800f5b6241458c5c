// The eight-lane (AVX2) form of the spectrum conversion with frequencies. The only code of the
// analysis compiled for AVX2; everything it uses besides its entry has internal linkage.
#include "engine/analysis/cartofreq_lanes.h"

namespace trv_2_99_115 {

float cartToAmpPhaseFreqAvx2(int half, float dphi, float w, float toHz, float toRad, float dcAmp,
                             float dcPhase, const float* spectrum, float* ampPhase,
                             float* frequencies, float* prevPhase) {
  return cartToAmpPhaseFreqLanes<AvxLanes>(half, dphi, w, toHz, toRad, dcAmp, dcPhase, spectrum,
                                           ampPhase, frequencies, prevPhase);
}

}  // namespace trv_2_99_115
