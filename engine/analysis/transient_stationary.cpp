// The transient carry-over between frames, the stationary (pre-transient) spectrum of decided
// frames and their transient strength.
#include <algorithm>
#include <cmath>

#include "engine/analysis/transient_detection.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Serves twice: as the tolerance for taking the exponent as 2, and as the smallest denominator, so
// a band of zero amplitudes gives strength 0 instead of 0/0.
constexpr float kStrengthFloor = 1.1920929e-7f;

void zeroAll(kelvo::KelvoVectorDC<float>& v) {
  std::fill(v.elbegin(), v.elend(), 0.0f);
}

}  // namespace

// Copies the transient fields and bin flags first, then raises the peak level from next's own
// amplitudes. With a carried level of 0.8, flagged amplitudes 0.2 and 0.5 and a factor of 2, the
// result is max(0.8, 1.0) = 1.0. An empty band throws only after the copies, so next has already
// changed by then.
void extendState(AnaFrame& next, const AnaFrame& cur, const BinRange& band, bool merge) {
  next.mTrActive = cur.mTrActive;
  next.mTrAttack = cur.mTrAttack;
  next.mTrLocated = cur.mTrLocated;
  next.mTrRestart = cur.mTrRestart;
  next.mTrFromSilence = cur.mTrFromSilence;
  next.mTrStartTime = cur.mTrStartTime;
  next.mTrPeakTime = cur.mTrPeakTime;
  next.mTrHistOnset = cur.mTrHistOnset;
  next.mTrPeakLevel = cur.mTrPeakLevel;
  next.mTrStrength = cur.mTrStrength;
  next.copyBinFlags(cur.mvIsTransC, merge);
  if (band.last < band.first) {
    throw InternalError("extendState", "transDetBand not allowed to be empty\n", -1);
  }
  float m = 0.0f;
  const int flags = next.mvIsTransC.size();
  const int amps = next.mAmp.size();
  // The flags are read back from next, so what copyBinFlags left there decides which bins count.
  // The band may start below zero or end past the vectors; the bounds cut it to the bins that
  // exist.
  for (int k = std::max(band.first, 0); k <= band.last && k < flags && k < amps; ++k) {
    if (next.mvIsTransC[k] != 0) m = std::max(m, std::fabs(next.mAmp[k]));
  }
  next.mTrPeakLevel = std::max(next.mTrPeakLevel, next.fhead.extInfo.mNormFact * m);
}

// One condition for both stationary steps, so filling the complex and phase vectors and clearing
// them depend on the same test.
bool Fft::classificationWanted() const {
  return mVuSinMix.isValid() || mTranspMode != 0 || mVufOn || mRndForce || mOutputVoicing ||
         mOutputVuf || useRdEstimation(mEnvProc);
}

// Starts the stationary vectors as the frame's own spectrum; statCarryAndStrength then replaces
// flagged bins only, within the sizes set here. mvAmpCopy is not filled here.
void Fft::statCopy(AnaFrame& cur) {
  cur.mvStatFreq = cur.mFre;
  cur.mvStatIsSin = cur.mvIsSin;
  if (classificationWanted()) {
    cur.mvStatCplx = cur.mvOriCplx;
    const int n = cur.mPha.size();
    cur.mvStatPhase.resize(n);
    for (int k = 0; k < n; ++k) cur.mvStatPhase[k] = cur.mPha[k];
  }
}

