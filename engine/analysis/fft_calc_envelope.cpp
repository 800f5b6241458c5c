// The spectral envelope of one analysis frame: the true envelope of its amplitude spectrum, or
// the LPC envelope of its windowed signal.
#include <algorithm>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/lpc_white_floor.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// A hundred times the smallest normal float. Its logarithm, about -82.7, is the level that stands
// for silence.
constexpr float kEnvAmpFloor = 1.1754944e-36f;

// Writes the flat envelope of silence over the N / 2 + 1 bins, in log amplitude. The phase is set
// to zero on request and otherwise left untouched.
void silentEnvelope(int N, bool phase, EnvComponent<float, false>& env,
                    EnvComponent<float, true>& pha) {
  const float silent = std::log(kEnvAmpFloor);
  env.mvPart.resize(N / 2 + 1);
  std::fill(env.mvPart.data(), env.mvPart.data() + N / 2 + 1, silent);
  if (phase) {
    pha.mvPart.resize(N / 2 + 1);
    std::fill(pha.mvPart.data(), pha.mvPart.data() + N / 2 + 1, 0.0f);
  }
}

}  // namespace

// Gives the order for one frame: the fixed order or the handler's value at the frame's time,
// raised by the automatic order if the frame has an f0.
int Fft::envelopeOrder(const DataFrameAna& frame) {
  const int N = mFftSize;
  const double sr = mSampleRate;
  int p0 = mTEnvOrder;
  if (mTEnvOrderVar.isValid()) {
    const double v = mTEnvOrderVar.getValue(frame.fhead.inSegEndTime, frame.fhead.mvAuxValues);
    if (!mTEnvOrderVarIsF0) {
      // The handler's value is limited to 0 to (N - 2) / 2, at most 2047 for N = 4096, before it
      // is rounded.
      p0 = static_cast<int>(std::nearbyint(std::clamp(v, 0.0, static_cast<double>((N - 2) / 2))));
    } else {
      // The frequency limits keep sr / (2 f) between 1 and (N - 2) / 2 and prevent a division by
      // zero. At a rate of 44100 a value of 441 gives order 50.
      double f = std::min(v, sr / 2.0);
      f = std::max(f, sr / (N - 2));
      p0 = static_cast<int>(std::nearbyint(sr / (2.0 * f)));
    }
  }
  const double f0 = frame.fhead.extInfo.mF0;
  if (!mTEnvOrderAuto) return p0;
  if (f0 > 0.0) {
    // The number of harmonics of f0 below half the rate, times the scale. With scale 1, rate 44100
    // and f0 = 200 this is 110; p0 acts as the lower limit, so p0 = 60 returns 110 and p0 = 150
    // returns 150.
    const double t = std::trunc(mTEnvOrderAutoScale * mSampleRate / (2.0 * f0));
    return std::max(static_cast<int>(std::min(t, static_cast<double>(N / 2))), p0);
  }
  // A negative f0 is an error, whereas exactly zero falls through to p0.
  if (f0 < 0.0) {
    throw ParameterError("", "the automatic envelope order needs the f0: give an f0 file with -F0",
                         -1);
  }
  return p0;
}

