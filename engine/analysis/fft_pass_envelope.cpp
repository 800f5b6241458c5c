// The envelope and transposition pass of the analysis pipeline. It walks the queued frames twice:
// - the Rd walk gives each frame its glottal shape parameter Rd (the -envrd setting, or
//   estimated from the spectrum, frame by frame or Viterbi-smoothed over each voiced segment)
//   and saves the analysed phases and bin frequencies once an envelope transformation needs
//   them;
// - the envelope walk, over the frames whose Rd is final, turns transposition into dilation in
//   unvoiced stretches under shape invariance (-keepUV), removes the LF glottal pulse from the
//   frame, estimates the envelope of what remains and the glottal closure instant, and hands the
//   frame to the envelope transformation (unless -syntr leaves that to the synthesis).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"
#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/graph/module.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr double kEnvPassFar = 4611686018427387904.0;  // 2^62: nothing found
constexpr float kEnvPassEps = 1.1920929e-07f;

// The frame's time in this pass: the last boundary of its subsegments.
double envPassTime(const AnaFrame& f) {
  const kelvo::KelvoVectorDC<double>& t = f.fhead.origTimes;
  return t.size() > 0 ? t[t.size() - 1] : f.fhead.inSegEndTime;
}

bool envPassVoiced(const AnaFrame& f) {
  const double f0 = f.fhead.extInfo.mF0;
  return f0 > 0.0 && f0 < f.fhead.extInfo.mVUFreq;
}

// The analysed phases and bin frequencies, kept for the synthesis.
void envPassSavePhases(AnaFrame& f) {
  ExtendedHeaderInfo& x = f.fhead.extInfo;
  const int n = f.mPha.size();
  x.mSinPha.resize(n);
  for (int i = 0; i < n; ++i) x.mSinPha[i] = f.mPha[i];
  const int m = f.mFre.size();
  x.mSinFre.resize(m);
  x.mSinFre.setcol(f.mFre.iscol());
  x.mSinFre.setchar(f.mFre.ischar());
  std::copy(f.mFre.data(), f.mFre.data() + m, x.mSinFre.data());
}

// The source `src` (glottal pulse) taken out of the envelope `env`; a linear source leaves a
// logarithmic envelope through the four-wide logarithm.
void envPassRemoveSource(AmpComponent& env, const AmpComponent& src,
                         kelvo::KelvoVectorDC<float>& work) {
  if ((env.mCont & src.mCont) != src.mCont || !env.mLogRep || src.mLogRep) {
    remComponent(env, src);  // its checks and the other representations
    return;
  }
  const int n = src.mvPart.size();
  if (env.mvPart.size() != n) {
    remComponent(env, src);  // refuses the size mismatch
    return;
  }
  work.resize(n);
  std::copy(src.mvPart.data(), src.mvPart.data() + n, work.data());
  logVectorPs(work.data(), n);
  for (int i = 0; i < n; ++i) env.mvPart[i] -= work[i];
  env.mCont -= src.mCont;
}

}  // namespace

bool Fft::envPassShapeInvariant() const {
  return mEnvProc != nullptr && mEnvProc->mShapeInvariant && module != nullptr &&
         module->mKind == kFftAnalysisModuleKind;
}

void Fft::closeRdSegment() {
  EstimRdData& est = mEnvProc->mRdEstimator;
  est.mLastRd = -1.0;
  QueuePos& start = pos(ePosEnvOwn);
  const QueuePos end = mFrameQueue.end();
  if (start == end) return;
  const std::vector<RdScore>& pairs = est.decodeRdSequence();
  std::size_t i = 0;
  for (; start != pos(ePosEnvScan) && start != end; ++start, ++i) {
    if (i >= pairs.size()) {
      throw InternalError(
          "Fft::closeRdSegment::", "the decoded Rd sequence is shorter than its segment\n", -1);
    }
    ExtendedHeaderInfo& x = (*start)->fhead.extInfo;
    x.mRd = static_cast<double>(pairs[i].rd);
    x.mRdscore = static_cast<double>(pairs[i].score);
  }
  start = end;
}

