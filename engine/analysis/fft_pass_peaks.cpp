// The sinusoidal peak-processing pass of the analysis pipeline, in its option-off form: the
// peaks of the frames are left as analysed. The pass moves its position over the frames the
// passes before it have finished and keeps the last of them for its next call. The peak
// subsystem fills it in.
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"

namespace trv_2_99_115 {

Fft::QueuePos Fft::afpProcessPeaks() {
  QueuePos& p = pos(ePosPeaks);
  const QueuePos limit = nearerAhead(*this, p, pos(ePosEnvDone), pos(ePosSyncLimit));
  if (p == limit) return p;
  QueuePos last = p;
  while (p != limit) {
    last = p;
    ++p;
  }
  return last;
}

}  // namespace trv_2_99_115
