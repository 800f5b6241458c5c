// Synthesis-side peak processing (-syntr): the synthesis module does to each incoming analysis
// frame what the analysis would otherwise do to its peaks: it refers the analysed spectrum to the
// window centre, shifts the sinusoidal peaks for the transposition (moving its per-bin phase
// memories along with them) or scales them for the voiced/unvoiced mixing, and transforms and
// applies the spectral envelope.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/shared_peak_tables.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/phase_remap.h"
#include "engine/synthesis/synthese.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Least total duration, in samples, that peaksMeanFactor still divides by; at or below it the mean
// falls back to 1.
constexpr double kPeaksDoubleEps = 2.220446049250313e-16;
constexpr double kPeaksSmallestNormal = 2.2250738585072014e-308;
// Tolerance of the shift decision in sfpProcessPeaks, so that a mean inverse factor of 1 that
// rounding lifted slightly still counts as 1.
constexpr float kPeaksFloatEps = 1.1920929e-07f;

// The time-weighted mean of the factors r_i (inverse: of 1 / r_i) over the sample positions
// sr * t_i; a pair whose mean is degenerate counts with its second factor, once warned.
float peaksMeanFactor(const FrameHeader& h, double sr, bool inverse, std::atomic<bool>& warned) {
  const auto& t = h.origTimes;
  const auto& r = h.transp_factors;
  // Only entries with both a time and a factor count; with none the result is 0, not the neutral
  // 1.
  const int n = std::min(t.size(), r.size());
  if (n == 0) return 0.0f;
  if (n == 1) return static_cast<float>(inverse ? 1.0 / r[0] : r[0]);
  // Trapezoidal mean, each interval weighing by its length. Times 0, 1, 3 s with factors 1, 1, 2
  // give (1 * 1 + 1.5 * 2) / 3 = 1.33; the sample rate cancels out.
  double sum = 0.0;
  double largest = r[0];
  double smallest = r[0];
  for (int i = 1; i < n; ++i) {
    const double span = sr * t[i] - sr * t[i - 1];
    // The inverse form takes the reciprocal of the pair's mean, not the mean of the reciprocals:
    // factors 1 and 3 give 0.5, not 0.67.
    const double q = inverse ? 2.0 / (r[i - 1] + r[i]) : 0.5 * (r[i - 1] + r[i]);
    // A NaN fails the comparison, hence the separate test; zero and negative means are caught by
    // the first one.
    if (q < kPeaksSmallestNormal || std::isnan(q)) {
      warnExtremeTransposition(warned);
      sum += span * r[i];
    } else {
      sum += q * span;
    }
    largest = std::max(largest, r[i]);
    smallest = std::min(smallest, r[i]);
  }
  // A constant factor is returned directly, free of the rounding of the sums and independent of
  // the time span.
  if (largest == smallest) return static_cast<float>(inverse ? 1.0 / largest : largest);
  const double total = sr * t[n - 1] - sr * t[0];
  if (std::fabs(total) > kPeaksDoubleEps) return static_cast<float>(sum / total);
  return 1.0f;
}

}  // namespace

// Each of the two means has its own warning flag, so a warning from one does not silence the
// other.
float meanInvTranspFactor(const FrameHeader& h, double sr) {
  return peaksMeanFactor(h, sr, true, sExtremeTranspWarned);
}

float meanTranspFactor(const FrameHeader& h, double sr) {
  return peaksMeanFactor(h, sr, false, sExtremeMeanTranspWarned);
}

void Module_Synthese::initPeakProcessing() {
  if (!mSynTrans) return;
  P_handle& h = *mHandle;
  mPeakProc = std::make_shared<PeakProcessor>(&h, mTrack);
  mPeakProc->initSettings(h.analysis[mTrack], mChannel);
  mEnvProc = std::make_shared<EnvelopeProcessor>(&h, h.analysis[mTrack], false, mChannel, mTrack);
}

// May run before or after initPeakProcessing, which it calls if either processor is still absent.
// It needs mFftSize and mSampleRate set, as connect does before calling it.
void Module_Synthese::connectPeakProcessing() {
  if (!mSynTrans) return;
  if (mPeakProc == nullptr || mEnvProc == nullptr) initPeakProcessing();
  // The tables the peak processing shares with the analysis: an engine that synthesises frames
  // it did not analyse (frames from memory) builds them here.
  P_handle& h = *mHandle;
  if (mPeakProc->mTrAmpRestart) buildAmpRestartTable(h, mTrack);
  mPeakProc->setFftParams(mFftSize, mSampleRate);
  // The envelope processor takes its FFT parameters once (its components exist afterwards).
  if (mEnvProc->mFftSize != mFftSize) mEnvProc->setFftParams(mFftSize, mSampleRate);
  // sfpProcessPeaks throws on a shifted frame whose window has no slope table; shifting needs a
  // nonzero mTransMode, so this condition covers every such frame.
  if ((mVuSinMix.isValid() && mVuUseResidual) || mTransMode != 0) {
    buildPeakSlopeTables(h, mTrack, mFftSize, mVuPeakSlNumSlopes, mVuPeakSlMaxSlope,
                         mVuPeakSlOverSamp);
  }
  mPeakProc->mFirstFrame = true;
}

