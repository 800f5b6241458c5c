// The sinusoidal peak-processing pass of the analysis pipeline, the last pass before the frames
// leave the analysis: peak shifting for transposition and re-analysis of the shifted spectrum
// (path T), sinusoid/noise remixing and transient compensation without shifting (path C), or only
// the measurement of the sinusoids when the synthesis transposes (path S); then the envelope
// change is applied to the peaks.
#include <algorithm>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_pass_positions.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Frames are taken in queue order: afpProcessPeaks moves its stored position forward and hands
// each frame to processPeaksOfFrame, which picks one of the three paths. Paths T and C end in
// applyEnvelopeToPeaks, while path S returns without it. Order matters because mvPrevPhases,
// mvPhaseDelta and the peak processor's mFirstFrame carry state from one frame to the next, and
// paths T and C share that state.
constexpr double kPeakPassFloatEpsAbove1 = 1.0 + 1.1920929e-07;

// The peak-shape table of the track's window nearest in length to `windowSize` (the first of
// equally near ones).
const PeakSLInfo2& peakPassTable(const P_handle& h, int track, int windowSize) {
  const auto& sizes = h.windowSizes[track];
  const auto& tables = h.analysisShared.peakSlInfo[track];
  if (sizes.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
  std::size_t best = 0;
  long bestDistance = -1;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const long d = std::labs(static_cast<long>(sizes[k]) - windowSize);
    // The negative start value makes the first size win unconditionally; after that only a
    // strictly smaller distance replaces it. With sizes 512, 1024 and 2048 and a window of 1500
    // the distances are 988, 476 and 548, so index 1 is chosen.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  // Sizes and tables are matched by index, so a table list shorter than the size list, or an empty
  // slot in it, must be caught before the dereference.
  if (best >= tables.size() || tables[best] == nullptr) {
    throw InternalError("Fft::afpProcessPeaks", "no peak-shape table for the frame's window\n", -1);
  }
  return *tables[best];
}

// Moves the phase reference of the frame's packed spectrum to the window centre.
void peakPassReferenceMove(AnaFrame& frame, int fftSize) {
  if (frame.mOriCplxRefPos == 0) {
    throw InternalError("the spectrum of a frame has no reference position\n", -1);
  }
  // The mark makes the move idempotent: a second call must not apply the phase change again.
  if (frame.mOriCplxRefPos == 1) return;
  float* data = reinterpret_cast<float*>(frame.mvOriCplx.data());
  // Works in place on the bins seen as float pairs, hence two floats per bin in the end pointer.
  libfft::phdetrendc<float>(data, data + 2 * frame.mvOriCplx.size(), data,
                            frame.fhead.extInfo.windowSize, fftSize, 1);
  frame.mOriCplxRefPos = 1;
}

float peakPassValue(ParameterHandler& handler, const AnaFrame& frame) {
  // A handler that is not set yields the neutral gain 1.
  if (!handler.isValid()) return 1.0f;
  return handler.getValue(frame.fhead.inSegEndTime, frame.fhead.mvAuxValues);
}

}  // namespace

// Returns the last frame handled, not the one after it, except that outside mIsTEnv an end-of-data
// frame moves the result past itself. With frames A and B before envDone the result is B while the
// stored position already stands at envDone. Since `p` is a reference, the next call resumes
// there. With mIsTEnv set, frames are passed over unprocessed.
Fft::QueuePos Fft::afpProcessPeaks() {
  QueuePos& p = pos(ePosPeaks);
  QueuePos r = p;
  const QueuePos envDone = pos(ePosEnvDone);
  const QueuePos syncDone = pos(ePosSyncLimit);
  const QueuePos end = mFrameQueue.end();
  if (p == envDone) return r;
  while (p != end) {
    if (p == syncDone) return r;
    AnaFrame& frame = **p;
    if (!mIsTEnv) {
      if (frame.fhead.eof) {
        ++p;
        r = p;
        if (p == envDone) return r;
        continue;
      }
      processPeaksOfFrame(p);
    }
    r = p;
    ++p;
    if (p == envDone) return r;
  }
  return r;
}

