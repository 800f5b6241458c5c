// The sinusoid classification and voicing passes of the analysis pipeline, in their option-off
// form: no peak is classified, and every pass moves its queue positions past the frames it would
// have handled, so frames go through unchanged. The voicing subsystem fills these passes in.
#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

void Fft::afpClassifySinusoids() {
  // Past the last frame handled: the end of the queue, or the frame after an end frame.
  QueuePos& p = pos(ePosClassify);
  const QueuePos end = mFrameQueue.end();
  while (p != end) {
    const bool last = (*p)->fhead.eof;
    ++p;
    if (last) break;
  }
  mClassifyStarted = true;
}

Fft::QueuePos Fft::finalizeVUF() {
  pos(ePosVuf) = pos(ePosSyncLimit);
  return pos(ePosVuf);
}

void Fft::adaptSinThresholds(int /*windowLength*/, float /*mainLobeBins*/) {
  // No classification, so no thresholds: the table stays empty.
}

}  // namespace trv_2_99_115
