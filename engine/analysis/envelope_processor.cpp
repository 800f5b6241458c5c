/*
 * Sets up and reports the envelope settings of one channel and input; the per-frame work belongs
 * to other methods of the class. The constructor turns option texts into parameter handlers and
 * flags and rejects combinations that cannot work, then setFftParams derives what depends on FFT
 * size and sample rate, so it has to run after the constructor and before frames are processed.
 * Two results are shared through the handle: the level-scaling mode and the equal-loudness
 * weights, each written once under the handle's table mutex and announced by its own bit in
 * envScalingInitFlags. The free functions build the critical bands, the loudness weights and the
 * dynamic-scaling window. printParams shows the resulting settings, computing LF shape values for
 * constant glottal parameters.
 */
#include "engine/analysis/envelope_processor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "engine/analysis/glottal/glottal_ranges.h"
#include "engine/core/analysis_settings.h"
#include "engine/core/equal_loudness_tables.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/reader_settings.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

// Steps are ordered by dependency: the true-envelope flags come before the checks that need them,
// the glottal handlers before mRdEstimation, and mRdEstimation before the default of rndVufKe. An
// exception leaves no processor, but a level-scaling mode already stored in the handle stays
// there.
EnvelopeProcessor::EnvelopeProcessor(P_handle* handle, const AnalysisSettings& settings,
                                     bool /*vufOn*/, int channel, int inputIndex)
    : mHandle(handle),
      mChannel(channel),
      mCritBandMode(settings.envPreLimit),
      mDynEnvScaleFreq(settings.envLimit) {
  mVoiRescaleFac = settings.trVuRelation;
  mVoiRescaleFacThresh = static_cast<float>(settings.trVuRelationMode);
  mTrFilt = static_cast<float>(settings.trFilter);
  mReplaceHarmonics = settings.vuRepetition || settings.vuRepetitionPartials.size() > 0;
  // Without a handle, or with an input other than 0 or 1, only the values taken from `settings`
  // are set; everything below keeps its member default and no option is checked.
  if (handle == nullptr || inputIndex < 0 || inputIndex > 1) return;
  const ReaderSettings& r = handle->reader;
  const EnvelopeTrackSettings& e = r.envelope[inputIndex];
  mScalingBase = &handle->envScalingBase;
  mShapeInvariant = handle->synthesis.shape != 0;
  mTrueEnvelope = inputIndex == 0 ? r.trueEnvelope : r.trueEnvelope2;
  mTrueEnvPhase = e.envp;
  // The -envtr limit exists for the first input only, so a processor of input 1 keeps 0 and false.
  if (inputIndex == 0) {
    mEnvTranspose = r.envtr;
    mEnvTransposeHz = r.envtrHz;
  }
  mGlottScale = e.rdSwitch;
  // Envelope scaling: the factor and the level factor (constants, break-point files or
  // real-time slots); the dynamic mode reads its triples from a parameter file or a real-time
  // vector slot instead of the factor.
  if (e.scalMode == 3) {
    // In mode 3 the text in e.scal names a source of triples, not a factor, so mEnvScale is not
    // initialised at all. A text that yields no parameters ends construction; the -1 stands where
    // a line of the file would be given.
    mDynScaleParams.fct_init(e.scal, true);
    if (!mDynScaleParams.present()) throw ParameterFileError(e.scal, -1);
    mDynEnvScale.configured = true;
  } else {
    mEnvScale.mParamString = e.scal;
    mEnvScale.init(handle->rtParams, channel, 1.0f);
  }
  mEnvLevelScale.mParamString = e.scalSecond;
  mEnvLevelScale.init(handle->rtParams, channel, 1.0f);
  // The handle's level-scaling mode, set by the first processor only.
  std::atomic<int>& flags = handle->analysisShared.envScalingInitFlags;
  // Double-checked initialisation: the first test avoids the mutex once bit 2 is set, and the
  // second stops a thread that waited for the lock from overwriting the mode. The release in
  // fetch_or pairs with the acquire loads, so whoever sees the bit also sees the stored mode.
  // Setting the bit before the value would break that.
  if ((flags.load(std::memory_order_acquire) & 2) == 0) {
    std::lock_guard<std::mutex> lock(handle->tableMutex);
    if ((flags.load(std::memory_order_acquire) & 2) == 0) {
      handle->analysisShared.envLevelScalingMode = e.scalMode;
      flags.fetch_or(2, std::memory_order_release);
    }
  }
  // Taken from the handle, not from e.scalMode: a later processor whose own mode differs still
  // works with the mode of the first one.
  mLevelScalingMode = handle->analysisShared.envLevelScalingMode;
  // Glottal-closure instants need the true envelope with its phase.
  mGciEstimation = e.glmrk;
  if (mGciEstimation && (!mTrueEnvPhase || !mTrueEnvelope)) {
    throw ParameterError("trv::EnvelopeProcessor::initParams\n",
                         "true envelope with phase needed for gci estimation", -1);
  }
  // Both harmonic replacement and a given open coefficient work on the glottal source, which is
  // separated from a true envelope; the test looks at the raw text because the handlers are
  // initialised only further down.
  if ((mReplaceHarmonics || !e.gl[0].empty()) && !mTrueEnvelope) {
    throw ParameterError("trv::EnvelopeProcessor::initParams\n",
                         getMessage("zuzoror-fft:trueenvneeded"), -1);
  }
  // The glottal source: Rd or the LF timing parameters of the analysed voice, and the targets
  // the transformation moves them to.
  auto& rt = handle->rtParams;
  // The text has to be in the handler before init, which reads it together with the real-time
  // slots and the channel; `def` is the handler's default value.
  auto setUp = [&](ParameterHandler& p, const std::string& text, float def) {
    p.mParamString = text;
    p.init(rt, channel, def);
  };
  setUp(mGlottRd, e.rd, 1.0f);
  setUp(mGlottOpenCoef, e.gl[0], 0.65f);
  if (mReplaceHarmonics && !mGlottOpenCoef.isValid() && !mGlottRd.isValid()) {
    // Harmonic replacement needs a glottal source: Rd 1 unless one is given.
    mGlottRd.mParamString = e.rd;
    // Unlike init, this leaves the handler usable when e.rd is empty, so the mRdEstimation test
    // below sees a valid Rd and estimation is switched on for harmonic replacement.
    mGlottRd.initOrDefault(rt, channel, 1.0f);
  }
  setUp(mGlottRdTrans, e.rdNew, -1.0f);
  setUp(mGlottOpenCoefTrans, e.glNew[0], 0.65f);
  setUp(mGlottAm, e.gl[1], 0.7452f);
  setUp(mGlottAmTrans, e.glNew[1], 0.7452f);
  setUp(mGlottTa, e.gl[2], 0.038f);
  setUp(mGlottTaTrans, e.glNew[2], 0.038f);
  checkGlottalRanges("-envgl", mGlottOpenCoef, mGlottAm, mGlottTa);
  checkGlottalRanges("-envglnew", mGlottOpenCoefTrans, mGlottAmTrans, mGlottTaTrans);
  mUseGlottalModel = mReplaceHarmonics;
  // Rd estimation runs wherever a glottal source is analysed on a true envelope; its
  // settings come from -envrd_par.
  mRdEstimation = (mGlottOpenCoef.isValid() || mGlottRd.isValid()) && mTrueEnvelope;
  // An explicit option wins; otherwise the value is the opposite of mRdEstimation, which must
  // therefore be settled first.
  const bool rndVufKe = r.rndVufkeGiven ? handle->synthesis.rndVufke[inputIndex] : !mRdEstimation;
  // The synthesis built after the analyses reads the effective value from the handle.
  if (handle->synthesis.rndVufke[inputIndex] != rndVufKe) {
    handle->synthesis.rndVufke[inputIndex] = rndVufKe;
  }
  mRndVufKe = rndVufKe;
  if (mRdEstimation) mRdEstimator.initParams(r.envrdPar);
  // Cached here for transformsEnvelopes: one valid target among the four is enough to count as a
  // glottal transformation.
  mGlottTransSet = mGlottOpenCoefTrans.isValid() || mGlottRdTrans.isValid() ||
                   mGlottAmTrans.isValid() || mGlottTaTrans.isValid();
  // Frequency warping by a parameter file or a real-time vector slot.
  if (!e.warp.empty()) mWarpParams.fct_init(e.warp, true);
}