void Fft::statCarryAndStrength(AnaFrame& cur, const AnaFrame* prev) {
  // Without transient state the frame keeps its vectors and its present mTrStrength.
  if (!(cur.mTrActive || cur.mTrLocated || cur.mTrAttack)) return;
  const bool classify = classificationWanted();
  const bool cleared =
      prev == nullptr || (prev->mvStatFreq.size() == 0 && prev->fhead.inSegEndTime <= kUnknownTime);
  // With no usable predecessor the whole vectors are cleared, not just flagged bins. The
  // subtraction below then removes nothing, and a band flagged throughout reaches strength 1.
  if (cleared) {
    zeroAll(cur.mvAmpCopy);
    zeroAll(cur.mvStatFreq);
    std::fill(cur.mvStatIsSin.elbegin(), cur.mvStatIsSin.elend(), std::uint8_t{0});
    if (classify) {
      std::fill(cur.mvStatCplx.elbegin(), cur.mvStatCplx.elend(), ComplexFloat());
      zeroAll(cur.mvStatPhase);
    }
  } else {
    // Stationary vectors of prev take precedence, so a run of transient frames hands on the
    // spectrum from before the run.
    const bool stat = prev->mvStatFreq.size() != 0;
    // The sources: prev's stationary vectors, or its own spectrum.
    const int nA = stat ? prev->mvAmpCopy.size() : prev->mAmp.size();
    const int nF = stat ? prev->mvStatFreq.size() : prev->mFre.size();
    const int nP = stat ? prev->mvStatPhase.size() : prev->mPha.size();
    // Has no fallback to prev's own spectrum: if it is empty, the rotation below is skipped.
    const auto& X = prev->mvStatCplx;
    const auto& S = stat ? prev->mvStatIsSin : prev->mvIsSin;
    auto A = [&](int k) { return stat ? prev->mvAmpCopy[k] : prev->mAmp[k]; };
    auto F = [&](int k) { return stat ? prev->mvStatFreq[k] : prev->mFre[k]; };
    auto P = [&](int k) { return stat ? prev->mvStatPhase[k] : prev->mPha[k]; };
    // Phase advance per hop for 1 Hz. A hop of 256 at 44100 Hz and a 441 Hz bin advance by 2.56
    // turns, about 16.08 rad.
    const float g = static_cast<float>(6.283185307179586 * static_cast<float>(cur.fhead.frameStep) /
                                       mSampleRate);
    const int bins = cur.mvAmpCopy.size();
    for (int k = 0; k < bins && k < cur.mvIsTransC.size(); ++k) {
      if (cur.mvIsTransC[k] == 0) continue;
      // A source shorter than the frame leaves the bin as the frame has it.
      if (k < nA) cur.mvAmpCopy[k] = A(k);
      if (k < nF && k < cur.mvStatFreq.size()) cur.mvStatFreq[k] = F(k);
      if (cur.mvIsSin.size() != 0 && S.size() != 0 && k < cur.mvIsSin.size() && k < S.size()) {
        cur.mvIsSin[k] = S[k];
      }
      if (cur.mvStatCplx.size() != 0 && X.size() != 0 && k < cur.mvStatCplx.size() &&
          k < X.size() && k < nF) {
        const float phi = g * F(k);
        // The sum is not wrapped, so stored phases can grow beyond one turn.
        if (k < cur.mvStatPhase.size() && k < nP) cur.mvStatPhase[k] = phi + P(k);
        const float c = std::cos(phi);
        const float s = std::sin(phi);
        const ComplexFloat z = X[k];
        // Multiplies by e^(i*phi): the magnitude stays, and (1, 0) turned by a quarter turn
        // becomes (0, 1).
        cur.mvStatCplx[k] = ComplexFloat(c * z.re - s * z.im, s * z.re + c * z.im);
      }
    }
  }

  // Strength: the share of the band energy the transient bins add to the stationary spectrum.
  const float p = mTdEvalExp;
  const bool square = std::fabs(p - 2.0f) < kStrengthFloor;
  // Bit 4 of mTrEvalStrength, or a missing amplitude copy, counts flagged bins with their full
  // amplitude.
  const bool useStat = (mTrEvalStrength & 4) == 0 && cur.mvAmpCopy.size() != 0;
  auto power = [&](float v) { return square ? v * v : std::pow(v, p); };
  const int amps = cur.mAmp.size();
  float strength = 0.0f;
  for (int i = 0; i < mvTDStrengthBands.size(); ++i) {
    const BinRange& band = mvTDStrengthBands[i];
    float num = 0.0f;
    float den = 0.0f;
    for (int k = std::max(band.first, 0); k <= band.last && k < amps; ++k) {
      const float a = cur.mAmp[k];
      den += power(a);
      const bool flagged = k < cur.mvIsTransC.size() && cur.mvIsTransC[k] != 0;
      if (!flagged) continue;
      if (useStat) {
        const float s = k < cur.mvAmpCopy.size() ? cur.mvAmpCopy[k] : 0.0f;
        // A bin below its stationary level adds nothing; the clamp also keeps a negative base out
        // of std::pow.
        num += power(std::max(a - s, 0.0f));
      } else {
        num += power(a);
      }
    }
    den = std::max(den, kStrengthFloor);
    // With p = 2, amplitudes 3 and 4, and only the 4 flagged over a stationary 1, this is 9/25 and
    // the band's strength is 0.6.
    const float ratio = num / den;
    const float v = square ? std::sqrt(ratio) : std::pow(ratio, 1.0f / p);
    // The strongest band decides; with no bands the strength is 0.
    strength = std::max(strength, v);
  }
  cur.mTrStrength = strength;
}

}  // namespace trv_2_99_115
