// The cosine transform of the true-envelope estimator and its two iterations: the plain one at
// the spectrum's resolution and the fast one on a reduced spectrum with energy control.
#include <algorithm>
#include <cmath>

#include "engine/analysis/true_env_internal.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

// Folds the M + 1 values so that one real FFT yields the even outputs directly and the odd ones as
// differences. c1 gathers output 1 separately to start that running sum. Both end values count
// half.
void trueEnvDct(float* x, int M, const kelvo::KelvoVectorDC<ComplexFloat>& table, bool inverse,
                lf_FFTPlan* plan) {
  // The table may be finer than this transform needs: 513 entries with M = 128 give a stride of 4,
  // which makes entry k * stride the angle pi * k / M.
  const int stride = (table.size() - 1) / M;
  float c1 = 0.5f * (x[0] - x[M]);
  x[0] = 0.5f * (x[0] + x[M]);
  for (int k = 1; k < M / 2; ++k) {
    const ComplexFloat& w = table[k * stride];
    const float t1 = 0.5f * (x[k] + x[M - k]);
    const float t2 = x[k] - x[M - k];
    x[k] = t1 - t2 * w.im;
    x[M - k] = t1 + t2 * w.im;
    c1 += t2 * w.re;
  }
  if (!libfft::realfft(x, x, M, 1, plan)) kelvo::KelvoError("dct:: Error in realfft");
  // The FFT packs its real bin M / 2 into x[1], which must move to x[M] before c1 takes its place.
  x[M] = x[1];
  x[1] = c1;
  for (int i = 3; i < M; i += 2) {
    c1 -= x[i];
    x[i] = c1;
  }
  if (inverse) {
    // Two unscaled transforms multiply by M / 2. With M = 4, five ones become 4, 0, 0, 0, 0, the
    // second transform gives 2 everywhere, and 2 / 4 restores 1.
    const float s = 2.0f / static_cast<float>(M);
    for (int i = 0; i <= M; ++i) x[i] *= s;
  }
}

namespace {

void copyInto(kelvo::KelvoVectorDC<float>& to, const kelvo::KelvoVectorDC<float>& from) {
  if (to.size() != from.size()) to.resize(from.size());
  std::copy(from.data(), from.data() + from.size(), to.data());
  to.setcol(from.iscol());
  to.setchar(from.ischar());
}

// The fit limit: bins from K on are not fitted to peaks.
int trueEnvFitLimit(const TrueEnvEstimator& e, int size) {
  // A size of 257 and a fraction of 0.25 give 64, so bins 0 to 63 are fitted.
  if ((e.mFlags & TrueEnvEstimator::kMeanAmpUnvoiced) != 0 && e.mVoicedFrac < 1.0) {
    return std::clamp(static_cast<int>(std::nearbyint(size * e.mVoicedFrac)), 0, size);
  }
  return size;
}

// R -= V with a floor of 0 below K, 0 from K on; the largest remaining value below K.
float trueEnvUpdateResidual(float* R, const float* V, int size, int K) {
  float d = 0.0f;
  for (int k = 0; k < K; ++k) {
    // The floor drops bins already covered by the envelope, so the next round fits only what still
    // sticks out: 5 and 2 less 3 become 2 and 0.
    R[k] = std::max(R[k] - V[k], 0.0f);
    if (k == 0 || R[k] > d) d = R[k];
  }
  for (int k = K; k < size; ++k) R[k] = 0.0f;
  return d;
}

}  // namespace