void Fft::processPeaksOfFrame(QueuePos at) {
  AnaFrame& frame = **at;
  if (!frame.fhead.hasExt) {
    frame.fhead.throwError("Fft::afpProcessPeaks", kNoExtendedHeaderInfo);
  }
  frame.fhead.extInfo.mvBinOffset.resize(0);
  if (mvPrevPhases.size() == 0) {
    mvPrevPhases.resize(frame.mPha.size());
    mvPhaseDelta.resize(frame.mPha.size());
  }
  P_handle& h = *module->mHandle;
  const int track = module->mTrack;
  PeakProcessor& pp = *mPeakProc;
  const FrameHeaderExt& head = frame.fhead;

  // Path S: the synthesis transposes; the analysis only measures the sinusoids.
  if (mSynTr) {
    if (frame.mZeroFrame) return;
    const bool consumers = mVufOn || mRndForce || mOutputVoicing || mOutputVuf ||
                           useGlottalModel(mEnvProc) || useRdEstimation(mEnvProc);
    // The measurement is skipped when no mix, transposition mode or other consumer asks for it.
    if (!(mVuSinMix.isValid() || mTranspMode != 0 || consumers)) return;
    peakPassReferenceMove(frame, mFftSize);
    pp.extractSinusoidalParameters(frame, peakPassTable(h, track, head.extInfo.windowSize),
                                   frame.mvIsTransC);
    return;
  }

  // Track 1 is never shifted here. Mode 2 shifts every frame of the other tracks; mode 1 decides
  // per frame, and the bound just above 1 lets a value of exactly 1 still shift, while 1.01 goes
  // to path C.
  bool shift = false;
  if (track != 1) {
    if (mTranspMode == 2) {
      shift = true;
    } else if (mTranspMode == 1) {
      shift = reciprocalTranspositionMean(head.origTimes, head.transp_factors, head.sampleRate) <
              kPeakPassFloatEpsAbove1;
    }
  }
  // Both gains hang on mVuSinMix: without it a noise mix alone has no effect.
  const float noiseGain = mVuSinMix.isValid() ? peakPassValue(mVuNoiMix, frame) : 1.0f;
  const float sinGain = mVuSinMix.isValid() ? peakPassValue(mVuSinMix, frame) : 1.0f;

  if (shift) {
    // Path T.
    // A frame without a transposition curve is transposed by its own factor.
    const bool curve = head.transp_factors.size() > 0;
    const float transpMean = static_cast<float>(
        curve ? transpositionMean(head.origTimes, head.transp_factors, mSampleRate)
              : head.transp_ke_factor);
    if (!frame.mZeroFrame) peakPassReferenceMove(frame, mFftSize);
    if (pp.mvOutSpectrum.size() == 0) {
      pp.mvOutSpectrum.resize(frame.mvOriCplx.size() + 1);
      pp.mvOutSinCplx.resize(head.extInfo.mSinCplx.size());
    }
    // The whole output is copied over the frame's spectrum later, so a bin left unwritten must
    // hold zero and not the value of the frame before.
    std::fill(pp.mvOutSpectrum.data(), pp.mvOutSpectrum.data() + pp.mvOutSpectrum.size(),
              ComplexFloat(0.0f, 0.0f));
    std::fill(pp.mvOutSinCplx.data(), pp.mvOutSinCplx.data() + pp.mvOutSinCplx.size(),
              ComplexFloat(0.0f, 0.0f));
    const PeakSLInfo2& table = peakPassTable(h, track, head.extInfo.windowSize);
    // Nothing is shifted in a zero frame; its phases become the history for the next frame and the
    // phase deltas restart from zero. mFirstFrame stays as it was.
    if (frame.mZeroFrame) {
      mvPrevPhases.resize(frame.mPha.size());
      for (int k = 0; k < frame.mPha.size(); ++k) mvPrevPhases[k] = frame.mPha[k];
      std::fill(mvPhaseDelta.data(), mvPhaseDelta.data() + mvPhaseDelta.size(), 0.0f);
    } else {
      pp.getAmpRestartFac(frame);
      if (pp.mvOutSpectrum.size() > 0 && frame.mvOriCplx.size() > 0) {
        pp.mvOutSpectrum[0] = ComplexFloat(noiseGain * frame.mvOriCplx[0].re, 0.0f);
      }
      const float transpEnd = static_cast<float>(
          curve ? head.transp_factors[head.transp_factors.size() - 1] : head.transp_ke_factor);
      pp.shiftPeaksAS(frame, table, transpMean, transpEnd, noiseGain, sinGain, mVuMixUseResidual,
                      frame.mvIsTransC);
      // The output buffer is allocated one element longer than the spectrum, so the copy is
      // limited to the shorter of the two.
      const int n = std::min(frame.mvOriCplx.size(), pp.mvOutSpectrum.size());
      std::copy(pp.mvOutSpectrum.data(), pp.mvOutSpectrum.data() + n, frame.mvOriCplx.data());
      pp.reconstructAPF(frame, mvPrevPhases, mvPhaseDelta, true, useSseKernelsHere());
      pp.mFirstFrame = false;
    }
    applyEnvelopeToPeaks(at);
    return;
  }

  // Path C.
  const bool mixOn = mVuSinMix.isValid();
  if (mixOn && mVuMixUseResidual && !frame.mZeroFrame && frame.mvIsSin.size() > 0) {
    peakPassReferenceMove(frame, mFftSize);
  }
  pp.getAmpRestartFac(frame);
  if (frame.mZeroFrame) {
    // In mode 1 the next frame may take path T, which reads this same history, so it is cleared
    // here too.
    if (mTranspMode == 1) {
      std::fill(mvPrevPhases.data(), mvPrevPhases.data() + mvPrevPhases.size(), 0.0f);
      std::fill(mvPhaseDelta.data(), mvPhaseDelta.data() + mvPhaseDelta.size(), 0.0f);
    }
  } else {
    // The sample rate lies above every bin's frequency and so means no limit. mVuMixBelowVuf takes
    // precedence over the F0 multiple; a multiple of 10 with an F0 of 200 Hz gives 2000 Hz, and
    // negative results become 0.
    double mixMaxFreq = mSampleRate;
    if (mVuMixBelowVuf) {
      mixMaxFreq = std::max(0.0, head.extInfo.mVUFreq);
    } else if (mVuMixBelowNF0 != 0.0f && !std::isnan(mVuMixBelowNF0)) {
      mixMaxFreq = std::max(0.0, static_cast<double>(mVuMixBelowNF0) * head.extInfo.mF0);
    }
    pp.scalePeaks(frame, track, mixOn, sinGain, noiseGain, mVuMixUseResidual, mixMaxFreq,
                  mvPrevPhases, mTranspMode == 1 ? &mvPhaseDelta : nullptr);
  }
  applyEnvelopeToPeaks(at);
  pp.mFirstFrame = false;
}

void Fft::applyEnvelopeToPeaks(QueuePos at) {
  if (mEnvProc == nullptr) return;
  AnaFrame& frame = **at;
  const AnaFrame* previous = nullptr;
  // The front of the queue has no predecessor to step back to. There, or when another condition
  // fails, applyEnv receives a null `previous`.
  if (frame.mEnv.mvPart.size() > 0 && !frame.fhead.eof && frame.mFreInUse &&
      at != mFrameQueue.begin()) {
    QueuePos before = at;
    --before;
    previous = *before;
  }
  mEnvProc->applyEnv(frame, previous);
}

bool Fft::useSseKernelsHere() const {
  return module->mHandle->sseSupport;
}

}  // namespace trv_2_99_115