// Works in place: env enters with the frame's amplitudes, or its windowed signal for LPC, and
// leaves with N / 2 + 1 log amplitudes. pha is written when the envelope processor asks for
// phases.
void Fft::calcEnvelope(DataFrameAna& frame, EnvComponent<float, false>& env,
                       EnvComponent<float, true>& pha) {
  if (((dataCode & 0x1f00) >> 8) == 1) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror-fft:no_complexspectralpreserve"));
  }
  const int N = mFftSize;
  const bool phase = mEnvProc != nullptr && mEnvProc->mTrueEnvPhase;
  // The LPC kind branches off before mTrueEnv is dereferenced, so this path does not depend on an
  // estimator.
  if (mEnvKind == 260) {
    calcLpcEnvelope(frame, env, pha, phase);
    return;
  }
  TrueEnvEstimator& e = *mTrueEnv;
  e.mAnalysisWindowSize = frame.fhead.extInfo.windowSize;
  const double vuf = frame.fhead.extInfo.mVUFreq;
  // A fraction of half the sample rate: 11025 at 44100 gives 0.5. A negative frequency counts as
  // fully voiced.
  e.mVoicedFrac = vuf < 0.0 ? 1.0 : 2.0 * vuf / mSampleRate;
  if (frame.mZeroFrame) {
    silentEnvelope(N, phase, env, pha);
    return;
  }
  kelvo::KelvoVectorDC<float>& a = env.mvPart;
  if (a.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  if (*std::max_element(a.data(), a.data() + a.size()) <= kEnvAmpFloor) {
    silentEnvelope(N, phase, env, pha);
    // The cepstrum of the flat silent envelope: its level alone.
    if (mIsTEnv) {
      frame.fhead.extInfo.mInfo = 3;
      frame.fhead.extInfo.mSpecInfo.resize(1);
      frame.fhead.extInfo.mSpecInfo[0] = std::log(kEnvAmpFloor);
    }
    return;
  }
  // The lower limit keeps the logarithm finite for bins that are zero.
  for (int k = 0; k < a.size(); ++k) a[k] = std::log(std::max(a[k], kEnvAmpFloor));
  const int p = envelopeOrder(frame);
  if (mvEnvBuffer.size() < N / 2 + 1) mvEnvBuffer.resize(N + 2);
  getTrueEnv(e, a, mvEnvBuffer, mTEnvDiff, p, mTEnvPlan);
  libfft::resetplan(mTEnvPlan);
  // The true-envelope module delivers each frame with the cepstrum of its own envelope: the
  // frame carries it, since the estimator may have moved on to later frames of the queue by
  // the time this one leaves the analysis.
  if (mIsTEnv) {
    frame.fhead.extInfo.mInfo = 3;
    frame.fhead.extInfo.mSpecInfo = e.mCepstrum;
  }
  // Resized after getTrueEnv has run, because a is also its input.
  a.resize(N / 2 + 1);
  std::copy(mvEnvBuffer.data(), mvEnvBuffer.data() + N / 2 + 1, a.data());
  if (phase) {
    const FloatStrideView& v = e.mPhaseView;
    pha.mvPart.resize(v.size);
    for (int k = 0; k < v.size; ++k) pha.mvPart[k] = v.data[k * v.stride];
  }
}