EnvelopeProcessor::~EnvelopeProcessor() = default;

// Call it once per processor, since the radiation components cannot be added twice. The scalars
// come first because the bands, the weights and the warp check all build on them. The spectra have
// N / 2 + 1 bins, from 0 Hz to Nyquist.
void EnvelopeProcessor::setFftParams(int fftSize, double sampleRate) {
  const int N = fftSize;
  // 1. Scalars.
  mFftSize = N;
  mSampleRate = sampleRate;
  mInvSampleRate = 1.0 / sampleRate;
  mBinWidth = static_cast<float>(sampleRate / N);
  mStateA = 0;
  mStateB = 0;
  // 2. Work vectors.
  mEnvWorkA.reserve(N);
  mEnvWorkB.reserve(N / 2 + 1);
  mEnvWorkCplx.reserve(N / 2 + 1);
  // 3. Critical bands.
  if (mCritBandMode) appendCriticalBands(mvCritBands, mBinWidth, sampleRate, N);
  // 4. The handle's equal-loudness weights, once.
  if (mHandle != nullptr) {
    std::atomic<int>& flags = mHandle->analysisShared.envScalingInitFlags;
    // The same scheme as in the constructor, with bit 1; fetch_or leaves bit 2 untouched, so the
    // two initialisations may happen in either order. The weights take the bin width and size of
    // the first caller, and later calls do not rebuild them.
    if ((flags.load(std::memory_order_acquire) & 1) == 0) {
      std::lock_guard<std::mutex> lock(mHandle->tableMutex);
      if ((flags.load(std::memory_order_acquire) & 1) == 0) {
        buildEqualLoudnessWeights(mHandle->equalLoudness, mBinWidth, N);
        flags.fetch_or(1, std::memory_order_release);
      }
    }
  }
  // Scratch and work components.
  mGlottSpec.reserve(N / 2 + 1);
  mEstimGci.mPhase.reserve(N);
  mWorkFull.reserve(N / 2 + 1);
  mWorkHalf.reserve(N / 2 + 1);
  mvEnvAmpTransformed.mvPart.reserve(N / 2 + 1);
  mvEnvPhaTransformed.mvPart.reserve(N / 2 + 1);
  mvAppliedEnvPha.reserve(N / 2 + 1);
  // 6, 7, 8. Radiation components.
  const kelvo::KelvoVectorDC<float> ramp = scalarThenRange(1, 1, N / 2);
  // The ramp is 1, 1, 2, ..., N / 2, so N = 8 gives 1, 1, 2, 3, 4. Bin 0 holds 1 instead of 0 to
  // keep its logarithm finite. The log component is computed from this one, so this must be added
  // first.
  addComponent(mRadiationAmp, expressionOf(ramp), 4);
  const kelvo::KelvoVectorDC<float> logs = logOf(mRadiationAmp.mvPart);
  addComponent(mRadiationLogAmp, expressionOf(logs), 4);
  mRadiationLogAmp.mLogRep = true;
  // A constant phase of a quarter turn (pi / 2) for every bin, which is why a scalar is enough.
  mRadiationPha = 1.5707964f;
  // 9. Dynamic envelope scaling.
  if (mDynEnvScale.configured) mDynEnvScale.initWindow(mDynEnvScaleFreq, sampleRate, N);
  if (mDynScaleParams.present()) mDynScaleParams.value().setup(mDynEnvScaleFreq, sampleRate);
  // 10. The entries of a -envwarp file, all of them before the first frame, now that the
  // Nyquist frequency is known.
  if (mWarpParams.present()) {
    // A bad entry is reported with its line during set-up instead of in the middle of a stream.
    mWarpParams.checkEntries(
        [this](const FBpf_Distortion& entry, int line) { checkWarpEntry(entry, line); });
  }
}