bool Fft::updateUnvoicedMode(QueuePos at, bool eofSeen, double lastTime, QueuePos* lookBack) {
  AnaFrame& frame = **at;
  const double H = 0.5 * frame.fhead.extInfo.windowSize * mInvSampleRate;
  const double T = envPassTime(frame);
  if (!eofSeen && T + H > lastTime) return false;
  const float m = 2.0f * mSpecDef;
  auto voicedHere = [m](const AnaFrame& f) {
    return !f.mZeroFrame && f.fhead.extInfo.mVUFreq > static_cast<double>(m);
  };
  // Backward: the nearest voiced frame within half of H before T.
  double back = kEnvPassFar;
  QueuePos p = at;
  for (;;) {
    const AnaFrame& g = **p;
    const double u = envPassTime(g);
    if (T - u > 0.5 * H) break;
    if (back == kEnvPassFar && voicedHere(g)) back = u - T;
    if (p == mFrameQueue.begin()) break;
    --p;
  }
  *lookBack = p;
  // Forward: the first voiced frame within H, unless an attack frame dominated by its
  // transient bins comes first.
  double fwdVoiced = kEnvPassFar;
  double fwdAttack = kEnvPassFar;
  for (QueuePos q = at; q != mFrameQueue.end(); ++q) {
    const AnaFrame& g = **q;
    if (g.fhead.eof) break;
    const double u = envPassTime(g);
    if (u - T > H) break;
    const bool v = voicedHere(g);
    fwdVoiced = v ? u - T : kEnvPassFar;
    if (g.mTrAttack) {
      float w = 0.0f, a = 0.0f;
      const int n = std::min(g.mAmp.size(), g.mvIsTransC.size());
      for (int k = 0; k < g.mAmp.size(); ++k) a += g.mAmp[k];
      for (int k = 0; k < n; ++k) w += static_cast<float>(g.mvIsTransC[k]) * g.mAmp[k];
      if (0.5f * a < w) {
        fwdAttack = u - T;
        break;
      }
    }
    if (v) break;
  }
  bool change;
  if (mUnvoicedMode) {
    if (fwdVoiced < kEnvPassEps && fwdAttack > 2.0 * H) {
      mUnvoicedMode = false;
      change = false;
    } else {
      change = true;
    }
  } else {
    change = fwdVoiced > 2.0 * H && back > 2.0 * H;
    if (change) mUnvoicedMode = true;
  }
  if (!change) return true;
  FrameHeader& h = frame.fhead;
  const int n = h.pc_stretch_factors.size();
  auto checkSizes = [&]() {
    if (h.origTimes.size() != n + 1 || h.transp_factors.size() != n + 1) {
      fatalMessage(
          "%s",
          "internal error: the segments of the stretch and transposition curves differ in size\n");
    }
  };
  if (mKeepUnvoicedT) {
    checkSizes();
    for (int i = 0; i < n; ++i) {
      h.pc_stretch_factors[i] *= 2.0 / (h.transp_factors[i] + h.transp_factors[i + 1]);
    }
    for (int i = 0; i < h.transp_factors.size(); ++i) h.transp_factors[i] = 1.0;
    h.transp_ke_factor = 1.0;
  }
  if (mKeepUnvoicedD) {
    checkSizes();
    for (int i = 0; i < n; ++i) {
      h.pc_stretch_factors[i] = 1.0 / (2.0 / (h.transp_factors[i] + h.transp_factors[i + 1]));
    }
  }
  return true;
}

