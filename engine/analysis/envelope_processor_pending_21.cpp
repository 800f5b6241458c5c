// The envelope steps of the synthesis-side peak processing in the form they take without
// envelope transformation: no weights, no output envelope, no envelope applied.

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/peak_processor.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

void EnvelopeProcessor::prepEnvWeights(DataFrameAna& frame) {
  (void)frame;
}

void EnvelopeProcessor::transformEnvelope(DataFrameAna& frame, PeakProcessor& peaks) {
  (void)frame;
  (void)peaks;
}

void EnvelopeProcessor::applyEnv(DataFrameAna& frame, const kelvo::KelvoVectorDC<float>* weights) {
  (void)frame;
  (void)weights;
}

}  // namespace trv_2_99_115