// The applied phase is state carried from frame to frame; keeping it would let the end of one
// stream influence the start of the next.
void EnvelopeProcessor::reset() {
  mvAppliedEnvPha.resize(0);
  mEnvWorkCplx.resize(0);
}

void appendCriticalBands(kelvo::KelvoVectorDC<BinRange>& bands, float binWidth, double sampleRate,
                         int fftSize) {
  static constexpr double kEdges[] = {100,  200,  300,  400,   510,   630,   770,  920,  1080,
                                      1270, 1480, 1720, 2000,  2320,  2700,  3150, 3700, 4400,
                                      5300, 6400, 7700, 12000, 15000, 20500, 27000};
  // Bands stop at 8 kHz or at Nyquist, whichever is lower. At 44100 Hz and 4096 points the limit
  // is bin 743; at 8000 Hz the ratio is capped at 0.5, giving N / 2.
  const int limit = static_cast<int>(std::min(8000.0 / sampleRate, 0.5) * fftSize);
  const double d = 1.0 / static_cast<double>(binWidth);
  const auto bin = [d](double edge) { return static_cast<int>(std::nearbyint(edge * d)); };
  int previous = bin(kEdges[0]);
  // Ranges include both ends and adjoin without overlap. With bins of 10.77 Hz, the edges 100 and
  // 200 Hz fall on bins 9 and 19, so the first bands are 0..8 and 9..18.
  bands.push_back(BinRange{0, previous - 1, false});
  for (std::size_t i = 1; i < sizeof(kEdges) / sizeof(kEdges[0]); ++i) {
    const int b = bin(kEdges[i]);
    // An edge at or beyond the limit ends the list without a shortened last band. In the 44100 Hz
    // example 7700 Hz is bin 715 and 12000 Hz is past 743, so the last band ends at bin 714 and
    // higher bins belong to none.
    if (b >= limit) break;
    bands.push_back(BinRange{previous, b - 1, false});
    previous = b;
  }
}

