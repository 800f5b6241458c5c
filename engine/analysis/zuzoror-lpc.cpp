// The LPC envelope analysis and its inverse filter.
#include "engine/analysis/zuzoror-lpc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/env_scaling.h"
#include "engine/analysis/envelope_order_checks.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/exp_ps.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/lpc_white_floor.h"
#include "engine/core/analysis_settings.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/graph/connexion.h"
#include "engine/graph/fft_frame.h"
#include "engine/util/util.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/levinson.h"

namespace trv_2_99_115 {

// Fits an all-pole model to each input frame and samples its spectral envelope, or the inverse
// filter, on the bins of a real FFT. init reads order and variant, fct_connect then fixes the
// window size and allocates the output frame, and run_analysis relies on both. A frame goes from
// samples through autocorrelation and Levinson recursion to the FFT of the coefficients, all in
// buffers kept between frames; scaleEnvelope may then reshape the amplitudes before the phases are
// wrapped. The two flags here are shared by every instance, so each warning appears once however
// many channels run.
std::atomic<bool> gLpcWarnedEnvelope{false};
std::atomic<bool> gLpcWarnedInverse{false};

namespace {

constexpr float kLpcFloor = 1.1754944e-37f;  // ten times the smallest normal float
// Serves scaleEnvelope twice: as the tolerance when factor and level are compared with 1, -1 and
// 0, and as the amplitude floor before the vector logarithm.
constexpr float kLpcEpsilon = 1.1920929e-7f;

// The analysis word of the input.
const std::string& lpcMethodWord(const P_handle& h, int input) {
  // Any input index other than 0 takes the second word.
  return input == 0 ? h.reader.analysisMethod : h.reader.analysisMethod2;
}

// Prints the warning of `flag` once per process.
void lpcWarnOnce(std::atomic<bool>& flag) {
  bool expected = false;
  // The exchange succeeds only for the caller that turns false into true, so analyses running at
  // the same time cannot both print.
  if (flag.compare_exchange_strong(expected, true)) {
    printMessage("\n*** WARNING: %s\n", getMessage("zuzoror-lpc:invertingzero"));
  }
}

// The smallest amplitude of the view.
float lpcMinAmplitude(const kelvo::Container::VectorSlice<float>& amp) {
  if (amp.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  float m = amp[0];
  // A NaN after the first element is passed over, while one in amp[0] stays as the result; the
  // callers test !(m > 0), which a NaN also meets.
  for (int k = 1; k < amp.size(); ++k) m = std::min(m, amp[k]);
  return m;
}

}  // namespace

Lpc::~Lpc() {
  // The header only forward-declares EnvelopeProcessor, so the deletion has to be here, where the
  // full type is included.
  delete mEnvProc;
  mEnvProc = nullptr;
}

void Lpc::init(AnalysisSettings& settings) {
  P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const ReaderSettings& r = h.reader;
  // Provisional: fct_connect replaces it when the handle holds a positive window size for this
  // input.
  mWindowSize = r.maxWindowSamples[input];
  mOrderParam.mParamString = r.envelope[input].orderText;
  // Without an order text the order defaults to 30.
  mOrderParam.initOrDefault(h.rtParams, mChannel, 30.0f);
  checkLpcOrder(mOrderParam);
  mTrueLpc = settings.trueLpc != 0 ? 1 : 0;
  // Coefficients are output for the first input only, even when the setting is on.
  mOutputCoefs = input == 0 && r.envelopeOutput;
  dataCode = 0x200;
  // "lpc" and "lpc_inv" build the same module kind, so the method word is what tells the inverse
  // filter apart.
  mInverse = parseModuleKind(lpcMethodWord(h, input)) == kLpcInverseKind;
  mEnvProc = new EnvelopeProcessor(&h, settings, false, mChannel, input);
}

void Lpc::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  P_handle& h = *host->mHandle;
  const int input = host->mTrack;
  // The window table built at connection fixes the window size in samples.
  if (h.maxWindowSize[input] > 0) mWindowSize = h.maxWindowSize[input];
  const int N = mWindowSize;
  // Checked before the division by N and the sizing of the frame.
  if (N < 2) {
    throw InternalError("Lpc::fct_connect::",
                        formatString("window size of %d samples is too short for LPC\n", N), -1);
  }
  // N + 2 floats hold N/2 + 1 amplitude/phase pairs: 1026 floats and 513 pairs for N = 1024. The
  // new frame is made before the old one is deleted, so a throw here leaves the host with its
  // previous output.
  DataFrame* out = new_dataframe(N + 2, dataCode, true);
  delete host->mOutput;
  host->mOutput = out;
  out->mWriter = host;
  out->mWriterKind = host->mKind;

