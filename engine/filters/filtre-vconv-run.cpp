// The per-frame voice conversion: source analysis, conversion through the model, application of
// the ratio of converted to source envelope.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <locale>
#include <sstream>

#include "engine/analysis/exp_ps.h"
#include "engine/analysis/lsf.h"
#include "engine/filters/filtre-vconv.h"
#include "engine/filters/vconv/lsf2poly.h"
#include "engine/graph/connexion.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/sig_proc/levinson.h"

namespace trv_2_99_115 {

// The interpolation of the analysis's envelope warping.
void interp1m(const float* x, int nx, const float* y, int ny, int yStride,
              const kelvo::KelvoVectorDC<float>& xi, kelvo::KelvoVectorDC<float>& out);

namespace {

// The real parts of the first `count` values of a complex vector, as the recursion reads its
// lags.
struct VconvRealLags {
  const std::complex<double>* data;
  int count;
  int size() const { return count; }
  double operator[](int i) const { return data[i].real(); }
};

// Sizes a vector only when its length differs, keeping its storage from frame to frame.
template <class V>
void vconvSize(V& v, int n) {
  if (v.size() != n) v.resize(n);
}

}  // namespace

void VConv_Filtre::computeLsf(const kelvo::KelvoVectorDC<double>& poly,
                              kelvo::KelvoVectorDC<double>& lsf,
                              const kelvo::KelvoVectorDC<double>& start1,
                              const kelvo::KelvoVectorDC<double>& start2, double time) {
  if (mLsfMethod == 2) {
    try {
      // The Newton search works on x = 2 cos(w): the start grids on (-1, 1) are doubled, and the
      // members stay as fixed grids for the next frame.
      LsfVector sumRoots(start1);
      LsfVector diffRoots(start2);
      for (int i = 0; i < sumRoots.size(); ++i) sumRoots[i] *= 2.0;
      for (int i = 0; i < diffRoots.size(); ++i) diffRoots[i] *= 2.0;
      poly2lsf_newton(poly, lsf, sumRoots, diffRoots, 1e-12, 64, true);
      return;
    } catch (const kelvo::error& e) {
      std::ostringstream s;
      s.imbue(std::locale::classic());
      s << "time= " << time << " " << e.what()
        << " Fall back on the companion matrix method (poly2lsf_cm) (very slow)\n";
      std::fputs(s.str().c_str(), stderr);
    }
  }
  poly2lsf_cm(poly, lsf);
}

float VConv_Filtre::analyseSource(const DataFrame& in, int N) {
  // 1. Envelope order.
  const int rate = static_cast<int>(in.fhead.sampleRate);
  double f0 = -1.0;
  if (mAutoOrder) {
    if (!in.fhead.hasExt) in.fhead.throwError("VConv_Filtre::run_ad", kNoExtendedHeaderInfo);
    f0 = in.fhead.extInfo.mF0;
  }
  const int order = envelopeOrder(rate, f0);

  // 2. The true envelope, back from its logarithm.
  vconvSize(mAmpInput, N);
  for (int k = 0; k < N; ++k) mAmpInput[k] = in.mAmp[k];
  mTrueEnv.estimate(mAmpInput, mPrecision, order, mEnvelope);
  // Four values at a time with the four-lane exponential, the leftovers with expf.
  expVector(mEnvelope.data(), mEnvelope.data(), mEnvelope.size());

  // 3. The symmetric power spectrum of the envelope over M = 2N - 2 points.
  const int M = 2 * N - 2;
  vconvSize(mAutocorrInput, M);
  for (int k = 0; k < N; ++k) {
    const double a = std::fabs(static_cast<double>(mEnvelope[k]));
    mAutocorrInput[k] = a * a;
  }
  for (int j = 0; j <= N - 3; ++j) mAutocorrInput[N + j] = mAutocorrInput[N - 2 - j];

  // 4. The autocorrelation by an inverse transform.
  mAutocorr.assign(static_cast<std::size_t>(M), std::complex<double>());
  for (int k = 0; k < M; ++k) mAutocorr[k] = std::complex<double>(mAutocorrInput[k], 0.0);
  if (!libfft::complexfft(mAutocorr.data(), mAutocorr.data(), M, -1)) {
    kelvo::KelvoError("ifft_vec:: Error in complexfft");
  }
  const VconvRealLags lags{mAutocorr.data(), (M - 1) / 2 + 1};

  // 5 - 7. The recognition polynomial, its LSFs and gain.
  const int R = mModel->mRecoComponents.front()->getDimension();
  const int T = mModel->mTransfoComponents.front()->getDimension();
  const double time = mOutput->fhead.inSegEndTime;
  vconvSize(mPolySource, R);
  const double e1 = kelvo::sig_proc::levinson(lags, mPolySource);
  computeLsf(mPolySource, mLsfSource, mNewtonStartSource1, mNewtonStartSource2, time);
  const float g1 = std::sqrt(std::fabs(static_cast<float>(e1)));

  // 8. The transformation polynomial: the same one when its order is the recognition order.
  float g = g1;
  if (T == R - 1) {
    mPolyTarget = mPolySource;
    mLsfTarget = mLsfSource;
  } else {
    vconvSize(mPolyTarget, T + 1);
    const double e2 = kelvo::sig_proc::levinson(lags, mPolyTarget);
    g = std::sqrt(std::fabs(static_cast<float>(e2)));
    computeLsf(mPolyTarget, mLsfTarget, mNewtonStartTarget1, mNewtonStartTarget2, time);
  }

  // 9. The recognition feature: gain, then LSFs.
  vconvSize(mFeature, mLsfSource.size() + 1);
  mFeature[0] = g1;
  for (int i = 0; i < mLsfSource.size(); ++i) mFeature[i + 1] = static_cast<float>(mLsfSource[i]);
  return g;
}

void VConv_Filtre::convert(float gain) {
  ConversionModel& model = *mModel;
  const int K = static_cast<int>(model.mRecoComponents.size());

  // 1. Posterior weights of the recognition components.
  vconvSize(model.mPosteriors, K);
  std::vector<double>& logLikelihood = mLogLikelihood;
  logLikelihood.resize(static_cast<std::size_t>(K));
  double sum = 0.0;
  for (int k = 0; k < K; ++k) {
    const CMComponent& c = *model.mRecoComponents[k];
    const int D = c.getDimension();
    std::vector<float>& d = mRecoDistance;
    d.resize(static_cast<std::size_t>(D));
    for (int j = 0; j < D; ++j) d[j] = mFeature[j] - c.mean[j];
    float s = 0.0f;
    for (int i = 0; i < D; ++i) {
      float y = 0.0f;
      for (int j = 0; j < D; ++j) y += c.invCholFactor(j, i) * d[j];
      s += y * y;
    }
    const double p = c.gaussNorm * std::exp(-0.5 * s) * model.mPriors[k];
    logLikelihood[k] = std::log(c.gaussNorm) - 0.5 * s + std::log(model.mPriors[k]);
    model.mPosteriors[k] = p;
    sum += p;
  }
  if (sum > 0.0 && std::isfinite(sum)) {
    for (int k = 0; k < K; ++k) model.mPosteriors[k] /= sum;
  } else {
    // A frame far from every component underflows all its likelihoods: the weights are then
    // taken from the log-likelihoods, relative to the largest.
    const double top = *std::max_element(logLikelihood.begin(), logLikelihood.end());
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      model.mPosteriors[k] = std::isfinite(top) ? std::exp(logLikelihood[k] - top) : 0.0;
      total += model.mPosteriors[k];
    }
    for (int k = 0; k < K; ++k) {
      model.mPosteriors[k] = total > 0.0 ? model.mPosteriors[k] / total : 1.0 / K;
    }
  }

