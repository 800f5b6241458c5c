// The envelope, glottal-model and dilation pass of the analysis pipeline, in its option-off
// form: no envelope is estimated or transformed and the frames keep their transposition and
// dilation factors. The glottal-model and envelope-warping subsystem fills it in.
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"

namespace trv_2_99_115 {

Fft::QueuePos Fft::modifyDilationAndTranspositionParameters() {
  const QueuePos limit = nearerAhead(*this, pos(ePosEnvScan), pos(ePosVuf), pos(ePosSyncLimit));
  pos(ePosEnvScan) = limit;
  pos(ePosEnvDone) = limit;
  return limit;
}

}  // namespace trv_2_99_115