namespace {

// Linear interpolation of (x, y) at the points q, the ends held.
void interpolateHeld(const std::vector<float>& x, const std::vector<float>& y,
                     const std::vector<float>& q, std::vector<float>& out) {
  out.resize(q.size());
  const std::size_t n = x.size();
  // j is kept between queries and only moves forward, which makes the whole pass linear but
  // requires both x and q to be in ascending order.
  std::size_t j = 0;
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (n == 1 || q[k] <= x[0]) {
      out[k] = y[0];
      continue;
    }
    while (j + 1 < n && q[k] > x[j + 1]) ++j;
    if (j + 1 >= n) {
      out[k] = y[n - 1];
    } else if (x[j + 1] - x[j] > 1.1920929e-07f) {
      // Each end is weighted by the distance to the other: between (100, 10) and (200, 20), q =
      // 150 gives (10 * 50 + 20 * 50) / 100 = 15.
      out[k] = (y[j] * (x[j + 1] - q[k]) + y[j + 1] * (q[k] - x[j])) / (x[j + 1] - x[j]);
    } else {
      // Points that practically coincide take the left value, which avoids dividing by a zero or
      // tiny distance.
      out[k] = y[j];
    }
  }
}

}  // namespace

void buildEqualLoudnessWeights(EqualLoudnessTables& t, float binWidth, int fftSize) {
  // The frequency column sets the count; thresholdTF, levelLU and alphaF are read with the same
  // index and need at least as many entries.
  const std::size_t entries = t.frequency.size();
  const float Ln = 50.0f;
  t.referenceLevel = Ln;
  // Depends on the level alone, so it is computed once: for 50 it is 0.00447 * (17.78 - 1.15),
  // about 0.074.
  const float first = 0.00447f * (std::pow(10.0f, 0.025f * Ln) - 1.15f);
  t.contourAf.resize(entries);
  t.contourLp.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const float inner = 0.4f * std::pow(10.0f, (t.thresholdTF[i] + t.levelLU[i]) / 10.0f - 9.0f);
    t.contourAf[i] = first + std::pow(inner, t.alphaF[i]);
    t.contourLp[i] = (10.0f / t.alphaF[i]) * std::log10(t.contourAf[i]) - t.levelLU[i] + 94.0f;
  }
  const int bins = fftSize / 2 + 1;
  std::vector<float> q(static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) q[static_cast<std::size_t>(k)] = static_cast<float>(k) * binWidth;
  std::vector<float>& amp = t.binLevelWeights;
  interpolateHeld(t.frequency, t.contourLp, q, amp);
  // m becomes the negated minimum of the contour, so the bin where the ear needs the least level
  // gets weight 1 and the others less. With a minimum of 10 dB, a bin at 30 dB gets 10^((-30 + 10)
  // / 20) = 0.1.
  float m = -amp[0];
  for (float y : amp) m = std::max(m, -y);
  for (float& y : amp) y = std::pow(10.0f, (-y - m) / 20.0f);
  std::vector<float>& power = t.binWeights;
  power.resize(amp.size());
  // Squared before either vector is normalised. Each is then divided by its own sum, so afterwards
  // binWeights is only proportional to the square of binLevelWeights, not equal to it.
  for (std::size_t k = 0; k < amp.size(); ++k) power[k] = amp[k] * amp[k];
  float powerSum = 0.0f;
  for (float w : power) powerSum += w;
  for (float& w : power) w /= powerSum;
  float ampSum = 0.0f;
  for (float w : amp) ampSum += w;
  for (float& w : amp) w /= ampSum;
}

