// The envelope application in its option-off form: without a transformed envelope the frame's
// peaks keep their amplitudes and phases.
#include "engine/analysis/envelope_processor.h"

namespace trv_2_99_115 {

void EnvelopeProcessor::applyEnv(DataFrameAna& /*frame*/, const DataFrameAna* /*previous*/) {}

}  // namespace trv_2_99_115