void Fft::warnUnvoicedStepNeeds() const {
  if (!(mKeepUnvoicedD || mKeepUnvoicedT) || module == nullptr || module->mTrack != 0 ||
      mChannel != 0) {
    return;
  }
  const P_handle& h = *module->mHandle;
  const auto warn = [](const char* key) { printMessage("\n*** WARNING: %s\n", getMessage(key)); };
  const auto curveIs = [&h](BPTypeE type, double value) {
    return readBPminval(h.bpfSet, type) == value && readBPmaxval(h.bpfSet, type) == value;
  };
  // The step runs under shape invariance, on frames that carry a spectral envelope: the
  // analysis makes one for an envelope-kept transposition or an envelope transformation, not
  // for a plain transposition.
  if (h.synthesis.shape == 0 || module->mKind != kFftAnalysisModuleKind) {
    warn("zuzoror-fft:keepuvnoshape");
  }
  const bool envelopeKept = !curveIs(eTransposeKe, 0.0);
  const bool envelope = mEnvProc != nullptr && (mEnvKind == 260 || mTrueEnv != nullptr) &&
                        (!mNoEnvProcessing || envelopeKept);
  if (!envelope) warn("zuzoror-fft:keepuvnoenvelope");
  // A stretch is unvoiced where the voiced/unvoiced frequency is (almost) 0.
  if (h.input[0].f0File.empty() && h.input[0].vufFile.empty()) {
    warn("zuzoror-fft:keepuvnovoicing");
  }
  if (mKeepUnvoicedT && curveIs(eTranspose, 0.0) && curveIs(eTransposeNc, 0.0)) {
    warn("zuzoror-fft:keepuvTnotransposition");
  }
  if (mKeepUnvoicedD && curveIs(eDilate, 1.0)) warn("zuzoror-fft:keepuvDnodilation");
}