void DynScaleWindow::initWindow(double freq, double sampleRate, int fftSize) {
  mInSampleRate = sampleRate;
  const int N = fftSize;
  int K = 0;
  if (freq > 0.0) {
    // For 44100 Hz and 700 Hz: 22050 / 700 - 1 = 30.5 rounds to 31, and 1 + 1.2 * 31 = 38.2 gives
    // K = 38. A frequency of 0 or less leaves K at 0.
    const double h = std::round(sampleRate * 0.5 / freq - 1.0);
    K = std::max(static_cast<int>(std::nearbyint(1.0 + 1.2 * h)), 0);
  }
  if (K > N / 2) {
    printMessage(getMessage("zuzoror-fft:dynscaleorder"), K, N / 2);
    // With K at most N / 2 the right half and its mirror fit into N values; at exactly N / 2, for
    // even N, they meet in one bin.
    K = N / 2;
  }
  mDynEnvScaleOrder = K;
  // Handled apart because the cosine below divides by 2K. The result is 1 at index 0 and zeros
  // elsewhere.
  if (K == 0) {
    mvWindow.resize(1);
    mvWindow[0] = 1.0f;
    mvWindow.resize(N, 0.0f);
    return;
  }
  mvWindow.resize(K + 1);
  for (int j = 0; j <= K; ++j) {
    // j = 0 is the centre of the Hamming window (0.54 + 0.46 = 1) and j = K its edge (0.08).
    mvWindow[j] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * (K + j) / (2.0 * K)));
  }
  const float scale = 1.0f / mvWindow[0];
  for (int j = 0; j <= K; ++j) mvWindow[j] *= scale;
  mvWindow.resize(N, 0.0f);
  // Starts at j = 1 because index 0 has no mirror. For N = 4096 and K = 38 the copies fill
  // 4058..4095. The resize to N has to come first, or these indices would not exist.
  for (int j = 1; j <= K; ++j) mvWindow[N - j] = mvWindow[j];
}

namespace {

// The text of a setting in the report: its parameter string, made from its constant when it has
// none; "off" for an unset setting.
const char* settingText(ParameterHandler& p) {
  // The returned pointer refers to the handler's own string, so it holds only while that string is
  // unchanged. Asking for the text of a constant also stores it in the handler.
  if (!p.isValid()) return "off";
  if (p.mParamString.empty()) {
    p.mParamString = formatString("%.3f", static_cast<double>(p.constant()));
  }
  return p.mParamString.c_str();
}

bool isConstant(const ParameterHandler& p) {
  // True only for a value that cannot change over time: at most one break point and no real-time
  // slot. Only then does a value read at time 0 stand for the whole sound.
  return p.isValid() && p.numBreakPoints() <= 1 && p.rtSlot() < 0;
}

// A setting shown with its transformation value (key `both`) or alone (key `one`).
void printWithTransform(const char* both, const char* one, ParameterHandler& p,
                        ParameterHandler& trans) {
  if (trans.isValid()) {
    const std::string text = settingText(p);
    printParameter(getMessage(both), text.c_str(), settingText(trans));
  } else {
    printParameter(getMessage(one), settingText(p));
  }
}

void printLfShape(float epar, float alpha) {
  printParameter(getMessage("zuzoror-fft:glotte"), static_cast<double>(epar));
  printParameter(getMessage("zuzoror-fft:glottan"), static_cast<double>(alpha));
}

void printLfShapeVaries() {
  printParameter("%s", getMessage("zuzoror-fft:glotted"));
  printParameter("%s", getMessage("zuzoror-fft:glottand"));
}

}  // namespace

