// The analysis connection: the host's output frame, the work vectors, the rates, the window
// data, the helpers' FFT parameters, the shared tables, the frame queue and the request bits of
// the FFT pre-processing module.
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/shared_peak_tables.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/string_format.h"
#include "engine/core/trv_error.h"
#include "engine/io/resampler.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Whether a time-varying level is above 0 at some time: it varies, or its value at 0 is positive.
bool raisesKeepTime(ParameterHandler& level, const P_handle& h) {
  if (!level.isValid()) return false;
  if (level.numBreakPoints() >= 2 || level.rtSlot() >= 0) return true;
  return level.getValue(0.0, h.rtParams) > 0.0f;
}

}  // namespace

void Fft::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  P_handle& h = *host->mHandle;
  const int input = host->mTrack;
  const int N = mFftSize;
  const int B = N / 2 + 1;
  try {
    // 1. Output frame.
    auto* out = new AnaFrame(N + 2, dataCode, mDetectTrans || mPreserveTrans);
    delete host->mOutput;
    host->mOutput = out;
    // 2. Work vectors.
    mvWinWork.reserve(N + 2);
    mvWinSpectrum.reserve(N + 2);
    // 3. Rates.
    out->mWriter = host;
    mSampleRate = host->sampleRate;
    mInvSampleRate = 1.0 / mSampleRate;
    mSpecDef = static_cast<float>(mSampleRate / N);
    // 4, 5. Per-bin flags.
    if ((dataCode & 0x1f00) == kLinAmpFreqPhase) mvPeakBinFlags.reserve(B);
    if (mDetectTrans || mPreserveTrans) {
      mvTrBinFlags.reserve(B);
      mTrTimes.fill(kUnknownTime);
      mTrTimesCount = 16;
    }
    // 6. True-envelope order and f0 limit.
    if (mTEnvF0Max >= 0.0) {
      double f = std::min(mSampleRate * 0.5, mTEnvF0Max);
      if (N > 2) f = std::max(mSampleRate / (N - 2), f);
      if (f > 0.0) mTEnvOrder = static_cast<int>(std::nearbyint(mSampleRate / (2.0 * f)));
    } else {
      const int o = std::max(std::min((N - 2) / 2, mTEnvOrder), 1);
      mTEnvF0Max = mSampleRate / (2.0 * o);
    }
    // 7. Transient band limits in bins. A band that begins at or above the Nyquist frequency
    // holds no frequency of the sound, and one that ends above it is cut there: the run says so
    // rather than detect in another band than the one asked.
    const double nyquist = 0.5 * mSampleRate;
    if (mDetectTrans) {
      if (mTdBandLow >= nyquist) {
        fatalMessage(getMessage("zuzoror-fft:tdbandabovenyquist"), static_cast<double>(mTdBandLow),
                     nyquist);
      }
      if (mTdBandHigh > nyquist && mChannel == 0) {
        printMessage(getMessage("zuzoror-fft:tdbandcut"), static_cast<double>(mTdBandHigh),
                     nyquist);
      }
    }
    // A voicing range that begins at or above it leaves the share of -vu_rth as it is over the
    // whole spectrum: the range given holds no band.
    if (mVuRthParsGiven && vufWanted() && mVuRthPar1 >= nyquist) {
      throw ParameterError("leccmd::\n",
                           formatString(getMessage("zuzoror-fft:vu_frabovenyquist"),
                                        static_cast<double>(mVuRthPar1), nyquist),
                           -1);
    }
    if (mTdBandHigh > mTdBandLow) {
      mTdBandHigh = static_cast<float>(
          std::min(std::nearbyint(mTdBandHigh * N * mInvSampleRate), static_cast<double>(N / 2)));
    } else {
      mTdBandHigh = static_cast<float>(N / 2);
    }
    mTdBandLow = static_cast<float>(std::clamp(std::nearbyint(mTdBandLow * N * mInvSampleRate), 0.0,
                                               static_cast<double>(N / 2)));
    // 8. Window data.
    initWindowData();
    // 9. Envelope processor.
    if (mEnvProc != nullptr) mEnvProc->setFftParams(N, mSampleRate);
    // 10. Peak processor.
    const bool peaksIdle = mSynTr && mTranspMode == 0 && !mVuSinMix.isValid() && !mVufOn &&
                           !mRndForce && !mOutputVoicing && !mOutputVuf &&
                           !useGlottalModel(mEnvProc) && !useRdEstimation(mEnvProc);
    if (!peaksIdle && mPeakProc != nullptr) mPeakProc->setFftParams(N, mSampleRate);
    // 11. Peak-slope tables of the input's windows, built by the first analysis that needs them.
    if (mSynTr || (mVuSinMix.isValid() && mVuMixUseResidual) || mTranspMode != 0 ||
        useGlottalModel(mEnvProc)) {
      buildPeakSlopeTables(h, input, N, mVuPeakSlNumSlopes, mVuPeakSlMaxSlope, mVuPeakSlParam);
    }
    // 12. True-envelope warping setting for the sample rate.
    if (mTrueEnv != nullptr) {
      const float v = static_cast<float>(1000.0 / mSampleRate);
      if (static_cast<double>(v) != mTrueEnv->mWarpSettings[1]) mTrueEnv->mWarpSettings[1] = v;
    }
    // 13. Inter-channel phase synchronisation.
    mIcpsNumBins = 0;
    // Only a track with a chain per channel: the channel list names the engine's channels.
    if (mIcpsFreq > 0.0 && h.numChannels > 1 && !h.reader.keepOtherChannels &&
        h.trackChannels(input) == h.numChannels) {
      mIcpsNumBins = static_cast<int>(std::min(std::nearbyint(mIcpsFreq * mInvSampleRate * N),
                                               static_cast<double>(N / 2))) +
                     1;
    }
    // The channels are tied to each other at the peaks each one locks within itself; the peaks
    // of an analysis without phases lock nothing, so there is nothing to tie them by. Refused
    // here, while the graph is built and before any output exists.
    if (mIcpsNumBins != 0 && (dataCode & 0x1f00) == kLinAmpFreq) {
      throw ParameterError(
          "leccmd::\n",
          getMessage(input == 0 ? "zuzoror-fft:icps_nophases1" : "zuzoror-fft:icps_nophases2"), -1);
    }
    // 14. Frame queue.
    const int type = dataCode & 0x1f00;
    mUseFrameQueue = mDetectTrans || mVuSinMix.isValid() || mVufOn || mRndForce ||
                     useRdEstimation(mEnvProc) ||
                     ((type == kLinAmpFreq || type == kLinAmpFreqPhase) &&
                      ((mEnvProc != nullptr && mEnvProc->mTrueEnvPhase) || mIcpsNumBins != 0)) ||
                     mOutputVoicing || mOutputVuf;
    if (mUseFrameQueue) {
      queuePendingFrame();
    } else {
      mFrameQueue.setOwner(false);
    }
    // 15. Transient processing.
    if (mDetectTrans || mPreserveTrans) {
      if (mHarmTrIntegration > 0.0f) mvHarmTrWork.reserve(B);
      AnalysisShared& shared = h.analysisShared;
      if (mTdMinOffset > 0.0f || raisesKeepTime(mTdMinAmpLevel, h) ||
          raisesKeepTime(mTdMinRelLev, h)) {
        shared.trKeepTime =
            std::max(shared.trKeepTime, h.maxWindowSize[input] * mInvSampleRate + mTdMinOffset);
        if (mTdMaxKeepTime >= 0.0) shared.trKeepTime = std::min(shared.trKeepTime, mTdMaxKeepTime);
      }
      // How far past a frame the detection reads before the frame leaves: the activity it
      // looks ahead for (complete with the first frame at or past it, up to a hop later), the
      // least offset between transients it confirms and the keep time.
      if (mDetectTrans) {
        const double hop = h.maxWindowSize[input] / std::max(h.oversampling, 1.0) * mInvSampleRate;
        const double reach = mTrActTime * h.maxWindowSize[input] + hop +
                             std::max(static_cast<double>(mTdMinOffset), 0.0) + shared.trKeepTime;
        if (std::isfinite(reach)) h.analysisReach = std::max(h.analysisReach, reach);
      }
      if (mPreserveTrans) buildAmpRestartTable(h, input);
      if (mDetectTrans) out->fhead.extInfo.mInfo = 1;
    }
    // 16. Requests to the pre-processing module.
    int& request = h.analysisShared.preFftRequest[input];
    if (type == kComplex) request |= ePreFftComplex;
    if (type == kLinAmpPhase)
      request |= ePreFftAmp | (mLowBinPhases ? ePreFftLowPhase : ePreFftPhase);
    // Amplitudes and frequencies are the data of both peak encodings; the frame copies the
    // amplitude/phase vector whole, so the phases come along with them.
    if (type == kLinAmpFreq || type == kLinAmpFreqPhase) {
      request |= ePreFftAmp | ePreFftPhase | ePreFftFreq;
    }
    if (needsTrendSpectrum()) request |= ePreFftComplexTrend;
    // The windowed signal for the low-pitch window check, which follows the sound's own f0.
    if (lowPitchNeedsSignal()) request |= ePreFftSignal;
    if (mReassigned) request |= ePreFftFReass;
    if (mReassigned || mVuSinMix.isValid() || mDetectTrans) {
      request |= ePreFftTReass;
      if (mTdAlgorithm == 5) request |= ePreFftTReassD;
    }
    // 17. The windowed signal for the LPC envelope.
    if (mEnvKind == 260 && type != kComplex) {
      const bool transforms = mEnvProc != nullptr && mEnvProc->transformsEnvelopes();
      if (transforms || mOutputEnv) {
        request |= ePreFftSignal;
        request &= ~ePreFftSignalIfTransposed;
      } else if ((request & ePreFftSignal) == 0) {
        request |= ePreFftSignalIfTransposed;
      }
    }
    // 18. The demodulation resampler: it reads the whole analysed frame, at the analysis rate,
    // in transposition mode, and never publishes its kernels in the shared cache.
    if (mResampler != nullptr) {
      request |= ePreFftSignal;
      request &= ~ePreFftSignalIfTransposed;
      auto* resampler =
          static_cast<Module_Resampler*>(mResampler->castTo(Module_Resampler::classTag()));
      if (resampler == nullptr) {
        fatalMessage("internal error: %s", getMessage("general:dynamiccast"));
      }
      resampler->mStoreKernels = false;
      resampler->setParameters(mSampleRate, true, 50.0f, 600.0f, 0);
      delete mResamplerFrame;
      mResamplerFrame = nullptr;
      mResamplerFrame = new_dataframe(N, eSAMPLES_REP, true);
      mResamplerFrame->mWriter = host;
      mResamplerFrame->mWriterKind = host->mKind;
      mResamplerFrame->fhead.sampleRate = in != nullptr ? in->fhead.sampleRate : mSampleRate;
      resampler->connect(mResamplerFrame);
      mConnectFrame.assignTo(*resampler->mOutput);
    }
  } catch (const TRVError&) {
    throw;
  } catch (const std::bad_alloc&) {
    fatalMessage(getMessage("general:bad_alloc"), "the analysis (its window and FFT, -M and -N)");
  } catch (const kelvo::error&) {
    // The transforms report a set-up that failed (their tables could not be made) as a failed
    // vector operation.
    fatalMessage(getMessage("general:bad_alloc"),
                 "the FFT of the analysis (its window and FFT, -M and -N)");
  } catch (const std::exception& e) {
    fatalMessage("the analysis could not be set up: %s", e.what());
  }
}

}  // namespace trv_2_99_115