// Each round smooths the residual by cutting its cepstrum, adds the result to the envelope and
// subtracts it from the residual. With presmoothing, a first run at a lower order supplies edge
// values, and the second run then starts its envelope and cepstrum afresh.
void trueEnvPlainIteration(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& R, float thr, int N,
                           lf_FFTPlan* plan) {
  const int size = R.size();
  const int M = size - 1;
  const int P = (e.mFlags & TrueEnvEstimator::kPreSmoothing) != 0 ? 2 : 1;
  const int smooth = std::max(e.mPresmoothFactor, 1);
  for (int p = 0; p < P; ++p) {
    int lo = 0;
    int hi = std::min(e.mOrder, M);
    int cut = hi + 1;
    int s = 1;
    e.mLastDifference = thr + 1.0f;
    if (p == 0 && P == 2) {
      copyInto(e.mSavedSpec, R);
      // Order 40 with factor 2 keeps coefficients 0 to 20 and reads window entries 0, 2, up to 40,
      // so the whole window spans the shorter cepstrum.
      hi = std::min(e.mOrder / smooth, M);
      cut = hi + 1;
      s = smooth;
    }
    if (p == 1 && e.mIterationLimit != 0) {
      // Start again from the saved spectrum, blended into the first envelope at the edges where
      // that envelope lies more than the threshold above the spectrum.
      const float* S = e.mSavedSpec.data();
      const float* E = e.mEnv.data();
      const int window = e.mAnalysisWindowSize > 0 ? (2 * N) / e.mAnalysisWindowSize : 1;
      const int Ke = std::clamp(window, 1, std::max(M / 2, 1));
      const float f = static_cast<float>(1.0 / Ke);
      const bool lowKeep = thr + S[0] >= E[0];
      const bool highKeep = thr + S[M] >= E[M];
      for (int k = 0; k < size; ++k) R[k] = S[k];
      // u rises from 0 at the edge to 1 at Ke, so bin 0 takes the envelope and bin Ke meets the
      // spectrum without a step.
      for (int k = 0; k <= Ke && !lowKeep; ++k) {
        const float u = static_cast<float>(k) * f;
        R[k] = (1.0f - u * u) * E[k] + u * u * S[k];
      }
      const int L = M - Ke;
      for (int k = L; k <= M && !highKeep; ++k) {
        const float u = 1.0f - static_cast<float>(k - L) * f;
        R[k] = (1.0f - u * u) * E[k] + u * u * S[k];
      }
    }
    // The factor P - p makes the first of two runs stricter: it ends at half the threshold, the
    // second at the threshold itself.
    if (e.mIterationLimit < 1 || !(thr < (P - p) * e.mLastDifference)) continue;
    const int K = trueEnvFitLimit(e, size);
    for (int i = 0;;) {
      copyInto(e.mWork, R);
      float* c = e.mWork.data();
      trueEnvDct(c, M, e.mTrigTable, false, plan);
      if (e.mCepWinType != 0 && e.mCepWindow.size() > 0) {
        for (int k = 0; k <= hi - lo; ++k)
          c[lo + k] *= e.mCepWindow[std::min(k * s, e.mCepWindow.size() - 1)];
      }
      for (int k = cut; k <= M; ++k) c[k] = 0.0f;
      if (i == 0) {
        // The transform is linear, so summing the windowed coefficients over the rounds gives the
        // unscaled cepstrum of the accumulated envelope. They are taken before the inverse
        // transform overwrites c.
        e.mCepstrum.resize(hi - lo + 1);
        e.mCepstrum.setcol(e.mWork.iscol());
        for (int k = 0; k <= hi - lo; ++k) e.mCepstrum[k] = c[lo + k];
      } else {
        for (int k = 0; k <= hi - lo; ++k) e.mCepstrum[k] += c[lo + k];
      }
      trueEnvDct(c, M, e.mTrigTable, true, plan);
      if (i == 0) {
        copyInto(e.mEnv, e.mWork);
      } else {
        for (int k = 0; k < size; ++k) e.mEnv[k] += c[k];
      }
      const float d = trueEnvUpdateResidual(R.data(), c, size, K);
      e.mLastDifference = d;
      ++i;
      if (i >= e.mIterationLimit || thr >= d * static_cast<float>(P - p)) break;
    }
  }
}

