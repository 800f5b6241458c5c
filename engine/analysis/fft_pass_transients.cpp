// The transient-detection passes of the analysis pipeline, in their option-off form: no
// transient is measured or decided and no frame is held back, so frames go through unchanged.
// The transient subsystem fills these passes in.
#include "engine/analysis/fft_analysis.h"
#include "engine/driver/trv_error.h"

namespace trv_2_99_115 {

void Fft::afpDetectTransients() {
  pos(ePosTransMeasure) = mFrameQueue.end();
}

Fft::QueuePos Fft::transdetect(bool /*oneFrame*/) {
  pos(ePosTransDecide) = pos(ePosTransMeasure);
  return pos(ePosTransDecide);
}

Fft::QueuePos Fft::advanceTransDetQueue() {
  pos(ePosTransScan) = pos(ePosTransLimit);
  pos(ePosTransRelease) = pos(ePosTransLimit);
  return pos(ePosTransLimit);
}

void Fft::getTDBands() {
  if (mTransDetBand.last < mTransDetBand.first) {
    throw InternalError("getTDBands", "mTransDetBand not allowed to be empty\n", -1);
  }
  mHistNumBands = 0;
}

void Fft::initHarmTrBands() {
  mHarmTrBands = 0;
}

}  // namespace trv_2_99_115