void EnvelopeProcessor::printParams() {
  // Covers the dynamic mode too, where mEnvScale is not set up, so the glottal-scale line at the
  // end appears for both kinds of scaling.
  const bool scaling = mEnvScale.isValid() || mDynEnvScale.configured;
  if (mEnvScale.isValid()) {
    printParameter(getMessage("zuzoror-fft:envscaling"), settingText(mEnvScale));
    static const char* const kModes[] = {"zuzoror-fft:env_level_scaling_percmean",
                                         "zuzoror-fft:env_level_scaling_ener",
                                         "zuzoror-fft:env_level_scaling_meanlog"};
    // Guards the index into kModes: the mode comes from the handle and is 3 if its first processor
    // used dynamic scaling.
    if (mLevelScalingMode >= 0 && mLevelScalingMode <= 2) {
      printParameter("%s", getMessage(kModes[mLevelScalingMode]));
    }
    printParameter(getMessage("zuzoror-fft:env_level_scaling"),
                   mEnvLevelScale.isValid() ? settingText(mEnvLevelScale) : "1.");
  }

  if (mDynScaleParams.present()) {
    printParameter(getMessage("zuzoror-fft:dynenvscaling_order"), mDynScaleParams.name().c_str(),
                   mDynScaleParams.value().mLifterOrder);
  }
  if (mWarpParams.present()) {
    printParameter(getMessage("zuzoror-fft:envwarping"), mWarpParams.name().c_str());
  }

  // The glottal source.
  if (!mGlottRd.isValid() && !mGlottOpenCoef.isValid()) return;
  // Stands in for the real-time values when there is no handle; getValue needs a vector in either
  // case.
  std::vector<double> noRt;
  auto valueAtZero = [&](ParameterHandler& p) {
    return mHandle != nullptr ? p.getValue(0.0, mHandle->rtParams) : p.getValue(0.0, noRt);
  };
  // Rd takes precedence: when it is valid, the open coefficient, asymmetry and return phase are
  // not listed, even if they were given.
  if (mGlottRd.isValid()) {
    printWithTransform("zuzoror-fft:glottrdtrans", "zuzoror-fft:glottrd", mGlottRd, mGlottRdTrans);
    if (isConstant(mGlottRd)) {
      const float rd = valueAtZero(mGlottRd);
      // A constant Rd of 0 or less is no pulse shape but means that Rd is estimated from the
      // signal, so the estimator's settings are shown instead of LF values.
      if (rd > 0.0f) {
        float asym = 0.0f, te = 0.0f, ta = 0.0f, epar = 0.0f;
        const float alpha = mLFModel.getGlottParsRd(rd, asym, te, ta, epar);
        printLfShape(epar, alpha);
      } else {
        mRdEstimator.print();  // Rd estimated from the signal
      }
    } else {
      printLfShapeVaries();
    }
  } else if (mGlottRdTrans.isValid()) {
    // Reached with a target Rd while the source is described by an open coefficient, so there is
    // no original Rd to show and the shape is reported as varying.
    printParameter(getMessage("zuzoror-fft:glottrdtrans"), "off", settingText(mGlottRdTrans));
    printLfShapeVaries();
  } else {
    printWithTransform("zuzoror-fft:glottopencoeftrans", "zuzoror-fft:glottopencoef",
                       mGlottOpenCoef, mGlottOpenCoefTrans);
    printWithTransform("zuzoror-fft:glottamtransf", "zuzoror-fft:glottam", mGlottAm, mGlottAmTrans);
    printWithTransform("zuzoror-fft:glotttatransf", "zuzoror-fft:glottta", mGlottTa, mGlottTaTrans);
    // The LF shape depends on all three values together, so a single one that is unset, follows
    // break points or uses a real-time slot makes it varying.
    if (isConstant(mGlottOpenCoef) && isConstant(mGlottAm) && isConstant(mGlottTa)) {
      const float asym = valueAtZero(mGlottAm);
      const float te = valueAtZero(mGlottOpenCoef);
      const float ta = valueAtZero(mGlottTa);
      float epar = 0.0f;
      const float alpha = mLFModel.getGlottPars(asym, te, ta, epar);
      printLfShape(epar, alpha);
    } else {
      printLfShapeVaries();
    }
  }
  if (scaling) {
    printParameter(getMessage("zuzoror-fft:glottscale"),
                   getMessage(mGlottScale ? "general:on" : "general:off"));
  }
}

bool EnvelopeProcessor::transformsEnvelopes() const {
  // A level scaling alone counts as a transformation. Dynamic scaling is recognised by its
  // parameters, which the constructor guarantees to be present whenever it marks that mode as
  // configured.
  return mEnvScale.isValid() || mEnvLevelScale.isValid() || mGlottTransSet ||
         mDynScaleParams.present() || mWarpParams.present();
}

}  // namespace trv_2_99_115