  const double sr = in->fhead.sampleRate;
  const float step = static_cast<float>(sr / N);
  out->mFre.resize(N / 2 + 2);
  // Bin k lies at k * sr / N: at 44100 Hz and N = 1024 the bins are about 43.07 Hz apart. The
  // vector has one entry more than there are bins.
  for (int k = 0; k < N / 2 + 2; ++k) out->mFre[k] = static_cast<float>(k) * step;
  out->mFreInUse = true;

  if (mOutputCoefs) {
    // mInfo lies in the extended header, so a frame without one is refused at connection.
    if (!out->fhead.hasExt) out->fhead.throwError("Lpc::fct_connect", kNoExtendedHeaderInfo);
    out->fhead.extInfo.mInfo = 2;
  }
  if (in->mCode == 0x1f00) {
    // A reference into state shared through the handle: one bit is set and one cleared, and the
    // other requests for this input stay as they are.
    std::int32_t& flags = h.analysisShared.preFftRequest[input];
    flags = (flags | 0x001) & ~0x200;
    // From here on run_analysis applies no window and takes the amplitude normalisation from the
    // input frame's header instead of the window table.
    mOwnWindow = false;
    host->mSex = eBi;
  }
  mEnvProc->setFftParams(N, sr);
}

bool Lpc::scalingOn() const {
  // The null test lets this be asked before init has created the processor.
  return mEnvProc != nullptr &&
         (mEnvProc->mEnvScale.isValid() || mEnvProc->mDynScaleParams.present());
}

int Lpc::run_analysis(DataFrame* in, DataFrame* outFrame) {
  // A pass without a new input frame leaves the last envelope as it is.
  if (in == nullptr) return 1;
  DataFrame& out = *outFrame;
  if (!out.fhead.hasExt) out.fhead.throwError("Lpc::run_analysis::out", kNoExtendedHeaderInfo);
  const int N = mWindowSize;
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;

  // Window and amplitude normalisation.
  const SWindow* window = nullptr;
  if (mOwnWindow) {
    const std::vector<SWindow>& table = h.windows[input];
    const HandleVector<std::int32_t>& sizes = h.windowSizes[input];
    // The shorter of the two tables bounds the search, so that each index is valid in both.
    const int count = std::min(static_cast<int>(table.size()), static_cast<int>(sizes.size()));
    const int length = in->mBD.size();
    int best = -1;
    for (int i = 0; i < count; ++i) {
      // Picks the window whose size is nearest to the frame's length. The strict comparison keeps
      // the earlier entry on a tie: with sizes 512 and 1024 and a length of 768, both are 256 off
      // and index 0 stays.
      if (best < 0 || std::abs(sizes[i] - length) < std::abs(sizes[best] - length)) best = i;
    }
    // best is still -1 when either table is empty; testing it first keeps the index valid.
    if (best < 0 || table[static_cast<std::size_t>(best)].normfact <= 0.0f) {
      throw InternalError("SWindow::normfact::", "window normalization factor is not initialized\n",
                          -1);
    }
    window = &table[static_cast<std::size_t>(best)];
    mNormFactor = 2.0f * window->normfact;
  } else {
    if (!in->fhead.hasExt) in->fhead.throwError("Lpc::run_analysis::in", kNoExtendedHeaderInfo);
    mNormFactor = in->fhead.extInfo.mNormFact;
  }
  // scaleEnvelope reads the factor back from this header, so it must be stored before the scaling.
  out.fhead.extInfo.mNormFact = mNormFactor;
  // The output frame is reused, so the mark of an earlier silent frame has to be cleared.
  out.mZeroFrame = false;

  // Peak level and order.
  float peak = 0.0f;
  // A frame marked as zero keeps peak at 0 and takes the silent path below without a scan of its
  // samples.
  if (!in->mZeroFrame) {
    if (in->mBD.size() == 0) kelvo::KelvoError("min/max_elem called for empty expression \n");
    for (int i = 0; i < in->mBD.size(); ++i) peak = std::max(peak, std::fabs(in->mBD[i]));
  }
  // The order is read at the frame's own time, so it may change from frame to frame, and the
  // buffers below follow it.
  const float orderValue = mOrderParam.getValue(in->fhead.inSegEndTime, in->fhead.mvAuxValues);
  int p = 0;
  if (!std::isnan(orderValue)) {
    const double t = std::trunc(static_cast<double>(orderValue));
    // 30.7 becomes 30, a negative order 0, and a NaN leaves p at 0. The upper limit N - 1 makes
    // the p + 1 coefficients fit the N-point transform, and clamping in double keeps the
    // conversion to int defined for huge or infinite values.
    p = static_cast<int>(std::clamp(t, 0.0, static_cast<double>(N - 1)));
  }

  if (!(peak > 0.0f)) {
    // There is no spectrum to model in silence, so these variants give a neutral response: gain 1
    // and phase 0 at each bin.
    if (mInverse || mTrueLpc != 0) {
      for (int k = 0; k < out.mAmp.size(); ++k) out.mAmp[k] = 1.0f;
      for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = 0.0f;
      return 1;
    }
    std::fill(out.mBD.elbegin(), out.mBD.elend(), 0.0f);
    out.mZeroFrame = true;
    if (mOutputCoefs) {
      out.fhead.extInfo.mInfo = 2;
      // The coefficient vector keeps its p + 1 entries in silence, so its length still tells the
      // order.
      out.fhead.extInfo.mSpecInfo.resize(p + 1);
      std::fill(out.fhead.extInfo.mSpecInfo.elbegin(), out.fhead.extInfo.mSpecInfo.elend(), 0.0f);
    }
    return 0;
  }

  // The signal.
  if (mOwnWindow) {
    // L is the length of the chosen window, which may differ from both the frame's length and N.
    const int L = window->win.size();
    const int available = in->mBD.size();
    if (mSignal.size() != L) mSignal.resize(L);
    // Samples the input frame does not hold count as zeros.
    for (int i = 0; i < L; ++i) {
      const float x = i < available ? in->mBD[i] : 0.0f;
      mSignal[i] = static_cast<double>(x * window->win[i]);
    }
  } else {
    const int L = in->mBD.size();
    if (mSignal.size() != L) mSignal.resize(L);
    for (int i = 0; i < L; ++i) mSignal[i] = in->mBD[i];
  }
  const int Lp = mSignal.size();
  if (mLpcCoefs.size() != p + 1) mLpcCoefs.resize(p + 1);

  // Biased autocorrelation, directly for small orders, else through the FFT.
  int nfft = 1;
  while (nfft < 2 * std::max(p + 1, Lp - 1)) nfft *= 2;
  // Compares the cost of the two ways. With 1024 samples and p = 30, nfft is 2048 and 2048 / 30 =
  // 68, so the sums are taken directly; at this size the FFT takes over from p = 103, where the
  // quotient falls to 19. max(p, 1) avoids a division by zero at order 0.
  if (nfft / std::max(p, 1) > 19) {
    if (mAutoCorr.size() != p + 1) mAutoCorr.resize(p + 1);
    for (int k = 0; k <= p; ++k) {
      double sum = 0.0;
      // Lags of Lp and more have an empty sum and come out as 0.
      for (int i = 0; i < Lp - k; ++i) sum += mSignal[i] * mSignal[i + k];
      // Every lag is divided by Lp, not by its own Lp - k terms. This bias keeps the
      // autocorrelation matrix positive semidefinite, on which the recursion depends.
      mAutoCorr[k] = sum / Lp;
    }
  } else {
    if (mAutoCorr.size() != nfft) mAutoCorr.resize(nfft);
    double* r = mAutoCorr.data();
    std::copy(mSignal.data(), mSignal.data() + Lp, r);
    // The padding keeps the circular correlation from folding far lags onto near ones: with Lp =
    // 1024 and nfft = 2048, lag 30 would pick up lag 2018, which is zero.
    std::fill(r + Lp, r + nfft, 0.0);
    if (!libfft::realfft(r, r, nfft, 1, nullptr)) {
      kelvo::KelvoError("realfft_vec:: Error in realfft");
    }
    // In the packed real spectrum r[0] is the DC bin and r[1] the Nyquist bin, both purely real,
    // so each is squared alone; the pairs from index 2 on are real and imaginary parts. The
    // inverse transform of this power spectrum is the autocorrelation.
    r[0] = r[0] * r[0];
    r[1] = r[1] * r[1];
    for (int k = 2; k < nfft; k += 2) {
      r[k] = r[k] * r[k] + r[k + 1] * r[k + 1];
      r[k + 1] = 0.0;
    }
    if (!libfft::realfft(r, r, nfft, -1, nullptr)) {
      kelvo::KelvoError("realifft_vec:: Error in realfft");
    }
    const double inv = 1.0 / Lp;
    // mAutoCorr holds nfft values on this path against p + 1 on the direct one, so its size does
    // not tell the order.
    for (int k = 0; k < nfft; ++k) r[k] *= inv;
  }
  // Must come before the recursion, which divides by lag 0.
  mAutoCorr[0] = lpcFlooredZeroLag(mAutoCorr[0]);
  const double e = kelvo::sig_proc::levinson(mAutoCorr, mLpcCoefs);
  mLastError = e;

  // The coefficients into the frame: the gain and a1 .. ap on request, a0 .. ap as the data.
  if (mOutputCoefs) {
    ExtendedHeaderInfo& ext = out.fhead.extInfo;
    ext.mInfo = 2;
    ext.mSpecInfo.resize(p + 1);
    for (int k = 0; k <= p; ++k) ext.mSpecInfo[k] = static_cast<float>(mLpcCoefs[k]);
    // Overwrites a0, which is 1 by definition of A(z), with the gain: N = 1024 and e = 0.25 give
    // sqrt(256) = 16.
    ext.mSpecInfo[0] = e > 0.0 ? static_cast<float>(std::sqrt(N * e)) : 0.0f;
  }
  float* data = out.mBD.data();
  for (int k = 0; k <= p; ++k) data[k] = static_cast<float>(mLpcCoefs[k]);
  // The zeros extend A(z) to N points, so that the transform samples it at all the bins.
  std::fill(data + p + 1, data + N + 2, 0.0f);

  // |A| and arg A at the bins.
  if (!libfft::realfft(data, data, N, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  // Unpacks the N values in place into N/2 + 1 amplitude/phase pairs, which is why the frame has
  // two floats more than N. mAmp and mPha read these pairs from here on.
  libfft::carpactopol(data, data + N, data);

  const bool specNorm = module->specNorm && module->specNormGate;
  const int bins = out.mAmp.size();
  if (mInverse) {
    // The true-LPC inverse is |A| as it stands, without gain.
    if (mTrueLpc == 0) {
      if (!(lpcMinAmplitude(out.mAmp) > 0.0f)) lpcWarnOnce(gLpcWarnedInverse);
      // The reciprocal of the envelope gain: with N = 1024 and e = 0.25, 1/16 = 0.0625. An error
      // of 0 or less gives a zero filter instead of a division by zero.
      float g = e > 0.0 ? static_cast<float>(1.0 / std::sqrt(N * e)) : 0.0f;
      // Divides where the envelope branch multiplies, so the filter and the envelope stay
      // reciprocal.
      if (specNorm) g = g / mNormFactor;
      for (int k = 0; k < bins; ++k) out.mAmp[k] *= g;
    }
  } else {
    if (!(lpcMinAmplitude(out.mAmp) > 0.0f)) lpcWarnOnce(gLpcWarnedEnvelope);
    // The envelope is 1/A, whose phase is the negative of that of A; the inverse branch keeps the
    // phase of A.
    for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = -out.mPha[k];
    if (mTrueLpc != 0) {
      // The floor limits the result to about 8.5e36, which a float still holds.
      for (int k = 0; k < bins; ++k) out.mAmp[k] = 1.0f / std::max(kLpcFloor, out.mAmp[k]);
    } else {
      float g = e > 0.0 ? static_cast<float>(std::sqrt(N * e)) : 0.0f;
      if (specNorm) g = g * mNormFactor;
      // A gain of 0 (no positive prediction error) gives a zero envelope, also at a zero of
      // |A|, where the quotient would be 0/0; a gain so small that its floor underflows is
      // limited to the largest float there instead of becoming infinite.
      const float floor = g * kLpcFloor;
      // Because the floor grows with g, the quotient has the same limit for every gain: g = 16 at
      // |A| = 0 gives d = 1.88e-36 and again about 8.5e36.
      for (int k = 0; k < bins; ++k) {
        const float d = std::max(floor, out.mAmp[k]);
        out.mAmp[k] = d > 0.0f ? g / d : (g > 0.0f ? std::numeric_limits<float>::max() : 0.0f);
      }
    }
  }
  if (mTrueLpc == 0 && scalingOn()) {
    float x;
    if (mOwnWindow) {
      // Only the scaling needs the energy factor, so a window without one is refused here and not
      // when it is chosen.
      if (!(window->normfactEnergy > 0.0f)) {
        throw InternalError(
            "SWindow::normfactEnergy::", "window normalization factor is not initialized\n", -1);
      }
      x = 4.0f * window->normfactEnergy;
    } else {
      const auto* fftIn = dynamic_cast<const FftFrame*>(in);
      x = fftIn != nullptr ? fftIn->mNormFactEnergy : -1.0f;
    }
    scaleEnvelope(out, x);
  }

  // Brings each phase into -pi .. pi by taking off whole turns: 4.0 is 0.64 turns, which rounds to
  // 1 and leaves -2.283. It comes last because the scaling may multiply the phases.
  for (int k = 0; k < out.mPha.size(); ++k) {
    const float phi = out.mPha[k];
    out.mPha[k] = phi - 6.2831855f * std::round(0.15915494f * phi);
  }
  return 1;
}

void Lpc::scaleEnvelope(DataFrame& frame, float x) {
  if (!frame.fhead.hasExt) frame.fhead.throwError("Lpc::scaleEnvelope", kNoExtendedHeaderInfo);
  EnvelopeProcessor& env = *mEnvProc;
  const double t = frame.fhead.inSegEndTime;
  const bool specNorm = module->specNorm && module->specNormGate;
  // The scaling values of the frame: the dynamic triples (the factor is then -1), or the factor.
  FBpf_DynScale* dynamic = nullptr;
  float a = -1.0f;
  // Dynamic triples take precedence: when present, the plain factor is not read.
  if (env.mDynScaleParams.present()) {
    env.mDynScaleParams.fct_interpol(frame.fhead);
    dynamic = &env.mDynScaleParams.value();
  } else {
    a = env.mEnvScale.getValue(t, frame.fhead.mvAuxValues);
  }
  const float u =
      env.mEnvLevelScale.isValid() ? env.mEnvLevelScale.getValue(t, frame.fhead.mvAuxValues) : 1.0f;
  const int bins = frame.mAmp.size();
  const float ampNorm = frame.fhead.extInfo.mNormFact;
  // Equal factor and level of 1, -1 or 0 have closed forms that need no logarithm. Without a level
  // setting u is 1, so a = 1 ends here while a = -1 goes on to the general path.
  if (dynamic == nullptr && std::fabs(a - u) <= kLpcEpsilon) {
    if (std::fabs(a - 1.0f) <= kLpcEpsilon) {
      // For x = 4 the amplitudes double; with specNorm and an ampNorm of 0.5 they grow fourfold.
      const float f = specNorm ? std::sqrt(x) / ampNorm : std::sqrt(x);
      for (int k = 0; k < bins; ++k) frame.mAmp[k] *= f;
      return;
    }
    if (std::fabs(a + 1.0f) <= kLpcEpsilon) {
      const float c = specNorm ? ampNorm / std::sqrt(x) : 1.0f / std::sqrt(x);
      for (int k = 0; k < bins; ++k) frame.mAmp[k] = c / frame.mAmp[k];
      return;
    }
    if (std::fabs(a) <= kLpcEpsilon) {
      for (int k = 0; k < bins; ++k) frame.mAmp[k] = 1.0f;
      return;
    }
  }
  // The general scaling of the log envelope: contrast by a around the mean of the handle's
  // scaling mode, level by u, the window's energy normalisation kept in the result.
  if (mLogEnv.size() != bins) mLogEnv.resize(bins);
  float* v = mLogEnv.data();
  const bool vector = module->mHandle->sseSupport;
  if (vector) {
    // The floor keeps the logarithm finite, at about -15.9 or above.
    for (int k = 0; k < bins; ++k) v[k] = std::max(kLpcEpsilon, frame.mAmp[k]);
    logVectorPs(v, bins);
  } else {
    for (int k = 0; k < bins; ++k) v[k] = std::log(frame.mAmp[k]);
  }
  scaleAmpEnvelope(env.mScalingBase, mLogEnv, a, u, x, ampNorm, true, specNorm, dynamic);
  // Raising a complex spectrum to the power a multiplies its log amplitude and its phase alike: a
  // = 0.5 turns a phase of 2 into 1.
  for (int k = 0; k < frame.mPha.size(); ++k) frame.mPha[k] *= a;
  if (vector) {
    expVector(v, v, bins);
    for (int k = 0; k < bins; ++k) frame.mAmp[k] = v[k];
  } else {
    for (int k = 0; k < bins; ++k) frame.mAmp[k] = std::exp(v[k]);
  }
}

void Lpc::print_params(Module_Zuzororur* host) {
  const P_handle& h = *host->mHandle;
  const int input = host->mTrack;
  const int N = mWindowSize;
  printMessage("\n%s\n", getMessage("zuzoror-lpc:moduletype"));
  const std::vector<SWindow>& table = h.windows[input];
  printParameter(getMessage("window:windowtype"), table.empty() ? "" : table[0].name);
  printParameter(getMessage("zuzoror:windowsize"), N);
  // 513 channels for a window of 1024: DC, Nyquist and the bins between them.
  printParameter(getMessage("zuzoror-fft:nchans"), N / 2 + 1);
  std::string order;
  if (!mOrderParam.isValid()) {
    order = "off";
  } else if (!mOrderParam.mParamString.empty()) {
    order = mOrderParam.mParamString;
  } else {
    order = formatString("%.0f", static_cast<double>(mOrderParam.constant()));
    // Printing stores the text it made, so a later call takes the branch above.
    mOrderParam.mParamString = order;
  }
  printParameter(getMessage("zuzoror-lpc:ncoeff"), order.c_str());
  printParameter(getMessage("zuzoror-fft:analdatatype"), getAnalDataTypeName(dataCode));
  if (mEnvProc != nullptr) mEnvProc->printParams();
}

void Lpc::reset() {
  // The processor exists only once init has run, so an earlier reset does nothing.
  if (mEnvProc == nullptr) return;
  mEnvProc->mEnvWorkA.resize(0);
  mEnvProc->mEnvWorkB.resize(0);
}

Module* new_lpc(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  // Serves both method words; which variant the object becomes is settled in init.
  return newAnalysisModule<Lpc>(*settings, handle, channel, inputIndex, kLpcAnalysisModuleKind,
                                {"new_lpc", "LPC analysis module", "run_lpc", true});
}

}  // namespace trv_2_99_115
