// The envelope steps of the synthesis-side peak processing in the form they take without
// envelope transformation: no weights, no output envelope, no envelope applied.

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/peak_processor.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

void EnvelopeProcessor::applyEnv(DataFrameAna& frame, const DataFrameAna* previous) {
  (void)frame;
  (void)previous;
}

}  // namespace trv_2_99_115