Fft::QueuePos Fft::modifyDilationAndTranspositionParameters() {
  const QueuePos end = mFrameQueue.end();
  QueuePos& rdPos = pos(ePosEnvScan);
  QueuePos& envPos = pos(ePosEnvDone);
  QueuePos& segStart = pos(ePosEnvOwn);
  // 1. The frames the passes before this one have finished end at E.
  const QueuePos E = nearerAhead(*this, rdPos, pos(ePosVuf), pos(ePosSyncLimit));
  EnvelopeProcessor* ep = mEnvProc;
  const bool stepOn = ep != nullptr && (mEnvKind == 260 || mTrueEnv != nullptr);
  if (!stepOn) {
    rdPos = E;
    envPos = E;
    return E;
  }
  EnvelopeProcessor& proc = *ep;
  const bool shape = envPassShapeInvariant();
  // Look-ahead: whether the end of data is queued, and the time of the last ready frame.
  bool eofSeen = false;
  double lastTime = kUnknownTime;
  for (QueuePos p = rdPos; p != E; ++p) {
    eofSeen = (*p)->fhead.eof;
    lastTime = (*p)->fhead.vSegEndTime;
    if (eofSeen) break;
  }
  // A frame is delivered within the call that analyses it when the analysis keeps no queue:
  // there is no later frame to wait for.
  if (!mUseFrameQueue) eofSeen = true;

  // 2. Rd walk.
  EstimRdData& est = proc.mRdEstimator;
  const bool rdLookup =
      (proc.mRdEstimation || (proc.mUseGlottalModel && shape)) && proc.mGlottRd.isValid();
  const bool keepPhase = proc.mTrueEnvPhase;
  for (; rdPos != E; ++rdPos) {
    AnaFrame& f = **rdPos;
    ExtendedHeaderInfo& x = f.fhead.extInfo;
    if (f.fhead.eof) {
      if (segStart != end) closeRdSegment();
      continue;
    }
    const bool hasEnv = f.mEnv.mvPart.size() > 0;
    if (hasEnv && f.mZeroFrame) {
      if (segStart != end) closeRdSegment();
      x.mRd = 0.0;
      continue;
    }
    if (hasEnv && rdLookup) {
      const double t = f.fhead.inSegEndTime;
      const float v = glottalSettingValue(proc.mGlottRd, t, f.fhead.mvAuxValues);
      const bool voiced = envPassVoiced(f);
      auto estimate = [&]() {
        return est.getRdFromSpectrum(
            f.mAmp, f.mPha, f.mvIsSin, t, f.fhead.inframeStep / mSampleRate,
            static_cast<float>(f.fhead.sampleRate), static_cast<float>(x.mF0));
      };
      if (v >= 0.0f) {
        x.mRd = v;
      } else if (!est.mViterbi) {
        if (voiced) {
          x.mRd = static_cast<double>(estimate());
          x.mRdscore = static_cast<double>(1.0f - std::sqrt(est.mTotalError) * 0.31830987f);
        } else {
          est.mLastRd = -1.0;
        }
      } else if (!voiced) {
        est.mLastRd = -1.0;
        if (segStart != end) closeRdSegment();
      } else {
        if (segStart == end) segStart = rdPos;
        estimate();  // the observation waits for the decoding of its segment
        // A long voiced stretch is decoded piece by piece: the frames of a full piece get their
        // Rd now and the next voiced frame opens the next piece.
        if (est.mObsQueue.size() >= kMaxRdSegmentFrames) {
          // The segment closes after this frame: the scan position marks its end meanwhile.
          const QueuePos current = rdPos;
          ++rdPos;
          closeRdSegment();
          rdPos = current;
        }
      }
    }
    // Saving of the analysed phases and frequencies, once a transformation needs them.
    if (!mPhaseSaveStarted && !mSynTr && keepPhase && shape) {
      const bool scaling = proc.mEnvScale.isValid() || proc.mDynScaleParams.present();
      mPhaseSaveStarted = (x.mF0 > 0.0 && x.mVUFreq > 0.0) ||
                          std::fabs(f.fhead.transp_ke_factor - 1.0) > kEnvPassEps || scaling;
    }
    if (mPhaseSaveStarted || mSynTr) {
      mPhaseSaveStarted = true;
      envPassSavePhases(f);
    }
  }

  // 3. Envelope walk over the frames whose Rd is final.
  const bool hostFlag = module != nullptr && module->specNorm && module->specNormGate;
  const bool lfOn = proc.mRdEstimation || (proc.mUseGlottalModel && shape);
  const bool sourcePhase = keepPhase || (proc.mUseGlottalModel && shape);
  QueuePos R = E;
  for (; envPos != E; ++envPos) {
    if (segStart != end && envPos == segStart) break;
    AnaFrame& f = **envPos;
    if (f.fhead.eof) continue;
    f.mVoiced_Energy_Before_Envelope = -1.0f;
    f.mFirstPartialAmpRatio = -1.0f;
    f.mFirstPartialAmpPos = 0.0f;
    f.mMixed_Energy_Before_Envelope = -1.0f;
    f.mUnvoiced_Energy_Before_Envelope = -1.0f;
    f.mLoudnessWeighted_Energy_Before_Envelope = -1.0f;
    f.mSonie = -1.0f;
    ExtendedHeaderInfo& x = f.fhead.extInfo;
    const int n = f.mEnv.mvPart.size();
    if (n == 0) {
      if (mPhaseSaveStarted) envPassSavePhases(f);
      R = std::next(envPos);
      continue;
    }
    if (f.mZeroFrame) {
      calcEnvelope(f, f.mEnv, f.mEnvPha);
      f.mEnv.mCont = ENV_CONT_COMPLETE;
      f.mEnv.mLogRep = true;
      f.mEnvPha.mCont = ENV_CONT_COMPLETE;
      f.mExSourcePha.mvPart.resize(0);
      f.mExSourcePha.mCont = 0;
      f.mSourceNoiseLevel = 0.0f;
      f.mExSourceFilAmp.mvPart.resize(n);
      std::fill(f.mExSourceFilAmp.mvPart.data(), f.mExSourceFilAmp.mvPart.data() + n, 0.0f);
      f.mExSourceFilAmp.mLogRep = true;
      f.mExSourceFilAmp.mCont = 0;
      if (proc.keepsSourcePhase()) {
        f.mExSourcePha.mvPart.resize(n);
        std::fill(f.mExSourcePha.mvPart.data(), f.mExSourcePha.mvPart.data() + n, 0.0f);
      }
      if (!mSynTr) proc.transformEnvelope(&f, mPeakProc, mIsTEnv, hostFlag);
      continue;
    }
    // 4.1 Unvoiced stretches under shape invariance.
    if (shape && (mKeepUnvoicedT || mKeepUnvoicedD)) {
      QueuePos lookBack = envPos;
      if (!updateUnvoicedMode(envPos, eofSeen, lastTime, &lookBack)) {
        break;  // the frame is handled again once later frames are queued
      }
      R = lookBack;
    } else {
      R = envPos;
    }
    // 4.2 LF parameters and 4.3 the pulse spectrum of a voiced frame.
    if (lfOn) {
      float te = -1.0f, asym = 0.7452f, ta = 0.038f, epar = 1.0f, alpha = 0.0f;
      const double t = f.fhead.inSegEndTime;
      const kelvo::KelvoVectorDC<double>& rt = f.fhead.mvAuxValues;
      if (envPassVoiced(f)) {
        if (proc.mGlottRd.isValid()) {
          const double rd = x.mRd;
          if (rd > 0.0) {
            alpha = proc.mLFModel.getGlottParsRd(static_cast<float>(rd), asym, te, ta, epar);
          } else if (rd == 0.0) {
            te = 0.0f;
          } else {
            throw InternalError("afpModifyEnv::", "invalid rd value in DataFrame", -1);
          }
        } else {
          if (proc.mGlottOpenCoef.isValid()) te = glottalSettingValue(proc.mGlottOpenCoef, t, rt);
          if (proc.mGlottAm.isValid()) asym = proc.mGlottAm.getValue(t, rt);
          if (proc.mGlottTa.isValid()) ta = proc.mGlottTa.getValue(t, rt);
          if (te > 0.0f) alpha = proc.mLFModel.getGlottPars(asym, te, ta, epar);
        }
        if (te > 0.0f) {
          proc.getGlottPulsSpectrum(static_cast<float>(x.mF0), alpha, asym, te, ta, epar,
                                    static_cast<float>(x.mVUFreq), f.mSourceNoiseLevel,
                                    f.mExSourceFilAmp.mvPart,
                                    sourcePhase ? &f.mExSourcePha.mvPart : nullptr);
          f.mExSourceFilAmp.mLogRep = false;
          f.mExSourceFilAmp.mCont = ENV_CONT_GLOTTAL_PULSE;
          f.mExSourcePha.mCont = ENV_CONT_GLOTTAL_PULSE;
        }
      }
    }
    // 4.4 The source leaves the spectrum, or the frame gets none. Without the glottal model
    // the frame keeps no source at all.
    if (lfOn) {
      if (f.mSourceNoiseLevel > 0.0f) {
        envPassRemoveSource(f.mEnv, f.mExSourceFilAmp, mvEnvBuffer);
      } else {
        proc.clearGlottalSource(f);
      }
    }
    // 4.5 The envelope of what remains.
    calcEnvelope(f, f.mEnv, f.mEnvPha);
    f.mEnvPha.mCont = f.mEnv.mCont;
    f.mEnv.mLogRep = true;
    // 4.6 The glottal closure instant.
    if (proc.mGciEstimation && f.mSourceNoiseLevel > 0.0f) {
      P_handle& h = *module->mHandle;
      const int input = module->mTrack;
      const SWindow* chosen = nullptr;
      {
        std::lock_guard<std::mutex> lock(h.windowMutex[input]);
        const std::vector<SWindow>& windows = h.windows[input];
        if (windows.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
        int best = -1;
        for (const SWindow& w : windows) {
          const int d = std::abs(w.win.size() - x.windowSize);
          if (best < 0 || d < best) {
            best = d;
            chosen = &w;
          }
        }
      }
      x.mGCI = f.fhead.inSegEndTime +
               static_cast<double>(proc.mEstimGci.getGCIFromSpectrum(
                   f.mAmp, f.mPha, f.mEnv.mvPart, f.mEnvPha.mvPart, chosen->center, chosen->win,
                   static_cast<float>(f.fhead.sampleRate), static_cast<float>(x.mF0)));
    }
    // 4.7 The transformation.
    if (!mSynTr) {
      proc.prepEnvWeights(f);
      proc.transformEnvelope(&f, mPeakProc, mIsTEnv, hostFlag);
    }
  }
  // 6. With the envelope phase the frame before the stop stays for the next pass.
  if (keepPhase && R == envPos && R != mFrameQueue.begin() && !eofSeen) --R;
  return R;
}

}  // namespace trv_2_99_115
