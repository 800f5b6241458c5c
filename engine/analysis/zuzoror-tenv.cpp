// The true-envelope analysis: linear envelopes (or their inverse) from the STFT analysis's
// true-envelope estimation, with cepstral coefficients or line spectral frequencies per frame.
#include "engine/analysis/zuzoror-tenv.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <string>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/lsf.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/levinson.h"

namespace trv_2_99_115 {

namespace {

constexpr double kTEnvPi = 3.141592653589793;

float tenvWrap(float phi) {
  return phi - std::round(phi * 0.15915494f) * 6.2831855f;
}

// The modulus of (re, im) as a sqrt(1 + (b/a)^2), a the larger and b the smaller magnitude.
double tenvModulus(double re, double im) {
  const double x = std::fabs(re);
  const double y = std::fabs(im);
  const double a = std::max(x, y);
  const double b = std::min(x, y);
  // Also covers two zeros, which would otherwise divide 0 by 0.
  if (b == 0.0) return a;
  // Squaring the ratio instead of the values avoids overflow: for 3 and 4, q is 0.75 and the
  // result 4 * 1.25 = 5.
  const double q = b / a;
  return a * std::sqrt(1.0 + q * q);
}

}  // namespace

void TEnv::init(AnalysisSettings& settings) {
  mIsTEnv = true;
  Fft::init(settings);
  mEnvKind = kTEnvAnalysisModuleKind;
  // Made only when there is an estimator and no plan yet, so a repeated init keeps its plan.
  if (mTrueEnv != nullptr && mTEnvPlan == nullptr) mTEnvPlan = libfft::newplan();
  // finishFrame handles amplitudes and phases separately, so complex data is not kept as the
  // output encoding.
  if ((dataCode & 0x1f00) == kComplex) dataCode = kLinAmpPhase;

  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const ReaderSettings& r = h.reader;
  // Coefficients exist for the first input only. mOutputLsf merely selects their kind: finishFrame
  // looks at it only when mOutputCoefs is set.
  mOutputCoefs = input == 0 && r.envelopeOutput;
  mOutputLsf = input == 0 && r.lsfOutput;
  mLsfOrder = r.lsfOrder;
  mLsfMethod = r.lsfMethod;
  if (mOutputLsf) {
    const int m = mLsfOrder / 2;
    mSumRoots.resize(std::max(m, 0));
    for (int k = 0; k < m; ++k) {
      // Midpoints of m equal steps across -2 to 2, handed to the Newton solver later. For order 8,
      // m is 4 and the values are -1.5, -0.5, 0.5 and 1.5.
      const float half = static_cast<float>(k) + 0.5f;
      const float x = (half + half) / static_cast<float>(m) - 1.0f;
      mSumRoots[k] = static_cast<double>(x) / 0.5;
    }
    mDiffRoots = mSumRoots;
  }
  if (envPhase() && mTrueEnv != nullptr) mTrueEnv->mFlags |= TrueEnvEstimator::kKeepPhases;
  const std::string& word = input == 0 ? r.analysisMethod : r.analysisMethod2;
  mInverse = parseModuleKind(word) == kTEnvInverseKind ? 1 : 0;
  // The order as given: the analysis has already cut it to the FFT size.
  const int given = std::max(mTEnvOrder, input == 0 ? r.envelopeOrder : r.envelopeOrder2);
  // With an FFT size of 1024, order 512 is accepted and 513 is fatal.
  if (given > mFftSize / 2) {
    fatalMessage(getMessage("zuzoror-tenv:ordertolarge"), given, mFftSize / 2);
  }
}

bool TEnv::envPhase() const {
  return mEnvProc != nullptr && mEnvProc->mTrueEnvPhase;
}

void TEnv::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Fft::fct_connect(host, in);
  if (mOutputCoefs) {
    DataFrame& out = *host->mOutput;
    if (!out.fhead.hasExt) out.fhead.throwError("TEnv::fct_connect", kNoExtendedHeaderInfo);
    out.fhead.extInfo.mInfo = mOutputLsf ? 4 : 3;
    if (mOutputLsf) {
      // Sized for the F/2 + 1 bins of a frame and for the packed form, which is one element
      // shorter.
      mPowSpec.reserve(mFftSize / 2 + 1);
      mPackedSpec.reserve(mFftSize / 2);
    } else {
      mCepWork.reserve(mFftSize / 2);
    }
  }
  // cepstrumOutput uses mEnvProc without a null test, so its absence has to end here.
  if (mEnvProc == nullptr) {
    throw InternalError("TEnv::fct_connect::", "Fft envelope processor is not initialized!", -1);
  }
}

