// The envelope change of a frame imposed on its spectrum: the transposition low cut, the
// log-domain amplitude gain, the envelope phase (through a rate-limited state that also moves
// the bin frequencies), then the band energy and loudness restoration.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/util/cut_continuation.h"
#include "engine/util/spectral_kernels.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kApplyEnvFloatEps = 1.1920929e-07f;
constexpr float kApplyEnvFloatMax = 3.4028235e+38f;
constexpr char kApplyEnvLocation[] = "trv::EnvelopeProcessor::applyEnv";
constexpr char kApplyEnvNoExt[] = "internal error: an analysis frame lacks its extended header\n";

// x wrapped into [-pi, pi): halves of the period go away from zero, so pi becomes -pi.
float applyEnvWrap(float x) {
  return x - 6.2831855f * std::round(x * 0.15915494f);
}

// Adds `add` (common bins only) to the frame's phases, then wraps every phase.
void applyEnvAddPhases(DataFrameAna& frame, const kelvo::KelvoVectorDC<float>& add) {
  auto& pha = frame.mPha;
  const int common = std::min(pha.size(), add.size());
  for (int k = 0; k < common; ++k) pha[k] = pha[k] + add[k];
  for (int k = 0; k < pha.size(); ++k) pha[k] = applyEnvWrap(pha[k]);
}

// The linear gain of a log gain, held at the largest float where it overflows.
float linearGain(float logGain) {
  const float g = std::exp(logGain);
  return std::isnan(g) || g > kApplyEnvFloatMax ? kApplyEnvFloatMax : g;
}

// The window's samples of a frame (N + 2 floats, the last two free) from its window-centred
// amplitudes and phases.
void frameSamples(const DataFrameAna& frame, int W, int N, std::vector<float>& x) {
  const auto& amp = frame.mAmp;
  const auto& pha = frame.mPha;
  const int nb = amp.size();
  x.assign(static_cast<std::size_t>(N) + 2, 0.0f);
  x[0] = amp[0] * std::cos(pha[0]);
  x[1] = amp[nb - 1] * std::cos(pha[nb - 1]);
  for (int k = 1; k < nb - 1; ++k) {
    x[2 * k] = amp[k] * std::cos(pha[k]);
    x[2 * k + 1] = amp[k] * std::sin(pha[k]);
  }
  libfft::phdetrendc(x.data(), x.data() + N, x.data(), W, N, -1);
  libfft::realfft(x.data(), x.data(), N, -1, nullptr);
}

// The frame's amplitudes from its window's samples `x` (as frameSamples leaves them;
// overwritten). Its phases stay: a synthesis that carries them on from frame to frame (a
// stretch) must not take up what one frame's gains made of them.
void setFrameAmplitudes(DataFrameAna& frame, int N, std::vector<float>& x) {
  libfft::realfft(x.data(), x.data(), N, 1, nullptr);
  auto& amp = frame.mAmp;
  const int nb = amp.size();
  amp[0] = std::fabs(x[0]);
  amp[nb - 1] = std::fabs(x[1]);
  for (int k = 1; k < nb - 1; ++k) amp[k] = std::hypot(x[2 * k], x[2 * k + 1]);
}

// The spectrum (N + 2 floats in `x`) of a frame whose window reads silence before the sound
// ([0, first)) or past its end ([last, W)), its data continued across the cut. False for a frame
// whose window lies within the sound, whose spectrum does not fit its window, or whose data
// cannot be continued.
bool continuedSpectrum(const DataFrameAna& frame, std::vector<float>& x, int& W, int& first,
                       int& last) {
  const FrameHeaderExt& head = frame.fhead;
  const int nb = frame.mAmp.size();
  const int N = 2 * nb - 2;
  W = head.extInfo.windowSize;
  if (frame.mPha.size() != nb || N < 4 || W < 2 || W > N) return false;
  // The window's first sample, from its centre's time (as the filters place a frame).
  const double start = std::nearbyint(head.inSegEndTime * head.sampleRate - (W - 1) * 0.5);
  first = start < 0.0 ? static_cast<int>(std::min<double>(-start, W)) : 0;
  last = head.frameSize > 0 && head.frameSize < W ? head.frameSize : W;
  if ((first == 0 && last >= W) || first >= last) return false;
  frameSamples(frame, W, N, x);
  if (!continueAcrossCuts(x, W, first, last)) return false;
  libfft::realfft(x.data(), x.data(), N, 1, nullptr);
  return true;
}

}  // namespace

