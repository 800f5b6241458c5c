// The envelope pass of the analysis pipeline: for every frame the passes before it have
// finished, the frame statistics are reset, the frame gets an empty glottal source, its
// spectral envelope is estimated and turned into the correction envelope of the frame's
// transformation (unless -syntr leaves that to the synthesis), which the peak processing then
// applies. The glottal-source estimation and the unvoiced-stretch handling of this pass are not
// part of this engine yet: the options that need them are refused at set-up.
#include <algorithm>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"

namespace trv_2_99_115 {

namespace {

// The frame's glottal source becomes empty: zeros of the envelope size, no parts.
void clearGlottalSource(AnaFrame& frame, bool phase) {
  const int n = frame.mEnv.mvPart.size();
  frame.mSourceNoiseLevel = 0.0f;
  frame.mExSourceFilAmp.mvPart.resize(n);
  std::fill(frame.mExSourceFilAmp.mvPart.data(), frame.mExSourceFilAmp.mvPart.data() + n, 0.0f);
  frame.mExSourceFilAmp.mLogRep = true;
  frame.mExSourceFilAmp.mCont = 0;
  frame.mExSourcePha.mvPart.resize(phase ? n : 0);
  std::fill(frame.mExSourcePha.mvPart.data(), frame.mExSourcePha.mvPart.data() + (phase ? n : 0),
            0.0f);
  frame.mExSourcePha.mCont = 0;
}

}  // namespace

Fft::QueuePos Fft::modifyDilationAndTranspositionParameters() {
  const QueuePos limit = nearerAhead(*this, pos(ePosEnvScan), pos(ePosVuf), pos(ePosSyncLimit));
  for (QueuePos p = pos(ePosEnvScan); p != limit; ++p) {
    AnaFrame& frame = **p;
    if (frame.fhead.eof) continue;
    frame.mVoiced_Energy_Before_Envelope = -1.0f;
    frame.mFirstPartialAmpRatio = -1.0f;
    frame.mFirstPartialAmpPos = 0.0f;
    frame.mMixed_Energy_Before_Envelope = -1.0f;
    frame.mUnvoiced_Energy_Before_Envelope = -1.0f;
    frame.mLoudnessWeighted_Energy_Before_Envelope = -1.0f;
    frame.mSonie = -1.0f;
    if (mEnvProc == nullptr || frame.mEnv.mvPart.size() == 0) continue;
    if (mEnvKind != 260 && mTrueEnv == nullptr) continue;
    const bool phase = mEnvProc->mTrueEnvPhase;
    calcEnvelope(frame, frame.mEnv, frame.mEnvPha);
    frame.mEnv.mCont = 15;
    frame.mEnv.mLogRep = true;
    frame.mEnvPha.mCont = 15;
    // Sized like the estimated envelope (the LPC input is the signal, not the spectrum).
    clearGlottalSource(frame, phase);
    if (mSynTr) continue;
    // A frame without signal has no weights to prepare.
    if (!frame.mZeroFrame) mEnvProc->prepEnvWeights(frame);
    mEnvProc->transformEnvelope(&frame, mPeakProc, mIsTEnv, false);
  }
  pos(ePosEnvScan) = limit;
  pos(ePosEnvDone) = limit;
  return limit;
}

}  // namespace trv_2_99_115
