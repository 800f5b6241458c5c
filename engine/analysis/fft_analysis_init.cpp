// The analysis set-up: the settings of the input, the FFT size, the owned helpers, the data
// type and the inter-channel phase-synchronisation channel list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/analysis/envelope_order_checks.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/analysis_settings.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/resampler.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

namespace {

// Reads the beat times of a beat-position file: decimal numbers separated by blanks and lines,
// each read whole ('#' in the first column starts a comment line). A word that is no number, a
// number with more after it (a decimal comma), one that is not finite or lies beyond a float's
// range would spoil the confidence of every frame near it: it is refused naming the file and
// line. Lines are read with a bound, so that a device without line ends is refused, not read
// without end.
template <class Times>
void readBeatTimes(const char* name, Times& times) {
  constexpr double kLargest = 3.4028234663852886e38;
  const ParamFilePtr file(openParamFile(name, false));
  std::string line;
  int lineNumber = 0;
  while (readParamLineString(file.get(), line, lineNumber) != nullptr) {
    const char* cursor = line.c_str();
    for (;;) {
      while (*cursor == ' ' || *cursor == '\t') ++cursor;
      if (*cursor == '\0') break;
      double value = 0.0;
      scanParam(&cursor, &value, kScanDouble, true);
      if (!(std::fabs(value) <= kLargest)) {
        fatalMessage(getMessage("general:paramfilerange"), name, lineNumber, "the beat time", value,
                     "", -kLargest, kLargest);
      }
      times.push_back(value);
    }
  }
  // A file without a beat time would run as if no file were given, without a word.
  if (times.size() == 0) fatalMessage(getMessage("general:nobeattime"), name);
}

}  // namespace

namespace {

// Sets the handler from `text` by init (orDefault false) or initOrDefault.
void initHandler(ParameterHandler& handler, const std::string& text, P_handle& h, int channel,
                 float value, bool orDefault) {
  handler.mParamString = text;
  if (orDefault) {
    handler.initOrDefault(h.rtParams, channel, value);
  } else {
    handler.init(h.rtParams, channel, value);
  }
}

// A remix factor known before the run (a number or a file's points) below 0: bin by bin the
// remix silences its part with it, as with 0; with the residual (-vu_res) it takes its size.
void checkRemixFactor(const ParameterHandler& factor, const std::string& text, const char* part,
                      bool residual) {
  const auto notNegative = [](double f) { return !(f < 0.0); };  // NaN passes
  double v = 0.0;
  if (!residual && refusedValue(factor, notNegative, v)) {
    throw ParameterError(
        "leccmd::\n",
        formatString(getMessage("zuzoror-fft:vu_remixnegative"), text.c_str(), part, v), -1);
  }
}

}  // namespace

bool Fft::needsFullPeakData() const {
  if (mDetectTrans || mPreserveTrans || mVufOn) return true;
  if (mVuSinMix.isValid() && mVuMixUseResidual) return true;
  if (mTranspMode != 0 || useGlottalModel(mEnvProc)) return true;
  // The voiced/unvoiced frequency comes from the classification of spectral peaks, which needs
  // amplitudes and peak lists: a complex spectrum alone cannot give it.
  if (mRndForce || mOutputVoicing || mOutputVuf) return true;
  // The Rd estimation reads the amplitudes, phases and sinusoid flags of every frame.
  if (useRdEstimation(mEnvProc)) return true;
  return mSynTr && mVuSinMix.isValid();
}

