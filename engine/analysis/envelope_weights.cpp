// The energy and loudness of a frame before its envelope is transformed, and the mean reciprocal
// transposition of a frame.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

// One flag serves the whole program, so every frame and every processor shares it.
std::atomic<bool> extremeTranspositionWarned{false};

}  // namespace

// Averages 1/factor over time. Each segment contributes the reciprocal of its mean end factor,
// weighted by its length in samples: factors 1, 1, 3 at 0, 1 and 2 s give (1 + 0.5) / 2 = 0.75. No
// points give 0.
double meanInverseTransposition(const kelvo::KelvoVectorDC<double>& factors,
                                const kelvo::KelvoVectorDC<double>& times, double sampleRate) {
  const int n = std::min(times.size(), factors.size());
  if (n == 0) return 0.0;
  if (n == 1) return 1.0 / factors[0];
  double g = 0.0;
  double lo = factors[0];
  double hi = factors[0];
  for (int i = 0; i + 1 < n; ++i) {
    const double dt = times[i + 1] * sampleRate - times[i] * sampleRate;
    const double q = 2.0 / (factors[i] + factors[i + 1]);
    // An infinite, negative or NaN factor sum fails this test.
    if (q >= 2.2250738585072014e-308) {
      g += q * dt;
    } else {
      warnExtremeTransposition(extremeTranspositionWarned);
      g += dt * factors[i + 1];
    }
    lo = std::min(lo, factors[i + 1]);
    hi = std::max(hi, factors[i + 1]);
  }
  // A constant factor is inverted directly, which avoids rounding from the sum and works even when
  // the times coincide.
  if (lo == hi) return 1.0 / lo;
  const double D = times[n - 1] * sampleRate - times[0] * sampleRate;
  return std::fabs(D) <= 2.220446049250313e-16 ? 1.0 : g / D;
}

// Takes two measures from mAmp, each under its own conditions; when one is skipped, its fields in
// the frame stay untouched.
void EnvelopeProcessor::prepEnvWeights(DataFrameAna& ana) {
  // A. Voiced energy.
  const float tf = static_cast<float>(ana.fhead.transp_ke_factor);
  const bool hasSource = ana.mExSourceFilAmp.mvPart.size() > 0;
  if (mShapeInvariant && (mRndVufKe || hasSource || mReplaceHarmonics) &&
      std::fabs(tf - 1.0f) > 1.1920929e-07f) {
    if (!ana.fhead.hasExt) {
      ana.fhead.throwError("trv::EnvelopeProcessor::prepEnvWeights",
                           "internal error: an analysis frame lacks its extended header\n");
    }
    const double vuf = ana.fhead.extInfo.mVUFreq;
    float f = static_cast<float>(vuf);
    // A factor below 1 raises the limit: 4000 at factor 0.5 becomes 8000.
    if (mRndVufKe && hasSource && !mReplaceHarmonics && tf < 1.0f) {
      f = static_cast<float>(vuf / tf);
    }
    const int n = ana.mAmp.size();
    // Ties go to even, so 10.2 gives 11, 10 gives 10 and 11 gives 12.
    int k = static_cast<int>(std::nearbyint(static_cast<double>(f / mBinWidth) + 0.5));
    k = std::max(k, 0);
    // Applied last, so an empty mAmp gives k = -1 and the sum stays 0.
    k = std::min(k, n - 1);
    ana.mFirstPartialAmpRatio = -1.0f;
    ana.mFirstPartialAmpPos = 0.0f;
    float e = 0.0f;
    for (int i = 0; i <= k; ++i) e += ana.mAmp[i] * ana.mAmp[i];
    ana.mVoiced_Energy_Before_Envelope = e;
  }
  // B. Loudness, in critical-band mode.
  if (!mCritBandMode || mScalingBase == nullptr || mScalingBase->tables == nullptr) return;
  const double r =
      meanInverseTransposition(ana.fhead.transp_factors, ana.fhead.origTimes, mSampleRate);
  // Written as a negated comparison so that a NaN mean also counts as not above 1.
  if (!(r - 1.0 > 1.1920928955078125e-7) && !mGlottTransSet && !mWarpParams.present()) return;
  const std::vector<float>& weights = mScalingBase->tables->binLevelWeights;
  // The weights cover the frame's bins only when the handle's base was built for this size.
  const int m = std::min(static_cast<int>(weights.size()), ana.mAmp.size());
  mWorkHalf.resize(m);
  for (int i = 0; i < m; ++i) mWorkHalf[i] = ana.mAmp[i] * weights[static_cast<std::size_t>(i)];
  const int bands = mvCritBands.size();
  if (mvBandEnergy.size() != bands) mvBandEnergy.resize(bands, 0.0f);
  float sonie = 0.0f;
  for (int b = 0; b < bands; ++b) {
    const BinRange& range = mvCritBands[b];
    float e = 0.0f;
    // Clipped to the weighted bins; a band wholly outside them adds nothing.
    for (int i = std::max(range.first, 0); i <= range.last && i < m; ++i) {
      e += mWorkHalf[i] * mWorkHalf[i];
    }
    mvBandEnergy[b] = e;
    // The exponent compresses each band: 16 times the energy gives about 1.9 times the term.
    sonie += std::pow(e, 0.23f);
  }
  ana.mSonie = sonie;
  float total = 0.0f;
  // Summed over bins, not bands, so gaps or overlaps between bands don't affect it.
  for (int i = 0; i < m; ++i) total += mWorkHalf[i] * mWorkHalf[i];
  ana.mLoudnessWeighted_Energy_Before_Envelope = total;
}

}  // namespace trv_2_99_115