// Keeps both processors and their tables and drops only the frame history; Module_Synthese::reset
// empties the phase memories itself.
void Module_Synthese::resetPeakProcessing() {
  if (mPeakProc != nullptr) mPeakProc->mFirstFrame = true;
  if (mEnvProc != nullptr) mEnvProc->reset();
}

// Works in place and marks the frame with position 1. Callers test for that mark first, since a
// second pass would apply the phase correction twice. Position 0 means unset and is refused.
void Module_Synthese::rereferenceOriginalSpectrum(DataFrameAna& ana) {
  if (ana.mOriCplxRefPos == 0) {
    throw InternalError("the spectrum of a frame has no reference position\n", -1);
  }
  float* f = reinterpret_cast<float*>(ana.mvOriCplx.elbegin());
  // The complex bins are passed as interleaved real and imaginary floats, so the end lies two
  // floats per bin further.
  libfft::phdetrendc(f, f + 2 * ana.mvOriCplx.size(), f, ana.fhead.extInfo.windowSize, mFftSize, 1);
  ana.mOriCplxRefPos = 1;
}

// Changes the frame in place along one of two paths: scaling, where peaks stay at their bins, or
// shifting, where a new spectrum replaces the frame's. Both end with the envelope, after the peaks
// are done. prime calls this before the first frame is decoded.
void Module_Synthese::sfpProcessPeaks(DataFrame& in) {
  if (!mSynTrans || in.fhead.eof) return;
  if (in.mFrameTag != eDataFrameAnaTag && in.mFrameTag != eAnaFrameTag) {
    throw InternalError("Module_Synthese::sfpProcessPeaks", "input frame is no analysis frame\n",
                        in.mFrameTag);
  }
  if (mPeakProc == nullptr || mEnvProc == nullptr) connectPeakProcessing();
  DataFrameAna& ana = static_cast<DataFrameAna&>(in);
  PeakProcessor& peaks = *mPeakProc;
  EnvelopeProcessor& env = *mEnvProc;
  env.prepEnvWeights(ana);
  if (!ana.fhead.hasExt) {
    ana.fhead.throwError("Module_Synthese::sfpProcessPeaks", kNoExtendedHeaderInfo);
  }
  ExtendedHeaderInfo& x = ana.fhead.extInfo;
  const FrameHeader& h = ana.fhead;
  // Offsets from earlier processing must not survive: rewriteLastSinPhases reads an empty list as
  // every bin staying in place.
  x.mvBinOffset.resize(0);
  const int bins = ana.mPha.size();
  if (mvApfPha.size() == 0) {
    mvApfPha.resize(bins);
    if (mvApfPhaDiff.size() != bins) mvApfPhaDiff.resize(bins);
  }

  bool shift = false;
  // Mode 1 decides frame by frame: a factor of 2 has inverse 0.5 and shifts, a factor of 0.5 has
  // inverse 2 and only scales. Mode 2 shifts always, other modes never.
  if (mTransMode == 1) {
    const float m = meanInvTranspFactor(h, h.sampleRate);
    shift = m < 1.0f + kPeaksFloatEps;
  } else if (mTransMode == 2) {
    shift = true;
  }
  const double t = h.inSegEndTime;

  if (!shift) {
    if (mVuSinMix.isValid() && mVuUseResidual && !ana.mZeroFrame && ana.mvIsSin.size() > 0 &&
        ana.mOriCplxRefPos != 1) {
      rereferenceOriginalSpectrum(ana);
    }
    peaks.getAmpRestartFac(ana);
    if (ana.mZeroFrame) {
      if (mTransMode == 1) {
        std::fill(mvApfPha.elbegin(), mvApfPha.elend(), 0.0f);
        std::fill(mvApfPhaDiff.elbegin(), mvApfPhaDiff.elend(), 0.0f);
      }
    } else {
      // Upper frequency for the mix. The sample rate lies above every bin and so sets no bound;
      // otherwise it is the voiced/unvoiced frequency or a multiple of the fundamental, e.g. 5 *
      // 200 Hz = 1000 Hz. Negative values become 0.
      double limit = mSampleRate;
      if (mVuMixBelowVuf) {
        limit = std::max(x.mVUFreq, 0.0);
      } else if (mVuMixBelowNf0 != 0.0f) {
        limit = std::max(static_cast<double>(mVuMixBelowNf0) * x.mF0, 0.0);
      }
      const float noise = mVuNoiMix.getValue(t, h.mvAuxValues);
      const float sin = mVuSinMix.getValue(t, h.mvAuxValues);
      // The phase differences are passed only in mode 1, the one mode where a later frame can
      // switch to the shifting path and need them.
      peaks.scalePeaks(ana, mChannel, mVuSinMix.isValid(), sin, noise, mVuUseResidual, limit,
                       mvApfPha, mTransMode == 1 ? &mvApfPhaDiff : nullptr);
    }
    env.transformEnvelope(&ana, &peaks);
    env.applyEnv(ana, nullptr);
    peaks.mFirstFrame = false;
    return;
  }

  const float mean = meanTranspFactor(h, mSampleRate);
  if (!ana.mZeroFrame && ana.mOriCplxRefPos != 1) rereferenceOriginalSpectrum(ana);
  if (peaks.mvOutSpectrum.size() == 0) {
    peaks.mvOutSpectrum.resize(ana.mvOriCplx.size() + 1);
    if (peaks.mvOutSinCplx.size() != x.mSinCplx.size()) {
      peaks.mvOutSinCplx.resize(x.mSinCplx.size());
    }
  } else {
    // The output buffers persist between frames, so the previous frame's bins are cleared first.
    std::fill(peaks.mvOutSpectrum.elbegin(), peaks.mvOutSpectrum.elend(), ComplexFloat(0.0f, 0.0f));
    std::fill(peaks.mvOutSinCplx.elbegin(), peaks.mvOutSinCplx.elend(), ComplexFloat(0.0f, 0.0f));
  }
  const auto& sizes = mHandle->windowSizes[mTrack];
  if (sizes.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
  const int j = nearestWindowIndex(x.windowSize);
  const auto& tables = mHandle->analysisShared.peakSlInfo[mTrack];
  if (j >= static_cast<int>(tables.size()) || tables[static_cast<std::size_t>(j)] == nullptr) {
    throw InternalError("Module_Synthese::sfpProcessPeaks",
                        "no peak-slope table for the frame's window\n", -1);
  }
  // A mix that was not given counts as 1 and leaves the level alone.
  const float noise = mVuNoiMix.isValid() ? mVuNoiMix.getValue(t, h.mvAuxValues) : 1.0f;
  const float sin = mVuSinMix.isValid() ? mVuSinMix.getValue(t, h.mvAuxValues) : 1.0f;
  // A silent frame has no peaks to shift: the phase memory restarts from the analysis phases with
  // zero differences, and mFirstFrame stays as it was.
  if (ana.mZeroFrame) {
    mvApfPha.resize(bins);
    for (int k = 0; k < bins; ++k) mvApfPha[k] = ana.mPha[k];
    std::fill(mvApfPhaDiff.elbegin(), mvApfPhaDiff.elend(), 0.0f);
  } else {
    peaks.getAmpRestartFac(ana);
    if (peaks.mvOutSpectrum.size() > 0) {
      // Bin 0 belongs to no shifted peak here: its real part is carried over with the noise gain.
      const float dc = ana.mvOriCplx.size() > 0 ? ana.mvOriCplx[0].real() : 0.0f;
      peaks.mvOutSpectrum[0] = ComplexFloat(noise * dc, 0.0f);
    }
    const auto& tr = h.transp_factors;
    const float last = tr.size() > 0 ? static_cast<float>(tr[tr.size() - 1]) : 1.0f;
    peaks.shiftPeaksAS(ana, *tables[static_cast<std::size_t>(j)], mean, last, noise, sin,
                       mVuUseResidual, ana.mvIsTransC);
    if (x.mPhaseReMapCtrl == -1) {
      prepPhaseReMap(ana, mvPhaseReMap);
    } else if (x.mPhaseReMapCtrl == 1) {
      // Every memory indexed by bin has to go through the same map, or its entries would no longer
      // belong to the same bins as the others. A new per-bin memory needs a call here too.
      prepPhaseReMap(ana, mvPhaseReMap, mvSynPha, mvPhaseReMapWork);
      prepPhaseReMap(ana, mvPhaseReMap, mvApfPha, mvPhaseReMapWork);
      prepPhaseReMap(ana, mvPhaseReMap, mvApfPhaDiff, mvPhaseReMapWork);
      if (mvVufPha.size() > 0) prepPhaseReMap(ana, mvPhaseReMap, mvVufPha, mvPhaseReMapWork);
      if (mvShapePrevMag.size() > 0) {
        prepPhaseReMap(ana, mvPhaseReMap, mvShapePrevMag, mvPhaseReMapWork);
      }
      if (mvShapeInvPha.size() > 0) {
        prepPhaseReMap(ana, mvPhaseReMap, mvShapeInvPha, mvPhaseReMapWork);
      }
    }
    // The shifted spectrum must be in the frame, and the memories remapped, before reconstructAPF
    // works on them.
    ana.mvOriCplx = peaks.mvOutSpectrum;
    peaks.reconstructAPF(ana, mvApfPha, mvApfPhaDiff, true, useSse());
    peaks.mFirstFrame = false;
  }
  env.transformEnvelope(&ana, &peaks);
  env.applyEnv(ana, nullptr);
}

}  // namespace trv_2_99_115