void Fft::init(AnalysisSettings& settings) {
  P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const ReaderSettings& r = h.reader;
  const int nch = h.numChannels;

  // 1. First settings.
  dataCode = input == 0 ? r.dataCode : r.dataCode2;
  mEnvKind = input == 0 ? r.analysisType : (r.trueEnvelope2 ? 267 : 260);
  mTEnvDiff = input == 0 ? r.envelopeSecond : r.envelopeSecond2;
  mTranspMode = r.mTransposeMode;
  mOutputVoicing = r.vufDataOutput;
  mOutputVuf = r.outputVuf;
  mOutputEnv = r.outputEnv;
  mSynTr = settings.synthesisOfTransients;

  // 2. Envelope processor: kept for a transposition or when the analysis needs it.
  {
    auto ep = std::make_unique<EnvelopeProcessor>(&h, settings, mVufOn, mChannel, input);
    const bool need = needsEnvelopeProcessing(ep.get());
    if (r.transpositionGiven || need) {
      mEnvProc = ep.release();
      mNoEnvProcessing = !need;
    }
  }

  // 3. FFT size.
  const int requested = settings.fftSizeArg;
  const int n = fftSizeFor(requested);
  if (n != requested && !h.fftSizeRounded[input != 0 ? 1 : 0].exchange(true)) {
    printMessage(getMessage("zuzoror-fft:notpower"), requested, n);
  }

  // 4. Demodulation of the voicing analysis: a resampler of its own, set up at connection.
  mVuDemod = settings.vuDemodulation;
  if (mVuDemod != 0) {
    try {
      mResampler = new Module_Resampler(&h, mChannel);
    } catch (const std::bad_alloc& e) {
      fatalMessage(getMessage("general:bad_alloc"), "the resampler of the analysis");
    } catch (const TRVError&) {
      throw;
    } catch (const std::exception& e) {
      fatalMessage("the resampler of the analysis could not be built: %s\n", e.what());
    }
  }

  // 5. Voicing settings.
  mVuNBand = settings.vuNumEntries;
  {
    const std::string& text = r.vuErrLev;
    const std::size_t comma = text.find(',');
    initHandler(mVuNoiseErrLev, text.substr(0, comma), h, mChannel, 0.1f, true);
    if (comma != std::string::npos) {
      initHandler(mVuNoiseErrLevFade, text.substr(comma + 1), h, mChannel, 0.0f, true);
    }
  }
  mVuRth = settings.vuRelThreshold;
  mVuRthPar1 = settings.vuFreqRange[0];
  mVuRthPar2 = settings.vuFreqRange[1];
  mVuRthParsGiven = settings.vuFreqRangeGiven;
  mVuFac = settings.vuFactor;
  initHandler(mVuLowSinParLim, r.vuF0Lim[1], h, mChannel, 0.0f, false);
  if ((mVuDemod & 8) == 0) initHandler(mVuSinPartForce, r.vuF0Lim[0], h, mChannel, 1.0f, true);

  // 6. The FFT size.
  mFftSize = n;

  // 7. Envelope orders.
  initHandler(mLpcOrder, r.envelope[input].orderText, h, mChannel, 30.0f, true);
  checkLpcOrder(mLpcOrder);
  mTEnvOrder = std::min(input == 0 ? r.envelopeOrder : r.envelopeOrder2, n - 1);
  mTEnvF0Max = input == 0 ? r.envelopeF0 : r.envelopeF0Track2;
  mTEnvOrderAuto = input == 0 ? r.envelopePlus : r.envelopePlus2;
  mTEnvOrderAutoScale = settings.envF0Scale;

  // 8. True-envelope estimator, when the envelope processor estimates true envelopes.
  if (mEnvProc != nullptr && mEnvProc->mTrueEnvelope) {
    auto estimator = std::make_unique<TrueEnvEstimator>();
    unsigned flags = static_cast<unsigned>(settings.envModel);
    if ((flags & TrueEnvEstimator::kHammingWindow) != 0) {
      estimator->mCepWinType = 3;
      estimator->mOrderScale = 1.2;
      flags &= ~TrueEnvEstimator::kNuttallWindow;
    } else if ((flags & TrueEnvEstimator::kNuttallWindow) != 0) {
      estimator->mCepWinType = 16;
      estimator->mOrderScale = 1.8;
      flags &= ~TrueEnvEstimator::kHammingWindow;
    } else {
      estimator->mCepWinType = 0;
      estimator->mOrderScale = 1.0;
      flags &= ~(TrueEnvEstimator::kHammingWindow | TrueEnvEstimator::kNuttallWindow);
    }
    flags |= TrueEnvEstimator::kFromAnalysis;
    if (mEnvProc->mTrueEnvPhase) flags |= TrueEnvEstimator::kKeepPhases;
    estimator->mFlags = flags;
    estimator->mIterationLimit = 200;
    mTrueEnv = estimator.release();
    if (mEnvKind == 267) mTEnvPlan = libfft::newplan();
  }

  // 9. Transients.
  mPreserveTrans = r.mlPreserveTransients[input];
  const bool transientOutput =
      input == 0 && (r.transientOutputFormat == 1 || r.transientOutputFormat == 5);
  mDetectTrans = mPreserveTrans || transientOutput;
  mTdBeatPosFile = r.tdBeatPos[input];
  if (mDetectTrans && !mTdBeatPosFile.empty()) {
    mTdBeatPosA = r.tdBeatPosValues[input][0];
    mTdBeatPosB = r.tdBeatPosValues[input][1];
    mTdBeatPosInt = static_cast<int>(r.tdBeatPosValues[input][2]);
    readBeatTimes(mTdBeatPosFile.c_str(), mvTdBeatPos);
  }
  mTdNoSync = settings.tdNoSync;

  // 10. Peak processor.
  {
    auto pp = std::make_unique<PeakProcessor>(&h, input);
    pp->initSettings(settings, mChannel);
    mPeakProc = pp.release();
  }

  // 11. Unvoiced letters, input switch, randomisation.
  mKeepUnvoicedD = settings.keepUnvoiced[0];
  mKeepUnvoicedT = settings.keepUnvoiced[1];
  warnUnvoicedStepNeeds();
  mTdInputSwitch = r.mlPreserveTransients[input] && mPreserveTrans;
  mRndForce = h.synthesis.rndForce;

  // 12, 13. Peak and transient levels.
  mMinMaxFactor = settings.pdMinMax;
  mTdDurFac = settings.tdDurationFactor;
  initHandler(mTdMinAmpLevel, r.tdMinA, h, mChannel, 0.0f, false);
  initHandler(mTdMinRelLev, r.tdMinRen, h, mChannel, 0.0f, false);
  mTdMinOffset = r.tdMinOff;
  mTdKsc = settings.tdKsc != 0;
  mTdMaxKeepTime = settings.tdMaxKeep;
  mPsFac = settings.psFactor;

  // 14. Voicing mix: up to three comma-separated fields.
  {
    const std::string& text = settings.vuRemixParams;
    const std::size_t first = text.find(',');
    initHandler(mVuSinMix, text.substr(0, first), h, mChannel, 1.0f, false);
    if (mVuSinMix.isValid()) {
      if (first == std::string::npos) {
        initHandler(mVuNoiMix, std::string(), h, mChannel, 1.0f, true);
      } else {
        const std::size_t second = text.find(',', first + 1);
        initHandler(mVuNoiMix, text.substr(first + 1, second - first - 1), h, mChannel, 1.0f, true);
        if (second != std::string::npos && second + 1 < text.size()) {
          const char kind = text[second + 1];
          if (kind == 'V') {
            mVuMixBelowVuf = true;
          } else if (kind == 'F') {
            mVuMixBelowNF0 = std::strtof(text.c_str() + second + 2, nullptr);
            // The limit follows the f0 of an f0 file; without one it stays at 0 Hz.
            if (h.input[module->mTrack].f0File.empty()) {
              throw ParameterError("leccmd::\n",
                                   formatString(getMessage("zuzoror-fft:vu_remixwithoutf0"),
                                                text.c_str(), static_cast<double>(mVuMixBelowNF0),
                                                static_cast<double>(mVuMixBelowNF0)),
                                   -1);
            }
          }
        }
      }
    }
  }

  // 15, 16. Residual mix, peak-slope tables, time-varying envelope order.
  mVuMixUseResidual = settings.vuResidual;
  if (mVuSinMix.isValid()) {
    const std::string& text = settings.vuRemixParams;
    checkRemixFactor(mVuSinMix, text, "sinusoids'", mVuMixUseResidual);
    checkRemixFactor(mVuNoiMix, text, "rest's", mVuMixUseResidual);
  }
  mVuPeakSlNumSlopes = settings.vuPeakStatCount;
  mVuPeakSlMaxSlope = settings.vuPeakStatLevel;
  mVuPeakSlParam = settings.vuPeakStatMode;
  initHandler(mTEnvOrderVar, r.envelope[input].orderOrF0Max, h, mChannel, 0.0f, false);
  mTEnvOrderVarIsF0 = r.envelope[input].f0MaxGiven;
  checkTrueEnvelopeOrder(mTEnvOrderVar, mTEnvOrderVarIsF0);

  // 17. The discrete-cepstrum envelope is not available.
  if (mEnvKind == 257) {
    fatalMessage("ERROR preserve envelope using discrete cepstre not yet implemented \n");
  }

  // 18. Transient detection settings.
  mTdAlgorithm = settings.tdIntegration;
  mTdActFac = std::fabs(settings.tdActivation);
  mTdHistFac = settings.tdHysteresis;
  mHarmTrNumParts = r.tdHarmbd;
  mHarmTrBwFac = r.tdHarmbdBwFac;
  mHarmTrIntegration = r.tdHarmbdIntegration;
  mTdHoldOff = std::max(-mTdActFac, settings.tdHoldOff);
  mTrEvalStrength = settings.tdEventStrength;
  mTdEvalExp = settings.tdEventExponent;
  if (settings.tdG > 0.0f) mTdConfThreshSq = settings.tdG * settings.tdG;
  mTrThreshFac = settings.tdThreshold;
  mHarmCoverCrit = r.tdHarmbdCriterion;
  mHarmTrThreshFac = r.tdHarmbdThresh > 0.0f ? r.tdHarmbdThresh : mTrThreshFac;
  mHarmTrCoverLimit = r.tdHarmbdCoverage;
  mTrBandEnt = settings.tdNumEntries;
  mTdBandLow = settings.tdBand[0];
  mTdBandHigh = settings.tdBand[1];
  mTrClickLen = settings.tdDeclick;

  // 19. Data type.
  if (needsFullPeakData()) {
    dataCode = kLinAmpFreqPhase;
  } else if ((dataCode & 0x1f00) == kComplex &&
             (mSynTr || (mEnvProc != nullptr &&
                         (mEnvProc->transformsEnvelopes() || mEnvProc->analysesGlottalSource())))) {
    dataCode = kLinAmpPhase;
  }

  // 20. Inter-channel phase synchronisation.
  mIcpsFreq = r.icps;
  mIcpsFlagA = false;
  mIcpsFlagB = false;
  mIcpsChannels.resize(0);
  for (std::int32_t c : h.synthesis.icpsChannels) mIcpsChannels.push_back(c);
  if (mIcpsChannels.size() == 0 && mIcpsFreq > 0.0) {
    for (int c = 0; c < nch; ++c) mIcpsChannels.push_back(c);
  }
  if (mIcpsChannels.size() > 0) {
    const int largest =
        *std::max_element(mIcpsChannels.data(), mIcpsChannels.data() + mIcpsChannels.size());
    if (largest >= nch) {
      throw ParameterError("leccmd::\n",
                           formatString(getMessage("leccmd:parameterrangei"), 1, nch,
                                        "-icps channel list", largest + 1),
                           -1);
    }
  }
  mvChannelWork.reserve(std::max(nch, 0));
}

void Fft::initLinearAmpPhaseWithoutTransients(AnalysisSettings& settings) {
  P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  (input == 0 ? h.reader.dataCode : h.reader.dataCode2) = kLinAmpPhase;
  h.reader.mlPreserveTransients[input] = false;
  Fft::init(settings);
  mDetectTrans = false;
  mPreserveTrans = false;
}

}  // namespace trv_2_99_115