  // 2. The mixture of linear regressions.
  const int T = mLsfTarget.size();
  vconvSize(mLsfConverted, T);
  for (int i = 0; i < T; ++i) mLsfConverted[i] = 0.0;
  std::vector<double>& t = mTransfoDistance;
  t.resize(static_cast<std::size_t>(T));
  for (int k = 0; k < K; ++k) {
    const double w = model.mPosteriors[k];
    if (!(w > 1e-12)) continue;
    const CMComponent& c = *model.mTransfoComponents[k];
    for (int j = 0; j < T; ++j) t[j] = mLsfTarget[j] - c.mean[j];
    for (int i = 0; i < T; ++i) {
      double z = 0.0;
      for (int j = 0; j < T; ++j) z += c.transformation(j, i) * t[j];
      z += c.mean[T + i];
      mLsfConverted[i] += w * z;
    }
  }

  // 3. The global normalisation.
  if (model.mNormCoef > 0.0f) {
    for (int j = 0; j < T; ++j) t[j] = mLsfConverted[j] - model.mGlobalMean[j];
    for (int i = 0; i < T; ++i) {
      double z = 0.0;
      for (int j = 0; j < T; ++j) z += model.mLCMatrix(j, i) * t[j];
      mLsfConverted[i] = z + model.mGlobalMean[T + i];
    }
  }