void trueEnvFastIteration(TrueEnvEstimator& e, float thr, lf_FFTPlan* plan) {
  // Here mWork is the residual itself, so the transforms run in mFastWork; the plain iteration
  // uses mWork as scratch.
  kelvo::KelvoVectorDC<float>& R = e.mWork;
  const int S = R.size();
  const int M = S - 1;
  const int P = (e.mFlags & TrueEnvEstimator::kPreSmoothing) != 0 ? 2 : 1;
  const int smooth = std::max(e.mPresmoothFactor, 1);
  const int K = trueEnvFitLimit(e, S);
  for (int p = 0; p < P; ++p) {
    e.mLastDifference = thr + 1.0f;
    int lo = 0;
    int hi = std::min(e.mOrder, M);
    int cut = hi + 1;
    int stride = 1;
    if (p == 0 && P == 2) {
      hi = std::min(e.mOrder / smooth, M);
      cut = hi + 1;
      stride = smooth;
    }
    // The edge zones of the presmoothing passes.
    const int Ke =
        std::clamp(e.mFastFftSize / std::max(smooth * e.mOrder, 1), 1, std::max(M / 2, 1));
    if (p == 1) {
      const float* A = e.mSavedSpec.data();
      const float* E = e.mEnv.data();
      const float w = static_cast<float>(1.0 / static_cast<double>(Ke));
      for (int k = 0; k < S; ++k) R[k] = A[k];
      if (!(thr + A[0] >= E[0])) {
        for (int k = 0; k <= Ke; ++k) {
          R[k] = (1.0f - static_cast<float>(k) * w) * E[k] + static_cast<float>(k) * (w * A[k]);
        }
      }
      if (!(thr + A[M] >= E[M])) {
        const int L = M - Ke;
        for (int k = L; k <= M; ++k) {
          const float j = static_cast<float>(k - L);
          R[k] = (1.0f - j * w) * A[k] + j * (w * E[k]);
        }
      }
    } else if (P == 2) {
      copyInto(e.mSavedSpec, R);
      if (e.mEnv.size() != S) e.mEnv.resize(S);
    }
    if (e.mIterationLimit < 1 || !(thr < e.mLastDifference)) continue;
    for (int it = 0;;) {
      copyInto(e.mFastWork, R);
      float* c = e.mFastWork.data();
      trueEnvDct(c, M, e.mTrigTable, false, plan);
      float g = 1.0f;
      if (it != 0 && (e.mFlags & TrueEnvEstimator::kNoEnergyControl) == 0) {
        float in = 0.0f;
        float out = 0.0f;
        for (int k = lo; k <= hi; ++k) in += c[k] * c[k];
        for (int k = cut; k < S; ++k) out += c[k] * c[k];
        // The gain makes up for energy cut off beyond hi: 4 kept and 1 cut give 1.25, or about
        // 1.118 with the square root. Both sums must precede the window and the cut, which change
        // c.
        g = (in + out) / std::max(in, 1.1920929e-07f);
        if ((e.mFlags & TrueEnvEstimator::kControlSqrt) != 0) g = std::sqrt(g);
      }
      if (e.mCepWinType == 0 || e.mCepWindow.size() == 0) {
        for (int k = lo; k <= hi; ++k) c[k] = g * c[k];
      } else {
        const int last = e.mCepWindow.size() - 1;
        for (int k = lo; k <= hi; ++k) {
          c[k] = (g * e.mCepWindow[std::min((k - lo) * stride, last)]) * c[k];
        }
      }
      if (it == 0) {
        e.mCepstrum.resize(hi - lo + 1);
        e.mCepstrum.setcol(e.mFastWork.iscol());
        for (int j = 0; j <= hi - lo; ++j) e.mCepstrum[j] = c[lo + j];
      } else {
        for (int j = 0; j <= hi - lo; ++j) e.mCepstrum[j] += c[lo + j];
      }
      for (int k = cut; k < S; ++k) c[k] = 0.0f;
      trueEnvDct(c, M, e.mTrigTable, true, plan);
      if (p == 0 && P == 2) {
        for (int k = 0; k < S; ++k) {
          // The second run reads mEnv only in the edge zones, so the middle is not accumulated and
          // holds no envelope.
          if (k > Ke && k < M - Ke) continue;
          e.mEnv[k] = it == 0 ? c[k] : e.mEnv[k] + c[k];
        }
      }
      const float maxdev = trueEnvUpdateResidual(R.data(), c, S, K);
      e.mLastDifference = maxdev;
      ++it;
      if (it >= e.mIterationLimit) break;
      // A maximum that is not a number does not end the loop, which then runs on to the iteration
      // limit.
      if (!(thr < maxdev) && !std::isnan(maxdev)) break;
    }
  }
}

}  // namespace trv_2_99_115
