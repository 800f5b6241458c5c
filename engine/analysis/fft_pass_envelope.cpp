// The envelope pass of the analysis pipeline: for every frame the passes before it have
// finished, the frame statistics are reset, the spectral envelope is estimated and turned into
// the correction envelope of the frame's transformation (unless -syntr leaves that to the
// synthesis), which the peak processing then applies.
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"

namespace trv_2_99_115 {

Fft::QueuePos Fft::modifyDilationAndTranspositionParameters() {
  const QueuePos limit = nearerAhead(*this, pos(ePosEnvScan), pos(ePosVuf), pos(ePosSyncLimit));
  for (QueuePos p = pos(ePosEnvScan); p != limit; ++p) {
    AnaFrame& frame = **p;
    if (frame.fhead.eof) continue;
    frame.mVoiced_Energy_Before_Envelope = -1.0f;
    frame.mFirstPartialAmpRatio = -1.0f;
    frame.mMixed_Energy_Before_Envelope = -1.0f;
    frame.mUnvoiced_Energy_Before_Envelope = -1.0f;
    frame.mLoudnessWeighted_Energy_Before_Envelope = -1.0f;
    frame.mSonie = -1.0f;
    frame.mFirstPartialAmpPos = 0.0f;
    if (mEnvProc == nullptr || frame.mEnv.mvPart.size() == 0) continue;
    if (mEnvKind != 260 && mTrueEnv == nullptr) continue;
    calcEnvelope(frame, frame.mEnv, frame.mEnvPha);
    frame.mEnv.mCont = 15;
    frame.mEnv.mLogRep = true;
    if (mEnvProc->mTrueEnvPhase) frame.mEnvPha.mCont = 15;
    if (mSynTr) continue;
    mEnvProc->prepEnvWeights(frame);
    mEnvProc->transformEnvelope(&frame, mPeakProc, mIsTEnv, false);
  }
  pos(ePosEnvScan) = limit;
  pos(ePosEnvDone) = limit;
  return limit;
}

}  // namespace trv_2_99_115