  // 4. The converted polynomial.
  lsf2poly(mLsfConverted, mPolyConverted, &mLejaOrder);

  // 5. Its spectrum over NFFT points, the smallest power of two not below 2N - 2.
  const int N = mEnvelopeWarped.size();
  const int M = 2 * N - 2;
  int nfft = 2;
  while (nfft < M) nfft *= 2;
  std::vector<std::complex<double>>& spectrum = mPolySpectrum;
  spectrum.assign(static_cast<std::size_t>(nfft), std::complex<double>());
  for (int i = 0; i < std::min(mPolyConverted.size(), nfft); ++i) spectrum[i] = mPolyConverted[i];
  if (!libfft::complexfft(spectrum.data(), spectrum.data(), nfft, 1)) {
    kelvo::KelvoError("fft_vec:: Error in complexfft");
  }
  mConvSpectrum.resize(static_cast<std::size_t>(nfft));
  for (int k = 0; k < nfft; ++k) mConvSpectrum[k] = std::complex<float>(spectrum[k]);

  // 6. The converted all-pole envelope.
  vconvSize(mConvEnvelope, N);
  for (int k = 0; k < N; ++k) mConvEnvelope[k] = gain / std::abs(mConvSpectrum[k]);

  // 7. Both envelopes read back on the linear bin axis.
  interp1m(mBinIndex.data(), mBinIndex.size(), mConvEnvelope.data(), mConvEnvelope.size(), 1,
           mWarpedBins, mConvEnvelopeWarped);
  interp1m(mBinIndex.data(), mBinIndex.size(), mEnvelope.data(), mEnvelope.size(), 1, mWarpedBins,
           mEnvelopeWarped);

  // 8. The gain. A bin whose source envelope is 0 (a silent bin) has no defined ratio: it keeps
  // its amplitude.
  vconvSize(mGain, mEnvelopeWarped.size());
  for (int k = 0; k < mGain.size(); ++k) {
    const float r = mConvEnvelopeWarped[k] / mEnvelopeWarped[k];
    mGain[k] = std::isfinite(r) ? r : 1.0f;
  }
}

int VConv_Filtre::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const int N = out.mAmp.size();
  const float gain = analyseSource(in, N);
  convert(gain);

  const int n = std::min(N, mGain.size());
  if (combine == eCombineDirect) {
    for (int i = 0; i < n; ++i) out.mAmp[i] = in.mAmp[i] * mGain[i];
    if (&out != &in) {
      for (int i = 0; i < std::min(out.mPha.size(), in.mPha.size()); ++i) out.mPha[i] = in.mPha[i];
      if (in.mFreInUse) out.mFre.swap(in.mFre);
    }
  } else if (combine == eCombineMul) {
    for (int i = 0; i < std::min(templateAmp.count, mGain.size()); ++i) templateAmp[i] *= mGain[i];
  } else if (combine == eCombineMax) {
    for (int i = 0; i < std::min(templateAmp.count, mGain.size()); ++i) {
      templateAmp[i] = std::max(templateAmp[i], mGain[i]);
    }
  }
  return 1;
}

}  // namespace trv_2_99_115