int TEnv::run_analysis(DataFrame* in, DataFrame* out) {
  const int r = Fft::run_analysis(in, out);
  // Other results are passed on with the output frame left unfinished.
  if (r != 0 && r != 1 && r != 3) return r;
  finishFrame(*out);
  return r;
}

// Turns the log envelope in mAmp into a linear one. The coefficients must be computed before that,
// because both coefficient methods read log amplitudes, and before mZeroFrame is cleared, because
// both branch on it.
void TEnv::finishFrame(DataFrame& out) {
  const int N = out.mAmp.size();
  const bool phase = envPhase();
  if (!phase) {
    for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = 0.0f;
  } else {
    if (mInverse != 0) {
      for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = -out.mPha[k];
    }
    if (out.mPha.size() > 0) out.mPha[out.mPha.size() - 1] = 0.0f;
  }
  if (mOutputCoefs) {
    if (mOutputLsf) {
      lsfOutput(out);
    } else {
      cepstrumOutput(out);
    }
  }
  out.mZeroFrame = false;
  const float sign = mInverse != 0 ? -1.0f : 1.0f;
  // Negating the logarithm gives the reciprocal: a log amplitude of 0.693 becomes 2, or 0.5 for
  // the inverse envelope.
  for (int k = 0; k < N; ++k) out.mAmp[k] = std::exp(sign * out.mAmp[k]);
  for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = phase ? tenvWrap(out.mPha[k]) : 0.0f;
}

