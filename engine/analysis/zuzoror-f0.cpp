// The f0 analysis module: factory, option string, estimator set-up, confidence-rater set-up,
// connection, settings printout, reset and destruction. The per-pass run is in
// zuzoror-f0_run.cpp, the confidence rating in zuzoror-f0_confidence.cpp.
#include "engine/analysis/zuzoror-f0.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/f0/f0_peak_fit.h"
#include "engine/analysis/fft_module.h"
#include "engine/core/analysis_settings.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/io/resampler.h"
#include "engine/util/number_text.h"

namespace trv_2_99_115 {

std::vector<std::string> splitF0Options(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (std::strchr(",;/ ", c) != nullptr && c != '\0') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

const char* skipF0OptionPrefix(const std::string& key, const char* charset) {
  std::size_t i = 0;
  while (i < key.size() && std::strchr(charset, key[i]) != nullptr) ++i;
  return key.c_str() + i;
}

namespace {

[[noreturn]] void refuseF0Setting(const std::string& settings, const std::string& word) {
  throw ParameterError(
      "analyseurf0::init\n",
      formatString(getMessage("zuzoror-f0:badsetting"), word.c_str(), settings.c_str()), -1);
}

}  // namespace

double f0SettingNumber(const std::string& settings, const std::string& word, const char* value) {
  const char* end = value + std::strlen(value);
  if (value == end) return 0.0;
  double v = 0.0;
  if (!readWholeDecimal(value, end, &v)) refuseF0Setting(settings, word);
  return v;
}

int f0SettingWhole(const std::string& settings, const std::string& word, const char* value) {
  const char* end = value + std::strlen(value);
  if (value == end) return 0;
  int v = 0;
  if (readDecimal(value, end, &v) != end) refuseF0Setting(settings, word);
  return v;
}

namespace {

bool f0KeyStarts(const std::string& key, const char* prefix) {
  return key.compare(0, std::strlen(prefix), prefix) == 0;
}

// The most quantised rating lengths the confidence rater keeps windows for.
constexpr double kMaxRatingLengths = 65536.0;

// The widest range of the peaks (sn, dB): the estimator squares the spectrum normalised to it in
// single precision, whose powers reach 10^38.
constexpr double kMaxNormThresholdDb = 300.0;

// The option values of one init, with their defaults.
struct F0OptionValues {
  double f0Min = 50.0;
  double f0Max = 1000.0;
  double fMax = 3500.0;
  double fLow = -1.0;
  double envwei = 0.14;
  double specma = 0.26;
  double cgnorm = 40.0;
  double iprimes = 1.0;
  double diffStat = 1.0;
  double preProcessExp = 1.0;
  bool preGiven = false;
  double antiHarmonic = 1.0;
  double wfexp = 0.5;
  double erbfreq = 229.0;
  bool psGiven = false;
  bool psValue = false;
  double dfStd = 0.3;
  double maxAbsFreqDif = 0.9;
  bool viGiven = false;
  bool dipGiven = false;
};

// Runs a set-up step of the estimator. The estimator refuses settings it cannot work with by a
// standard exception; that becomes a fatal message naming the f0 parameter text.
template <class Step>
void estimatorStep(const std::string& text, Step step) {
  try {
    step();
  } catch (const TRVError&) {
    throw;
  } catch (const F0AllocationError&) {
    // The estimator's own words name one of its buffers; the user needs the settings that size
    // them.
    fatalMessage(getMessage("zuzoror-f0:estimatortoolarge"), text.c_str());
  } catch (const std::exception& e) {
    fatalMessage(getMessage("zuzoror-f0:estimatorrefused"), text.c_str(), e.what());
  }
}

}  // namespace

void refuseF0Range(const Module_Zuzororur& host, double low, double high) {
  const P_handle& handle = *host.mHandle;
  const std::string& sound = handle.input[host.mTrack == 1 ? 1 : 0].nameString;
  fatalMessage(getMessage("zuzoror-f0:badf0limits"), low, high, sound.c_str(),
               host.sampleRate / 2.0);
}

// ---- Construction --------------------------------------------------------------------------

analyseurf0::analyseurf0(Module_Zuzororur* host, int channel)
    : Fft(host, channel), mEstimator(std::make_unique<F0>()) {
  mSmoothCursor = mSmoothQueue.end();
  // The estimator reads the phases of the bins its peak fit models, the low ones.
  mLowBinPhases = true;
}

analyseurf0::~analyseurf0() {
  mConfidence.reset();
  delete mFftOut;
}

Module* new_f0(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<analyseurf0>(*settings, handle, channel, inputIndex,
                                        kF0AnalysisModuleKind,
                                        {"new_f0", "f0 analysis module", "run_f0"});
}

// ---- Initialisation ------------------------------------------------------------------------

void analyseurf0::init(AnalysisSettings& settings) {
  P_handle& h = *module->mHandle;
  const std::string& text = h.reader.f0AnalysisText;

  // 1. The rater is set aside with its settings back at their defaults.
  std::unique_ptr<ConfidenceRater> detached = std::move(mConfidence);
  if (detached) detached->resetSettings();
  auto raterOn = [&] {
    if (mConfidence) return;
    mConfidence = detached ? std::move(detached) : std::make_unique<ConfidenceRater>(this);
  };

  // 2, 3.
  smooth = 1;
  freqcount = 1;
  F0& est = *mEstimator;
  est.resetDefaults();
  est.setNormThresholdDb(50.0);
  est.setHistoMode(true);

  // 4, 5. The option string.
  F0OptionValues v;
  mF0MinGiven = false;
  if (!text.empty()) {
    const std::vector<std::string> keys = splitF0Options(text);
    if (keys.empty()) {
      throw ParameterError("analyseurf0::init\n",
                           formatString(getMessage("zuzoror-f0:badparam"), text.c_str()), -1);
    }
    for (const std::string& key : keys) {
      const char* k = key.c_str();
      if (f0KeyStarts(key, "Fl")) {
        v.fLow = f0SettingNumber(text, key, k + 2);
      } else if (f0KeyStarts(key, "F")) {
        v.fMax = f0SettingNumber(text, key, k + 1);
      } else if (f0KeyStarts(key, "erb")) {
        v.erbfreq = f0SettingNumber(text, key, skipF0OptionPrefix(key, "erbfreq="));
      } else if (f0KeyStarts(key, "anti")) {
        v.antiHarmonic =
            f0SettingNumber(text, key, skipF0OptionPrefix(key, "anti_harmonic_peak_weight="));
      } else if (f0KeyStarts(key, "dip")) {
        est.setHistoMode(false);
        v.dipGiven = true;
      } else if (f0KeyStarts(key, "vi")) {
        est.setHistoMode(false);
        v.viGiven = true;
      } else if (f0KeyStarts(key, "pre")) {
        v.preProcessExp = f0SettingNumber(text, key, skipF0OptionPrefix(key, "pre_process_exp="));
        v.preGiven = true;
      } else if (f0KeyStarts(key, "ip")) {
        v.iprimes = f0SettingNumber(text, key, skipF0OptionPrefix(key, "iprimes_weight="));
      } else if (f0KeyStarts(key, "dif")) {
        v.diffStat = f0SettingNumber(text, key, skipF0OptionPrefix(key, "diff_stat_weight="));
      } else if (f0KeyStarts(key, "max")) {
        v.maxAbsFreqDif = f0SettingNumber(text, key, skipF0OptionPrefix(key, "max_abs_freq_dif="));
      } else if (f0KeyStarts(key, "df")) {
        v.dfStd = f0SettingNumber(text, key, skipF0OptionPrefix(key, "df_std="));
      } else if (k[0] == 'E' || k[0] == 'e') {
        if (key.size() > 1) v.envwei = f0SettingNumber(text, key, k + 1);
        est.setHistoMode(false);
      } else if (k[0] == 'm' || k[0] == 'M') {
        if (key.size() > 1) v.specma = f0SettingNumber(text, key, k + 1);
        est.setHistoMode(false);
      } else if (f0KeyStarts(key, "fm")) {
        v.f0Min = f0SettingNumber(text, key, k + 2);
        mF0MinGiven = true;
      } else if (f0KeyStarts(key, "sm")) {
        const int n = f0SettingWhole(text, key, skipF0OptionPrefix(key, "smoth"));
        smooth = n % 2 == 0 ? n + 1 : n;
      } else if (f0KeyStarts(key, "cgn")) {
        v.cgnorm = f0SettingNumber(text, key, k + 3);
        est.setHistoMode(false);
      } else if (f0KeyStarts(key, "fM")) {
        v.f0Max = f0SettingNumber(text, key, k + 2);
      } else if (f0KeyStarts(key, "sn")) {
        // The peaks' range: 0 dB and less leaves no peak in any frame (every frame read 0 Hz),
        // and beyond kMaxNormThresholdDb the normalised powers leave single precision.
        const double x = f0SettingNumber(text, key, k + 2);
        if (!(x > 0.0 && x <= kMaxNormThresholdDb))
          fatalMessage(getMessage("zuzoror-f0:badthreshold"), k, kMaxNormThresholdDb);
        est.setNormThresholdDb(static_cast<float>(x));
      } else if (k[0] == 'n') {
        freqcount = f0SettingWhole(text, key, k + 1);
      } else if (f0KeyStarts(key, "sub")) {
        subdivision = static_cast<double>(f0SettingWhole(text, key, k + 3));
        if (!(subdivision >= 1.0)) fatalMessage(getMessage("zuzoror-f0:badsubdivision"), k);
      } else if (key == "C") {
        raterOn();
      } else if (f0KeyStarts(key, "wf")) {
        v.wfexp = f0SettingNumber(text, key, skipF0OptionPrefix(key, "wfexp="));
        est.setHistoMode(false);
      } else if (f0KeyStarts(key, "ps")) {
        v.psValue = f0SettingWhole(text, key, skipF0OptionPrefix(key, "psalience=")) != 0;
        v.psGiven = true;
      } else if (key == "Cdem") {
        raterOn();
        mConfidence->demodulate = true;
      } else if (f0KeyStarts(key, "Cnp")) {
        raterOn();
        mConfidence->demodulate = true;
        mConfidence->partialnum = f0SettingWhole(text, key, k + 3);
      } else if (f0KeyStarts(key, "Cwf")) {
        raterOn();
        mConfidence->windowfactor = f0SettingWhole(text, key, k + 3);
      } else if (f0KeyStarts(key, "Cws")) {
        raterOn();
        mConfidence->quantstep = static_cast<float>(f0SettingNumber(text, key, k + 3));
      } else {
        printMessage(getMessage("zuzoror-f0:unknownpar"), k);
      }
    }
  }

  // 6. The STFT runs with linear amplitudes and phases and without transients.
  initLinearAmpPhaseWithoutTransients(settings);

  // 7. Limits.
  if (!(v.f0Min > 0.0) || !(v.f0Max > 0.0) || !(v.fMax > 0.0)) {
    fatalMessage(getMessage("zuzoror-f0:f0paramerror"), v.f0Max, v.f0Min, v.fMax);
  }
  if (v.fLow > 0.0 && !(v.fMax > v.fLow)) {
    fatalMessage(getMessage("zuzoror-f0:fmaxtoosmall"), v.fMax);
  }
  if (!(v.f0Min < v.fMax)) fatalMessage(getMessage("zuzoror-f0:fmaxtoosmall"), v.fMax);
  if (!(v.f0Min < v.f0Max)) fatalMessage(getMessage("zuzoror-f0:f0maxtoosmall"), v.f0Max);
  // A sound whose f0 lies at or above the highest peak frequency has no partial among the peaks
  // the estimator reads, and its frames would read the peaks of whatever else is there.
  if (!(v.fMax > v.f0Max)) fatalMessage(getMessage("zuzoror-f0:fmaxbelowf0max"), v.fMax, v.f0Max);

  // 8, 9, 10. The estimator.
  est.setHarmoThreshold(0.3);
  est.setDeltaF0(0.4f);
  est.setSubdivision(subdivision);
  estimatorStep(text, [&] { est.setFreqRange(v.fMax, v.f0Min, v.f0Max, v.fLow); });
  if (!est.getHistoMode()) {
    if (v.viGiven) {
      est.setVI(v.dfStd, v.maxAbsFreqDif, 0.0, v.wfexp, static_cast<unsigned>(freqcount));
      // The sequence evaluation weighs the peaks by their amplitudes to this power: the option's
      // value (1 unless "pre" gives one), not the estimator's default of -1, which would give the
      // weakest peaks the largest weights.
      est.setPreProcessExp(v.preProcessExp);
    } else if (v.dipGiven) {
      est.setDIPr(v.iprimes, v.diffStat, v.preProcessExp, v.antiHarmonic, v.wfexp, v.erbfreq,
                  static_cast<unsigned>(freqcount));
    } else {
      // The default evaluation weighs the harmonic match by M, the amplitude smoothness by E and
      // the harmonics' centre of gravity by the rest: without the match nothing reads the
      // candidates' harmonics, and the readings are a candidate's distance from the peaks alone.
      if (!(v.specma > 0.0 && v.specma <= 1.0) || !(v.envwei >= 0.0 && v.envwei <= 1.0) ||
          !std::isfinite(v.cgnorm)) {
        fatalMessage(getMessage("zuzoror-f0:badweights"), text.c_str(), v.specma, v.envwei,
                     v.cgnorm);
      }
      est.setEvalParams(v.specma, v.envwei, v.cgnorm, freqcount,
                        v.preGiven ? v.preProcessExp : 0.5);
    }
  }
  est.setSalienceMode(v.psGiven ? v.psValue : v.dipGiven);

  // 11. Candidate count and rater.
  if (freqcount > 1) {
    // Every channel runs the same settings: the run says so once, for the first.
    if (smooth > 1) {
      if (mChannel == 0) printMessage(getMessage("zuzoror-f0:smoothdisabled"), freqcount, smooth);
      smooth = 1;
    }
    if (mConfidence && !est.getHistoMode() && mChannel == 0) {
      printMessage(getMessage("zuzoror-f0:confdisabled"), freqcount);
    }
  }
  if (mConfidence) {
    ConfidenceRater& c = *mConfidence;
    if (c.windowfactor < 1) fatalMessage(getMessage("zuzoror-f0:badwindowfactor"), c.windowfactor);
    if (c.partialnum < 1) fatalMessage(getMessage("zuzoror-f0:badpartialnum"), c.partialnum);
    if (!(c.quantstep > 1.0f)) {
      fatalMessage(getMessage("zuzoror-f0:badquantstep"), static_cast<double>(c.quantstep));
    }
    c.logQuantstep = std::log(c.quantstep);
    const double ratio = std::log(est.getF0Max() / est.getF0Min());
    const double n = std::nearbyint(ratio / static_cast<double>(c.logQuantstep));
    // A step so close to 1 that the rating lengths would need a cache beyond any use is refused
    // like a step of 1.
    if (!(n <= kMaxRatingLengths)) {
      fatalMessage(getMessage("zuzoror-f0:badquantstep"), static_cast<double>(c.quantstep));
    }
    c.windowCache.clear();
    c.windowCache.resize(static_cast<std::size_t>(std::max(1.0, n)));
    if (c.demodulate && c.resampler == nullptr) {
      try {
        c.resampler = new Module_Resampler(module->mHandle, module->mChannel);
        c.resampler->setParameters(mSampleRate, true, 50.0f, 1.5f, 0);
      } catch (const std::bad_alloc& e) {
        fatalMessage(getMessage("general:bad_alloc"), "the resampler of the f0 analysis");
      }
    }
  }
  // 11.3: a detached rater that was not taken back goes away with `detached`.
}

int analyseurf0::rowsPerFrame() const {
  return std::min(std::max(freqcount, 1), kF0ResultRows);
}

// ---- Connection ----------------------------------------------------------------------------

// The f0 of a frame is found only where its window holds about three periods of it: with fewer
// periods of the lowest f0 asked, lower voices are missed or read a harmonic off. The run says
// which window the range needs (once, for the first channel).
void analyseurf0::warnShortF0Window(double sampleRate, double f0Min) {
  constexpr double kPeriods = 3.0;
  const P_handle& h = *module->mHandle;
  if (mChannel != 0 || !(sampleRate > 0.0) || !(f0Min > 0.0)) return;
  const int input = module->mTrack;
  int shortest = h.maxWindowSize[input];
  for (const std::int32_t size : h.windowSizes[input]) {
    if (size > 0) shortest = std::min(shortest, static_cast<int>(size));
  }
  // A window asked in seconds is the nearest whole number of samples: one within half a sample
  // of three periods holds them (-M0.05s for 60 Hz at 22.05 kHz: 1102 samples, 1102.5 asked).
  const int needed = static_cast<int>(std::ceil(kPeriods * sampleRate / f0Min - 0.5 - 1e-3));
  if (shortest <= 0 || shortest >= needed) return;
  // Without a range the lowest f0 is the default one, which the message says as such.
  printMessage(getMessage(mF0MinGiven ? "zuzoror-f0:windowf0min" : "zuzoror-f0:windowf0default"),
               shortest, f0Min, needed);
}

void analyseurf0::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  // 1. The STFT's frame stays with this method.
  Fft::fct_connect(host, in);
  mFftOut = static_cast<AnaFrame*>(host->mOutput);
  host->mOutput = nullptr;
  // 2.
  mSpectrum.reserve(mFftOut->mBD.capacity());
  // 3. The f0 frame.
  DataFrame* out = new_dataframe(0, 0, true);
  host->mOutput = out;
  out->mWriter = host;
  out->mCode = 0;
  out->fhead.sampleRate = mFftOut->fhead.sampleRate;
  if (!out->fhead.hasExt || !mFftOut->fhead.hasExt) {
    out->fhead.throwError("analyseurf0::fct_connect", kNoExtendedHeaderInfo);
  }
  out->fhead.extInfo.mInfo = kF0DataKind;
  // 4. Room for the rows.
  const int rows = rowsPerFrame();
  out->fhead.extInfo.mSpecInfo.reserve(4 * rows);
  mFftOut->fhead.extInfo.mSpecInfo.reserve(4 * rows);
  // 5. Limits against half the sample rate.
  F0& est = *mEstimator;
  const double half = host->sampleRate / 2.0;
  const double f0Min = est.getF0Min();
  const double f0Max = est.getF0Max();
  if (!(f0Min < half) || !(f0Max < half) || !(f0Max > f0Min)) {
    refuseF0Range(*host, f0Min, f0Max);
  }
  warnShortF0Window(host->sampleRate, f0Min);
  const std::string& text = host->mHandle->reader.f0AnalysisText;
  estimatorStep(text, [&] {
    if (est.getFreqMax() >= half) est.setFreqRange(half, f0Min, f0Max, -1.0);
    if (est.getF0Max() > est.getFreqMax()) {
      est.setFreqRange(est.getFreqMax(), f0Min, est.getFreqMax(), -1.0);
    }
    // 6. Estimator sizes.
    est.setSampleRate(host->sampleRate);
    est.setFFTSize(mFftSize, mFftSize / 2 + 1);
    est.prepare();
    est.allocate();
  });
  // The phases the peak fit reads, for the input's shortest window (the widest main lobes).
  {
    P_handle& h = *host->mHandle;
    int shortest = 0;
    for (const SWindow& w : h.windows[host->mTrack]) {
      const int size = static_cast<int>(w.win.size());
      if (size > 0 && (shortest == 0 || size < shortest)) shortest = size;
    }
    std::int32_t& bins = h.analysisShared.preFftPhaseBins[host->mTrack];
    bins = std::max(bins, static_cast<std::int32_t>(bins_de_phase(est.state(), shortest)));
  }
  // Smoothing scratch: sized when the delay line first holds `smooth` entries, so that a huge
  // smoothing length costs memory only as frames arrive.
  // 7. The rater needs the windowed signal of every frame.
  if (mConfidence) {
    P_handle& h = *host->mHandle;
    int& request = h.analysisShared.preFftRequest[host->mTrack];
    request |= ePreFftSignal;
    request &= ~ePreFftSignalIfTransposed;
    ConfidenceRater& c = *mConfidence;
    if (c.demodulate && c.mResCon == nullptr) {
      c.mResCon = new_dataframe(mFftSize, eSAMPLES_REP, true);
      c.mResCon->mWriter = host;
      c.mResCon->fhead.sampleRate = in->fhead.sampleRate;
      c.mResCon->mWriterKind = host->mKind;
    }
    c.reciprocalCache.clear();
    c.reciprocalCache.resize(h.windows[host->mTrack].size());
  }
}

// ---- Printout, reset -------------------------------------------------------------------------

void analyseurf0::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  const F0& est = *mEstimator;
  printMessage("\n%s\n", getMessage("zuzoror-f0:moduletype"));
  printParameter(getMessage("zuzoror-f0:f0min"), est.getF0Min());
  printParameter(getMessage("zuzoror-f0:f0max"), est.getF0Max());
  printParameter(getMessage("zuzoror-f0:Fmax"), est.getFreqMax());
  printParameter(getMessage("zuzoror-f0:normthres"), est.getNormThresholdDb());
  printParameter(getMessage("zuzoror-f0:Smooth"), smooth);
  printParameter(getMessage("zuzoror-f0:freqcount"), freqcount);
  const bool histo = est.getHistoMode();
  printParameter(getMessage("zuzoror-f0:usehisto"),
                 getMessage(histo ? "general:on" : "general:off"));
  if (!histo && est.usesDIPWeights()) {
    printParameter(getMessage("zuzoror-f0:dip"), 1);
    printParameter(getMessage("zuzoror-f0:wfexp"), est.getWfexp());
    printParameter(getMessage("zuzoror-f0:iprimes_weight"), est.getIprimesWeight());
    printParameter(getMessage("zuzoror-f0:diff_stat_weight"), est.getDiffStatWeight());
  }
  if (!histo && !est.usesDIPWeights()) {
    printParameter(getMessage("zuzoror-f0:specma"), est.getPoidsM());
    printParameter(getMessage("zuzoror-f0:envwei"), est.getPoidsE());
    printParameter(getMessage("zuzoror-f0:cgnorm"), est.getCgn());
  }
  if (!histo && est.getSalienceMode()) {
    // The text is printed, not read as a format: message files may hold any character.
    printMessage("%s", parameterLineFormat(getMessage("zuzoror-f0:use_peak_salience")).c_str());
    printParameter(getMessage("zuzoror-f0:erb_freq_ctrl"), est.getErbFreq());
  }
  printParameter(getMessage("zuzoror-f0:confidence"),
                 getMessage(mConfidence ? "general:on" : "general:off"));
  if (mConfidence) {
    const ConfidenceRater& c = *mConfidence;
    printParameter(getMessage("zuzoror-f0:windowfactor"), c.windowfactor);
    printParameter(getMessage("zuzoror-f0:quantstep"), static_cast<double>(c.quantstep));
    printParameter(getMessage("zuzoror-f0:demodulate"),
                   getMessage(c.demodulate ? "general:on" : "general:off"));
    if (c.demodulate) printParameter(getMessage("zuzoror-f0:partialnum"), c.partialnum);
  }
}

void analyseurf0::reset() {
  if (mConfidence) mConfidence->clearFrames();
  mFramesIn = 0;
  mFramesOut = 0;
  mEstimatedFrames = 0;
  mAtTopFrames = 0;
  mAtBottomFrames = 0;
  mAtTopReported = false;
  mSmoothQueue.clear();
  mSmoothCursor = mSmoothQueue.end();
  mSmoothCursorSet = false;
  mEstimator->forgetFrames();
  Fft::reset();
}

}  // namespace trv_2_99_115
