// The output envelope of a frame: the frame's envelope is warped or transposed, its glottal
// source put back or replaced, scaled, and the difference to the untransformed envelope is left
// in the frame as the correction that the peak processing applies.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/exp_ps.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/frame_header.h"

namespace trv_2_99_115 {

namespace {

constexpr float kTransformEps = 1.1920929e-07f;

template <class C>
void transformCopy(C& to, const C& from) {
  to.mvPart.resize(from.mvPart.size());
  to.mvPart.setcol(from.mvPart.iscol());
  to.mvPart.setchar(from.mvPart.ischar());
  std::copy(from.mvPart.data(), from.mvPart.data() + from.mvPart.size(), to.mvPart.data());
  to.mCont = from.mCont;
}

void transformCopyAmp(AmpComponent& to, const AmpComponent& from) {
  transformCopy(to, from);
  to.mLogRep = from.mLogRep;
  to.mEnergyNormFact = from.mEnergyNormFact;
}

// Writes `from` into a strided view of the frame's spectrum.
void writeView(kelvo::Container::VectorSlice<float>& view,
               const kelvo::KelvoVectorDC<float>& from) {
  const int n = std::min(view.size(), from.size());
  for (int i = 0; i < n; ++i) view[i] = from[i];
}

bool activeAndNotOne(ParameterHandler& p, double t, const kelvo::KelvoVectorDC<double>& rt) {
  return p.isValid() && std::fabs(p.getValue(t, rt) - 1.0f) > kTransformEps;
}

}  // namespace

void EnvelopeProcessor::replaceGlottalSource(DataFrameAna& f, bool tenvOutput) {
  const double t = f.fhead.inSegEndTime;
  const kelvo::KelvoVectorDC<double>& rt = f.fhead.mvAuxValues;
  const bool phase = mTrueEnvPhase;
  AmpComponent& S = f.mExSourceFilAmp;
  PhaseComponent& SP = f.mExSourcePha;
  // The untransformed envelope gets its old source back.
  if (!tenvOutput) {
    addComponent(f.mEnv, S);
    if (phase) addComponent(f.mEnvPha, SP);
  }
  float asym = 0.7452f, te = -1.0f, ta = 0.038f, epar = 1.0f, alpha = 0.0f;
  if (mGlottRdTrans.isValid()) {
    const float rd = glottalSettingValue(mGlottRdTrans, t, rt);
    if (rd > 0.0f) alpha = mLFModel.getGlottParsRd(rd, asym, te, ta, epar);
  } else {
    if (mGlottOpenCoefTrans.isValid()) te = glottalSettingValue(mGlottOpenCoefTrans, t, rt);
    if (mGlottAmTrans.isValid()) asym = mGlottAmTrans.getValue(t, rt);
    if (mGlottTaTrans.isValid()) ta = mGlottTaTrans.getValue(t, rt);
    // Without an open coefficient the frame keeps its source: there is no pulse to solve for.
    if (te > 0.0f) alpha = mLFModel.getGlottPars(asym, te, ta, epar);
  }
  if (te > 0.0f) {
    getGlottPulsSpectrum(static_cast<float>(f.fhead.extInfo.mF0), alpha, asym, te, ta, epar,
                         static_cast<float>(f.fhead.extInfo.mVUFreq), f.mSourceNoiseLevel, S.mvPart,
                         phase ? &SP.mvPart : nullptr);
    S.mLogRep = false;
    S.mCont = ENV_CONT_GLOTTAL_PULSE;
    SP.mCont = ENV_CONT_GLOTTAL_PULSE;
  }
  if (mGlottScale) {
    addComponent(mvEnvAmpTransformed, S);
    if (phase) addComponent(mvEnvPhaTransformed, SP);
  }
}

bool EnvelopeProcessor::pitchMovesAgainstEnvelope(const FrameHeaderExt& head) {
  const auto& pitch = head.transp_factors;
  if (pitch.size() == 0 || warpMovesEnvelope(head)) return false;
  const double ke = head.transp_ke_factor;
  const auto range = std::minmax_element(pitch.data(), pitch.data() + pitch.size());
  return (ke < 1.0 - kTransformEps && *range.second < 1.0) ||
         (ke > 1.0 + kTransformEps && *range.first > 1.0);
}

bool EnvelopeProcessor::movesEnvelopeAlone(const FrameHeaderExt& head) {
  const double ke = head.transp_ke_factor;
  if (!(ke > 0.0) || std::fabs(ke - 1.0) <= kTransformEps || head.transp_factors.size() == 0 ||
      warpMovesEnvelope(head)) {
    return false;
  }
  // The envelope moves with the pitch and the correction moves it back by the envelope's factor:
  // kept where the two agree (-transke), moved by their ratio where they do not.
  const double pitch = effectiveTransposition(head, mSampleRate);
  return std::isfinite(pitch) && std::fabs(pitch / ke - 1.0) > 1.0e-4;
}

void EnvelopeProcessor::transformEnvelope(DataFrameAna* ana, PeakProcessor* pp, bool tenvOutput,
                                          bool specNorm) {
  DataFrameAna& f = *ana;
  const double t = f.fhead.inSegEndTime;
  const kelvo::KelvoVectorDC<double>& rt = f.fhead.mvAuxValues;
  const bool phase = mTrueEnvPhase;
  // 1. No envelope.
  if (f.mEnv.mvPart.size() == 0 && !f.fhead.eof) {
    if (activeAndNotOne(mEnvScale, t, rt) || mDynScaleParams.present()) {
      throw LogicError("envelope scaling was asked for, but the analysis has no envelope", eLogic,
                       -1);
    }
    if (activeAndNotOne(mEnvLevelScale, t, rt)) {
      throw LogicError("envelope mean scaling was asked for, but the analysis has no envelope",
                       eLogic, -1);
    }
    if (std::fabs(f.fhead.transp_ke_factor - 1.0) > kTransformEps) {
      throw LogicError("envelope transposition was asked for, but the analysis has no envelope",
                       eLogic, -1);
    }
    return;
  }
  // An end-of-data frame without an envelope has nothing to transform.
  if (f.mEnv.mvPart.size() == 0) return;
  // 2, 3.
  if (!f.fhead.hasExt) {
    f.fhead.throwError("trv::EnvelopeProcessor::transformEnvelope",
                       "internal error: an analysis frame lacks its extended header\n");
  }
  if (phase && f.mEnvPha.mvPart.size() == 0) {
    throw InternalError("the envelope has no phase component to transform", -1);
  }
  const float normFact = f.fhead.extInfo.mNormFact;
  // 4. A frame without signal: only the constant scaling.
  if (f.mZeroFrame) {
    transformCopyAmp(mvEnvAmpTransformed, f.mEnv);
    if (phase) transformCopy(mvEnvPhaTransformed, f.mEnvPha);
    if (mEnvScale.isValid()) {
      const float a = mEnvScale.getValue(t, rt);
      const float b = mEnvLevelScale.isValid() ? mEnvLevelScale.getValue(t, rt) : 1.0f;
      scaleAmpEnvelope(mScalingBase, mvEnvAmpTransformed.mvPart, a, b, 1.0f, normFact, tenvOutput,
                       specNorm, nullptr);
      if (phase) {
        for (int i = 0; i < mvEnvPhaTransformed.mvPart.size(); ++i) {
          mvEnvPhaTransformed.mvPart[i] *= a;
        }
      }
    }
    if (tenvOutput) {
      writeView(f.mAmp, mvEnvAmpTransformed.mvPart);
      if (phase) writeView(f.mPha, mvEnvPhaTransformed.mvPart);
      return;
    }
    subtractComponents(f.mEnv, mvEnvAmpTransformed, f.mEnv);
    assignComponent(f.mEnv, f.mEnv, f.mEnergyNormFact);
    std::fill(f.mEnvPha.mvPart.data(), f.mEnvPha.mvPart.data() + f.mEnvPha.mvPart.size(), 0.0f);
    return;
  }
  AmpComponent& S = f.mExSourceFilAmp;
  PhaseComponent& SP = f.mExSourcePha;
  // 5. The complete linear envelope for harmonic replacement.
  if (mReplaceHarmonics && mShapeInvariant) {
    const AmpComponent& E = f.mEnv;
    const bool radiation = ((S.mCont | E.mCont) & ENV_CONT_RADIATION) != 0;
    if (radiation && S.mCont + E.mCont != ENV_CONT_COMPLETE) {
      throw InternalError("mExSourceFilAmp + ana->mEnv do not create complete envelope", -1);
    }
    if (!radiation && S.mCont + E.mCont + mRadiationAmp.mCont != ENV_CONT_COMPLETE) {
      throw InternalError(
          "mExSourceFilAmp + ana->mEnv + mRadiationAmp do not create complete envelope", -1);
    }
    const int n = E.mvPart.size();
    mWorkFull.resize(n);
    const bool hasS = S.mvPart.size() == n;
    for (int i = 0; i < n; ++i) {
      mWorkFull[i] = E.mvPart[i] + (hasS && S.mLogRep ? S.mvPart[i] : 0.0f);
    }
    expVector(mWorkFull.data(), mWorkFull.data(), n);
    for (int i = 0; i < n; ++i) {
      if (hasS && !S.mLogRep) mWorkFull[i] *= S.mvPart[i];
      if (!radiation && i < mRadiationAmp.mvPart.size()) mWorkFull[i] *= mRadiationAmp.mvPart[i];
    }
    if (pp != nullptr) pp->replacePeaks(f, mRndVufKe, mWorkFull);
  }
  // 6. Take the source out of the envelope.
  if ((f.mEnv.mCont & ENV_CONT_SOURCE) != 0 && S.mvPart.size() > 0) {
    remComponent(f.mEnv, S);
    if (phase) remComponent(f.mEnvPha, SP);
  }
  // 7. Warp or transpose. Where the pitch moves against the envelope kept, the envelope is laid
  // through the frame's partials (an envelope moved alone, -transenv, keeps its estimate; a warp
  // that moves the envelope keeps it too, while an identity map, as a synthesis handle's warp
  // slot holds, transposes as no map does).
  // The partials' levels hold the glottal source: the line stands for the envelope only where
  // the source was not taken out of it.
  const bool laid = pitchMovesAgainstEnvelope(f.fhead) && (f.mEnv.mCont & S.mCont) == S.mCont &&
                    envelopeThroughPartials(f);
  warpEnvelope(f.fhead, static_cast<float>(f.fhead.extInfo.mF0), f.mEnv, f.mEnvPha,
               mvEnvAmpTransformed, mvEnvPhaTransformed);
  // 8. The glottal source: replaced by the pulse of the target LF parameters, or put back so
  // that it is scaled with the envelope.
  if (S.mvPart.size() > 0 && mGlottTransSet) {
    if (f.mSourceNoiseLevel > 0.0f) replaceGlottalSource(f, tenvOutput);
  } else if (S.mvPart.size() > 0 && mGlottScale) {
    addComponent(mvEnvAmpTransformed, S);
    if (!tenvOutput) addComponent(f.mEnv, S);
    if (phase) {
      addComponent(mvEnvPhaTransformed, SP);
      if (!tenvOutput) addComponent(f.mEnvPha, SP);
    }
  }
  // 9. Scaling: by the constant or time-varying factor, or dynamically around the mean
  // envelope (the factor is then not used; the phase is left as it is).
  const bool dynamic = mDynScaleParams.present();
  if (mEnvScale.isValid() || dynamic) {
    FBpf_DynScale* model = nullptr;
    float a = -1.0f;
    if (dynamic) {
      mDynScaleParams.fct_interpol(f.fhead);
      model = &mDynScaleParams.value();
    } else {
      a = mEnvScale.getValue(t, rt);
    }
    const float b = mEnvLevelScale.isValid() ? mEnvLevelScale.getValue(t, rt) : 1.0f;
    scaleAmpEnvelope(mScalingBase, mvEnvAmpTransformed.mvPart, a, b, f.mEnergyNormFact, normFact,
                     tenvOutput, specNorm, model);
    if (phase && !dynamic) {
      for (int i = 0; i < mvEnvPhaTransformed.mvPart.size(); ++i) {
        mvEnvPhaTransformed.mvPart[i] *= a;
      }
    }
  }
  // 10. Output.
  if (tenvOutput) {
    if (S.mvPart.size() > 0 && !(mGlottTransSet && mGlottScale) && f.mSourceNoiseLevel > 0.0f &&
        (mvEnvAmpTransformed.mCont & S.mCont) == 0) {
      addComponent(mvEnvAmpTransformed, S);
      if (phase) addComponent(mvEnvPhaTransformed, SP);
    }
    writeView(f.mAmp, mvEnvAmpTransformed.mvPart);
    if (phase) writeView(f.mPha, mvEnvPhaTransformed.mvPart);
    if (mvEnvAmpTransformed.mCont != ENV_CONT_COMPLETE) {
      printMessageLocked("transformedEnv %d != %d\n", mvEnvAmpTransformed.mCont, ENV_CONT_COMPLETE);
      throw InternalError("the transformed envelope is not complete\n", -1);
    }
    return;
  }
  // The new source goes into the transformed envelope unscaled.
  if (S.mvPart.size() > 0 && mGlottTransSet && !mGlottScale && f.mSourceNoiseLevel > 0.0f) {
    addComponent(mvEnvAmpTransformed, S);
    if (phase) addComponent(mvEnvPhaTransformed, SP);
  }
  if (f.mEnv.mCont != mvEnvAmpTransformed.mCont) {
    printMessageLocked("(ana->mvEnv.mCont %d) != (mvEnvAmpTransformed.mCont = %d)\n", f.mEnv.mCont,
                       mvEnvAmpTransformed.mCont);
    throw InternalError("the transformed envelope's parts do not agree\n", -1);
  }
  subtractComponents(f.mEnv, mvEnvAmpTransformed, f.mEnv);
  // What the envelope laid through the partials moves down from above its last partial keeps the
  // level it had there before (envelopeThroughPartials).
  if (laid) {
    const int n = std::min(f.mEnv.mvPart.size(), mvSourceShift.size());
    for (int k = 0; k < n; ++k) f.mEnv.mvPart[k] += mvSourceShift[k];
  }
  assignComponent(f.mEnv, f.mEnv, f.mEnergyNormFact);
  if (phase) subtractComponents(f.mEnvPha, mvEnvPhaTransformed, f.mEnvPha);
}

}  // namespace trv_2_99_115