const float* EnvelopeProcessor::continuedAmplitudes(const DataFrameAna& frame) {
  int W = 0, first = 0, last = 0;
  std::vector<float>& x = mvCutFrame;
  if (!continuedSpectrum(frame, x, W, first, last)) return nullptr;
  const int nb = frame.mAmp.size();
  mvContinuedAmp.resize(static_cast<std::size_t>(nb));
  mvContinuedAmp[0] = std::fabs(x[0]);
  mvContinuedAmp[static_cast<std::size_t>(nb - 1)] = std::fabs(x[1]);
  for (int k = 1; k < nb - 1; ++k) mvContinuedAmp[k] = std::hypot(x[2 * k], x[2 * k + 1]);
  return mvContinuedAmp.data();
}

bool EnvelopeProcessor::applyGainsAcrossCuts(DataFrameAna& frame, const float* gains) {
  const FrameHeaderExt& head = frame.fhead;
  if (!mEnvScale.isValid() && !mDynScaleParams.present() &&
      !(std::fabs(head.transp_ke_factor - 1.0) > kApplyEnvFloatEps)) {
    return false;
  }
  int W = 0, first = 0, last = 0;
  std::vector<float>& x = mvCutFrame;
  if (!continuedSpectrum(frame, x, W, first, last)) return false;
  const int nb = frame.mAmp.size();
  const int N = 2 * nb - 2;
  x[0] *= linearGain(gains[0]);
  x[1] *= linearGain(gains[nb - 1]);
  for (int k = 1; k < nb - 1; ++k) {
    const float g = linearGain(gains[k]);
    x[2 * k] *= g;
    x[2 * k + 1] *= g;
  }
  libfft::realfft(x.data(), x.data(), N, -1, nullptr);
  std::fill(x.begin(), x.begin() + first, 0.0f);
  std::fill(x.begin() + last, x.begin() + W, 0.0f);
  setFrameAmplitudes(frame, N, x);
  return true;
}

