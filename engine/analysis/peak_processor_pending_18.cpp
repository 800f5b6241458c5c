// Harmonic replacement as the option-off peak processing has it: the frame's peaks stay as
// analysed.
#include "engine/analysis/peak_processor.h"

namespace trv_2_99_115 {

void PeakProcessor::replacePeaks(DataFrameAna& /*frame*/, bool /*useScaledVuLimit*/,
                                 const kelvo::KelvoVectorDC<float>& /*targetEnv*/) {}

}  // namespace trv_2_99_115
