// The frame analysis: one FftFrame of the pre-processing module into one AnaFrame in the
// analysis encoding, with the auxiliary vectors the later passes read and the envelope input.
#include <algorithm>
#include <cmath>

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/fft_frame.h"
#include "engine/util/spectral_extrema.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {


template <class T>
void fillZero(kelvo::KelvoVectorDC<T>& v) {
  std::fill(v.data(), v.data() + v.size(), T());
}

// target = source, times `factor` when `scale`.
void copyScaled(const kelvo::KelvoVectorDC<float>& source, kelvo::KelvoVectorDC<float>& target,
                bool scale, float factor) {
  target = source;
  if (!scale) return;
  float* p = target.data();
  for (int i = 0; i < target.size(); ++i) p[i] *= factor;
}

void copyScaled(const kelvo::KelvoVectorDC<ComplexFloat>& source,
                kelvo::KelvoVectorDC<ComplexFloat>& target, bool scale, float factor) {
  target = source;
  if (!scale) return;
  float* p = reinterpret_cast<float*>(target.data());
  for (int i = 0; i < 2 * target.size(); ++i) p[i] *= factor;
}

}  // namespace

int Fft::zuzororFrame(const FftFrame& in, AnaFrame& out) {
  // 1. Header.
  static_cast<FrameHeader&>(out.fhead) = in.fhead;
  if (out.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
  // 2. End of data.
  if (in.fhead.eof) return -1;
  const int type = dataCode & 0x1f00;
  const bool ampFreq = type == kLinAmpFreq || type == kLinAmpFreqPhase;
  // 3. An emptied zero frame. The amplitude encodings of a frame with signal copy the input's
  // spectrum (and with the frequency encodings its frequencies) over the whole vectors below, so
  // those are not zeroed first; a frame of zeros is emptied once more below, zero fills included.
  const bool spectrumCopied = ampFreq || type == kLinAmpPhase;
  out.clearBesidesSpectrum();
  if (!in.mZeroFrame) {
    if (!spectrumCopied) fillZero(out.mBD);
    if (!(spectrumCopied && ampFreq)) fillZero(out.mFre);
  }
  // 4. Window check.
  if (in.fhead.extInfo.windowSize > mFftSize) {
    fatalMessage(getMessage("zuzoror-fft:windowtoobig"), in.fhead.extInfo.windowSize, mFftSize);
  }

  const bool norm = module->specNorm && module->specNormGate;
  const float factor = out.fhead.extInfo.mNormFact;
  const bool oriNeeded = needsTrendSpectrum();
  const bool trNeeded = mReassigned || mDetectTrans || mVuSinMix.isValid();
  const bool frNeeded = mReassigned;
  const int halfSize = out.mBD.size() / 2;

  // The reassignment vectors: sized once per frame object.
  if (trNeeded) {
    if (!out.mHasTReass) {
      out.mvTReass.resize(halfSize);
      out.mHasTReass = true;
    }
    if (mTdAlgorithm == 5 && out.mvTReassD.size() == 0 && halfSize != 0) {
      out.mvTReassD.resize(halfSize);
    }
  } else if (out.mHasTReass) {
    out.mvTReass.resize(0);
    out.mvTReassD.resize(0);
    out.mHasTReass = false;
  }
  if (frNeeded) {
    if (!out.mHasFReass) {
      out.mvFReass.resize(halfSize);
      out.mHasFReass = true;
    }
  } else if (out.mHasFReass) {
    out.mvFReass.resize(0);
    out.mHasFReass = false;
  }

  // A normalised spectrum says so in its header, so that the synthesis can take the factor out.
  if (out.fhead.hasExt) out.fhead.extInfo.mSpecNorm = norm && !in.mZeroFrame;
  int result;
  if (in.mZeroFrame) {
    // Z1. Frequencies of the amplitude/frequency encodings (zeroed by Z3).
    if (ampFreq && !out.mFreInUse) {
      out.mFre.resize(out.mAmp.size());
      out.mFreInUse = true;
    }
    // Z2. Zero reassignment terms.
    if (trNeeded) {
      fillZero(out.mvTReass);
      fillZero(out.mvTReassD);
    }
    if (frNeeded) fillZero(out.mvFReass);
    // Z3.
    out.clear();
    out.mEnergyNormFact = in.mNormFactEnergy;
    out.fhead.extInfo.mInfo = 0;
    out.fhead.extInfo.mSpecInfo.resize(0);
    out.fhead.extInfo.mvBinOffset.resize(0);
    out.mvMinPos.resize(0);
    out.mvMinPosAdj.resize(0);
    out.mvMaxPos.resize(0);
    // Z4.
    if (oriNeeded) {
      out.mvOriCplx.resize(out.mCplx.size());
      fillZero(out.mvOriCplx);
      out.mOriCplxRefPos = -1;
    }
    result = 0;
  } else {
    // N1.
    out.mEnergyNormFact = in.mNormFactEnergy;
    out.mZeroFrame = false;
    // N2.
    if (oriNeeded) {
      copyScaled(in.mComplexTrend, out.mvOriCplx, norm, factor);
      out.mOriCplxRefPos = -1;
    }
    // N3.
    if (trNeeded) {
      copyScaled(in.mTR, out.mvTReass, norm, factor);
      if (mTdAlgorithm == 5) out.mvTReassD = in.mDD;
    }
    if (frNeeded) copyScaled(in.mFR, out.mvFReass, norm, factor);
    // N4. The spectrum.
    bool peakLists = false;
    switch (type) {
      case kComplex: {
        const int count = std::min(out.mCplx.size(), in.mCplx.size());
        const ComplexFloat* src = in.mCplx.data();
        ComplexFloat* dst = out.mCplx.data();
        for (int i = 0; i < count; ++i) {
          dst[i] = norm ? ComplexFloat(src[i].re * factor, src[i].im * factor) : src[i];
        }
        break;
      }
      case kLinAmpPhase:
      case kLinAmpFreq:
      case kLinAmpFreqPhase: {
        if (ampFreq && !out.mFreInUse) {
          out.mFre.resize(out.mAmp.size());
          out.mFreInUse = true;
        }
        out.mBD = in.mAmpPha;
        out.updateViews();
        if (norm) {
          for (int i = 0; i < out.mAmp.size(); ++i) out.mAmp[i] *= factor;
        }
        if (ampFreq) {
          out.mFre = in.mFre;
          peakLists = true;
        } else {
          peakLists = mDetectTrans || mVuSinMix.isValid() || mRndForce || useRdEstimation(mEnvProc);
        }
        break;
      }
      default:
        fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror-fft:badffttype"));
    }
    if (peakLists) {
      updateMinMax(out.mAmp, out.mvMinPos, out.mvMaxPos, module->mHandle->sseSimple);
      adjustPeakBoundaries(out);
    }
    result = 1;
  }

  // The envelope input. The second input of a multiplication (-Gamul) stays in complex spectra:
  // the envelope transposition its frames carry is the first input's, whose envelope the first
  // input's own analysis keeps; the second input's spectrum is taken as it is, as under -trans.
  if (mEnvProc == nullptr || (mNoEnvProcessing && (std::fabs(in.fhead.transp_ke_factor - 1.0) <=
                                                       static_cast<double>(kFloatEpsilon) ||
                                                   (type == kComplex && module->mTrack == 1)))) {
    out.mEnv.mvPart.resize(0);
    out.mEnv.mCont = 0;
    return result;
  }
  if (type == kComplex) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror-fft:no_complexspectralpreserve"));
  }
  mEnvInputSet = true;
  if (result == 0) {
    assignComponentZeros(out.mEnv, mEnvKind == 260 ? in.fhead.extInfo.windowSize : out.mAmp.size(),
                         out.mEnergyNormFact);
  } else if (mEnvKind == 260) {
    assignComponent(out.mEnv, in.mBD, out.mEnergyNormFact);
  } else {
    assignComponent(out.mEnv, out.mAmp, out.mEnergyNormFact);
  }
  return result;
}

}  // namespace trv_2_99_115