void EnvelopeProcessor::applyEnv(DataFrameAna& frame, const DataFrameAna* previous) {
  FrameHeaderExt& head = frame.fhead;
  auto& amp = frame.mAmp;
  const int nb = amp.size();

  // 1. Transposition low cut: an upward transposition clears the bins below the cut.
  if (mTrFilt != 0.0f) {
    const auto& factors = head.transp_factors;
    if (factors.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
    const double m = *std::max_element(factors.data(), factors.data() + factors.size());
    if (m > 1.0) {
      if (!head.hasExt) head.throwError(kApplyEnvLocation, kApplyEnvNoExt);
      float fc =
          mTrFilt > 0.0f
              ? mTrFilt
              : static_cast<float>(std::fabs(static_cast<double>(mTrFilt)) * head.extInfo.mF0);
      fc = std::max(fc, 0.0f);
      const float q = std::nearbyint(fc / mBinWidth);
      // A cut at or above the Nyquist frequency (or without a bin width) clears the spectrum.
      const int last = q < static_cast<float>(nb) ? static_cast<int>(q) : nb - 1;
      for (int k = 0; k <= last; ++k) amp[k] = 0.0f;
    }
  }

  // 2. Nothing more without an envelope, or at the end of the input.
  const auto& gain = frame.mEnv.mvPart;
  if (gain.size() == 0 || head.eof) return;

  // 3.
  if (!head.hasExt) head.throwError(kApplyEnvLocation, kApplyEnvNoExt);
  if (!frame.mEnv.mLogRep) {
    throw InternalError("an envelope to apply is not in log amplitude\n", -1);
  }

  // 4. The first partial's amplitude before the change bounds the boost of its prominence.
  float aRef = 0.0f;
  if (frame.mFirstPartialAmpRatio > 1.0f && frame.mFirstPartialAmpPos != 0.0f) {
    const int i = static_cast<int>(std::trunc(frame.mFirstPartialAmpPos));
    if (i >= 0 && i < nb) aRef = amp[i];
  }

  // 5. Amplitude envelope; an envelope shorter than the spectrum leaves the rest alone. A
  // transposed envelope is given peak region by peak region, so that what lies around a partial
  // follows it.
  const int gained = std::min(nb, gain.size());
  const float* gains = gain.data();
  if (std::fabs(head.transp_ke_factor - 1.0) > kApplyEnvFloatEps &&
      partialGains(frame, gain.data(), gained)) {
    gains = mvPartialGain.data();
  }
  // An envelope moved alone (-transenv, -age, -male, -female) keeps the frame's energy: moved, a
  // falling envelope raises every partial (a voice at 32 kHz moved up 700 cents with an LPC
  // envelope of order 6 came out 8 dB louder, speech clipped), and without the loudness measures
  // of the critical-band mode nothing brought the level back.
  const bool keepLevel = movesEnvelopeAlone(head) && !(frame.mSonie > 0.0f) &&
                         !(frame.mLoudnessWeighted_Energy_Before_Envelope > 0.0f);
  double before = 0.0;
  if (keepLevel) {
    for (int k = 0; k < nb; ++k) before += static_cast<double>(amp[k]) * amp[k];
  }
  if (gained < nb || !applyGainsAcrossCuts(frame, gains)) {
    for (int k = 0; k < gained; ++k) amp[k] = amp[k] * linearGain(gains[k]);
  }
  if (keepLevel) {
    double after = 0.0;
    for (int k = 0; k < nb; ++k) after += static_cast<double>(amp[k]) * amp[k];
    if (before > 0.0 && after > 0.0 && std::isfinite(after)) {
      const float g = static_cast<float>(std::sqrt(before / after));
      for (int k = 0; k < nb; ++k) amp[k] = amp[k] * g;
    }
  }

  // 6. Phase envelope.
  const auto& envPha = frame.mEnvPha.mvPart;
  if (envPha.size() > 0) {
    if (!frame.mFreInUse) {
      applyEnvAddPhases(frame, envPha);
    } else {
      if (previous != nullptr && previous->fhead.inSegEndTime == head.inSegEndTime) {
        // The same input segment again: the previous frame's frequencies, the state as it is.
        frame.mFre = previous->mFre;
      } else {
        const double h = head.inframeStep;
        const double W = head.extInfo.windowSize;
        const double twoPi = 6.283185307179586;
        const double c =
            std::fabs(h) >= 1.0 && std::fabs(h) < 0.8 * W ? mSampleRate / (twoPi * h) : 0.0;
        if (c > static_cast<double>(kApplyEnvFloatEps)) {
          float limit = -1.0f;
          if (mvAppliedEnvPha.size() == 0) {
            mvAppliedEnvPha.resize(envPha.size(), 0.0f);
          } else {
            limit = static_cast<float>(h * (twoPi * mHandle->filterFreqLimFac) / W);
          }
          applyLimitedStep(envPha, mvAppliedEnvPha, limit, c, frame.mFre);
        } else if (mvAppliedEnvPha.size() == 0) {
          mvAppliedEnvPha.resize(envPha.size(), 0.0f);
          applyLimitedStep(envPha, mvAppliedEnvPha, -1.0f, c, frame.mFre);
        }
      }
      if (mvAppliedEnvPha.size() > 0) applyEnvAddPhases(frame, mvAppliedEnvPha);
    }
  }

  // 7, 8.
  restoreBandEnergies(frame, aRef);
  restoreLoudness(frame);
}

}  // namespace trv_2_99_115