// Fits an all-pole model to the windowed signal: autocorrelation, Levinson-Durbin recursion, then
// the gain divided by the magnitude of the prediction polynomial at each bin.
void Fft::calcLpcEnvelope(DataFrameAna& frame, EnvComponent<float, false>& env,
                          EnvComponent<float, true>& pha, bool phase) {
  const int N = mFftSize;
  const int n = env.mvPart.size();
  // 1. The signal, in double.
  if (mvLpcSignal.size() != n) mvLpcSignal.resize(n);
  for (int i = 0; i < n; ++i) mvLpcSignal[i] = env.mvPart[i];
  // 2. Order.
  const double v = mLpcOrder.getValue(frame.fhead.inSegEndTime, frame.fhead.mvAuxValues);
  // The order is cut to a whole number within 0 to N - 1, so that the p + 1 coefficients fit into
  // the N points of the later FFT.
  const int p =
      static_cast<int>(std::min(std::max(std::trunc(v), 0.0), static_cast<double>(N - 1)));
  if (mvLpcCoefs.size() != p + 1) mvLpcCoefs.resize(p + 1);
  // 3, 4. Autocorrelation r[0 .. p].
  int L = 1;
  while (L < 2 * std::max(p + 1, n - 1)) L *= 2;
  // L is a power of two of at least n + p, so the lags up to p do not wrap around in the FFT
  // method: n = 1000 and p = 24 give 2048.
  if (mvLpcAutocorr.size() != std::max(p + 1, L)) mvLpcAutocorr.resize(std::max(p + 1, L));
  double* r = mvLpcAutocorr.data();
  const double* x = mvLpcSignal.data();
  const double inv = n > 0 ? 1.0 / n : 0.0;
  // Few lags are cheaper to sum directly. With L = 2048 an order of 24 gives 85 and takes the
  // sums; an order of 200 gives 10 and takes the FFT.
  if (L / std::max(p, 1) > 19) {
    for (int k = 0; k <= p; ++k) {
      double s = 0.0;
      for (int i = 0; i + k < n; ++i) s += x[i] * x[i + k];
      r[k] = k < n ? s * inv : 0.0;
    }
  } else {
    std::fill(r, r + L, 0.0);
    std::copy(x, x + n, r);
    if (!libfft::realfft(r, r, L, 1, nullptr)) kelvo::KelvoError("realfft_vec:: Error in realfft");
    // The first two values are the real bins at zero and at half the rate, so each is squared
    // alone. The other bins hold a real and an imaginary part.
    r[0] *= r[0];
    if (L > 1) r[1] *= r[1];
    for (int k = 1; k < L / 2; ++k) {
      r[2 * k] = r[2 * k] * r[2 * k] + r[2 * k + 1] * r[2 * k + 1];
      r[2 * k + 1] = 0.0;
    }
    if (!libfft::realfft(r, r, L, -1, nullptr)) {
      kelvo::KelvoError("realifft_vec:: Error in realfft");
    }
    for (int k = 0; k < L; ++k) r[k] *= inv;
  }
  r[0] = lpcFlooredZeroLag(r[0]);
  // 5. Levinson-Durbin recursion.
  double* a = mvLpcCoefs.data();
  a[0] = 1.0;
  double E = r[0];
  // The recursion divides by the energy, so below the smallest normal double the predictor is left
  // at zero.
  if (r[0] < 2.2250738585072014e-308) {
    for (int i = 1; i <= p; ++i) a[i] = 0.0;
    // Without a second lag (order 0) the residual energy is the signal's.
    E = p >= 1 ? r[0] - r[1] : r[0];
  } else {
    for (int i = 1; i <= p; ++i) {
      double s = r[i];
      for (int j = 1; j < i; ++j) s += a[j] * r[i - j];
      const double k = -s / E;
      // Coefficients j and i - j depend on each other's old values, so both are read before either
      // is written. For i = 4 the pairs are 1 with 3, and 2 with itself, which is updated once.
      for (int j = 1; j <= i / 2; ++j) {
        const double aj = a[j];
        const double aij = a[i - j];
        a[j] = aj + k * aij;
        if (j != i - j) a[i - j] = aij + k * aj;
      }
      a[i] = k;
      // Equivalent to multiplying E by 1 - k * k, so the residual energy shrinks as long as k
      // stays below 1 in magnitude.
      E += k * s;
    }
  }
  // 6. The prediction polynomial over the bins.
  if (mvEnvBuffer.size() != N + 2) mvEnvBuffer.resize(N + 2);
  float* b = mvEnvBuffer.data();
  std::fill(b, b + N + 2, 0.0f);
  for (int i = 0; i <= p && i < N; ++i) b[i] = static_cast<float>(a[i]);
  if (!libfft::realfft(b, b, N, 1, nullptr)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  if (mvLpcPolar.size() != N + 2) mvLpcPolar.resize(N + 2);
  libfft::carpactopol(b, b + N, mvLpcPolar.data());
  // 7, 8. Gain and envelope.
  const float G = static_cast<float>(0.5 * std::log(N * E));
  env.mvPart.resize(N / 2 + 1);
  const float* polar = mvLpcPolar.data();
  for (int k = 0; k <= N / 2; ++k) {
    // Division by the polynomial becomes a subtraction in the log domain; the lower limit keeps
    // the logarithm finite where the polynomial vanishes.
    env.mvPart[k] = G - std::log(std::max(polar[2 * k], 1.1920929e-07f));
  }
  // 9. Phase, unwrapped from bin 1 on.
  if (phase) {
    pha.mvPart.resize(N / 2 + 1);
    float* phi = pha.mvPart.data();
    phi[0] = -polar[1];
    const float twoPi = 6.28318531f;
    for (int k = 1; k <= N / 2; ++k) {
      phi[k] = -polar[2 * k + 1];
      const float d = phi[k] - phi[k - 1];
      // Moves the phase by whole turns to the nearest branch: -3.0 after 3.0 differs by -6, which
      // rounds to -1 turn, and becomes about 3.28.
      if (std::fabs(d) > 3.14159274f) phi[k] -= twoPi * std::round(d / twoPi);
    }
  }
}

}  // namespace trv_2_99_115