// Fills mSpecInfo with p line spectral frequencies in radians, followed by the gain at index p.
// The path is log envelope, power spectrum, autocorrelation, linear prediction, frequencies.
void TEnv::lsfOutput(DataFrame& out) {
  const int p = mLsfOrder;
  if (p + 1 > out.fhead.frameSize) {
    kelvo::KelvoError(
        "LSF computation: AR order cannot be bigger than the window length (try to reduce the "
        "LSF order)");
  }
  if (!out.fhead.hasExt) out.fhead.throwError("TEnv::run_analysis", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mInfo = 4;
  ext.mSpecInfo.resize(p + 1);
  if (out.mZeroFrame) {
    // A zero frame gets evenly spaced frequencies and zero gain: order 4 gives pi/5, 2pi/5, 3pi/5
    // and 4pi/5.
    for (int k = 1; k <= p; ++k) ext.mSpecInfo[k - 1] = static_cast<float>(k * kTEnvPi / (p + 1));
    ext.mSpecInfo[p] = 0.0f;
    return;
  }
  const int N = out.mAmp.size();
  if (N < 2) kelvo::KelvoError("min/max_elem called for empty expression \n");
  mLpcCoefs.resize(p + 1);
  mLsf.resize(p);
  mPowSpec.resize(N);
  // Doubling the log amplitude squares the amplitude; the minus sign yields the power of the
  // inverse envelope, as mAmp is not inverted yet.
  const float twice = mInverse != 0 ? -2.0f : 2.0f;
  for (int k = 0; k < N; ++k) mPowSpec[k] = std::exp(twice * out.mAmp[k]);

  // The power spectrum in the packed layout of a real FFT of size M = 2N - 2, normalised by
  // its largest modulus.
  using Cplx = kelvo::kelvo_cplx_class::cplx<double>;
  mPackedSpec.resize(N - 1);
  // The first and last bins are real, so they share element 0 as its real and imaginary parts. The
  // modulus search below therefore combines them: 3 and 4 count as 5.
  mPackedSpec[0] = Cplx(mPowSpec[0], mPowSpec[N - 1]);
  for (int k = 1; k <= N - 2; ++k) mPackedSpec[k] = Cplx(mPowSpec[k], 0.0);
  double g = 0.0;
  for (int k = 0; k < N - 1; ++k) {
    g = std::max(g, tenvModulus(mPackedSpec[k].real(), mPackedSpec[k].imag()));
  }
  const int M = 2 * N - 2;
  mAutoCorr.resize(M);
  for (int k = 0; k < N - 1; ++k) {
    mAutoCorr[2 * k] = mPackedSpec[k].real() / g;
    mAutoCorr[2 * k + 1] = mPackedSpec[k].imag() / g;
  }
  // The inverse transform of a power spectrum is the autocorrelation, which levinson needs. It
  // runs in place; 513 bins give M = 1024 values.
  if (!libfft::realfft(mAutoCorr.data(), mAutoCorr.data(), M, -1, nullptr)) {
    kelvo::KelvoError("realifft_vec:: Error in realfft");
  }
  const double e = kelvo::sig_proc::levinson(mAutoCorr, mLpcCoefs);

  if (mLsfMethod == 1) {
    poly2lsf_cm(mLpcCoefs, mLsf);
  } else if (mLsfMethod == 2) {
    // A Newton failure must not lose the frame, so the error is reported and the slower method
    // supplies the frequencies.
    try {
      poly2lsf_newton(mLpcCoefs, mLsf, mSumRoots, mDiffRoots, 1e-12, 64, true);
    } catch (const kelvo::error& error) {
      std::cerr << "time= " << out.fhead.inSegEndTime << " " << error.what()
                << " Fall back on the companion matrix method (poly2lsf_cm) (very slow)\n";
      poly2lsf_cm(mLpcCoefs, mLsf);
    }
  }
  const int count = std::min(mLsf.size(), p);
  for (int i = 0; i < count; ++i) ext.mSpecInfo[i] = static_cast<float>(mLsf[i]);
  // The spectrum was divided by g, which scales the prediction error alike. Multiplying by g
  // restores the level before the root turns power into amplitude.
  ext.mSpecInfo[p] = static_cast<float>(std::sqrt(std::fabs(e) * g));
}

// Gives the cepstral order for this frame: the fixed one, or the time-varying control's value at
// the frame's end time, limited to what the FFT size allows.
int TEnv::frameEnvOrder(const DataFrame& out) {
  int n = mTEnvOrder;
  if (mTEnvOrderVar.isValid()) {
    const double v = mTEnvOrderVar.getValue(out.fhead.inSegEndTime, out.fhead.mvAuxValues);
    const double sr = mSampleRate;
    const int F = mFftSize;
    if (mTEnvOrderVarIsF0) {
      double f = std::min(v, sr / 2);
      // The floor on f caps the order at (F - 2) / 2. At 44100 Hz and F = 1024, an f0 of 200 gives
      // 110.25, rounded to 110, while an f0 of 0 is raised to about 43.15 and gives 511.
      f = std::max(f, sr / (F - 2));
      n = static_cast<int>(std::nearbyint(sr / (2 * f)));
    } else {
      n = static_cast<int>(std::clamp(std::nearbyint(v), 0.0, static_cast<double>((F - 2) / 2)));
    }
  }
  return std::max(n, 0);
}

// Settles the length of mSpecInfo first; the later steps replace or negate values but keep that
// length.
void TEnv::cepstrumOutput(DataFrame& out) {
  if (!out.fhead.hasExt) out.fhead.throwError("TEnv::run_analysis", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mInfo = 3;
  if (mTrueEnv == nullptr) {
    ext.mSpecInfo.resize(0);
  } else if (!out.mZeroFrame) {
    // The frame arrives with the cepstrum of its own envelope (Fft::calcEnvelope).
  } else if (mTEnvOrderAuto) {
    ext.mSpecInfo = mTrueEnv->mCepstrum;
  } else {
    ext.mSpecInfo.resize(frameEnvOrder(out));
    std::fill(ext.mSpecInfo.elbegin(), ext.mSpecInfo.elend(), 0.0f);
  }
  // A scaled envelope no longer matches the estimator's cepstrum: take the frame's own.
  if (mEnvProc->mEnvScale.isValid() || mEnvProc->mEnvLevelScale.isValid()) {
    const int F = mFftSize;
    mCepWork.resize(F / 2);
    for (int k = 0; k < F / 2; ++k) mCepWork[k] = ComplexFloat(out.mAmp[k], 0.0f);
    // Overwrites the loop's first element: bins 0 and F/2 share it in the packed layout, so the
    // inverse transform returns F real cepstral values.
    mCepWork[0] = ComplexFloat(out.mAmp[0], out.mAmp[F / 2]);
    float* work = reinterpret_cast<float*>(mCepWork.data());
    if (!libfft::realfft(work, work, F, -1, nullptr)) {
      kelvo::KelvoError("realifft_vec:: Error in realfft");
    }
    const int count = std::min(ext.mSpecInfo.size(), F);
    for (int i = 0; i < count; ++i) ext.mSpecInfo[i] = work[i];
  }
  // The logarithm of a reciprocal is the negated logarithm, so negating each coefficient describes
  // the inverse envelope that finishFrame produces afterwards.
  if (mInverse != 0) {
    for (int i = 0; i < ext.mSpecInfo.size(); ++i) ext.mSpecInfo[i] = -ext.mSpecInfo[i];
  }
}

Module* new_tenv(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<TEnv>(*settings, handle, channel, inputIndex, kTEnvAnalysisModuleKind,
                                 {"new_tenv", "True Envelope analysis module", nullptr});
}

}  // namespace trv_2_99_115
