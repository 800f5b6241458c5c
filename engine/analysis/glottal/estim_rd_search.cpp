// The per-frame Rd estimation: harmonic count, harmonic extraction and the grid or Brent search.
#include <algorithm>
#include <cmath>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/analysis/glottal/harmonic_peaks.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {


}  // namespace

// Finds one frame's Rd by minimising getResidualError over candidate values. getRdFromSpectrum
// rejects an unusable f0, settles how many harmonics to sample, has HarmonicPeaks write them to
// mHarmonics and hands the reliable count to optimizeRd. That method may answer with the
// remembered Rd; otherwise it sets mUsedHarmonics, trims mHarmonics and fills a grid of the same
// length before gridSearch or brentSearch runs. mLastRd and mLastTime carry a result over to later
// frames.
float EstimRdData::getRdFromSpectrum(const kelvo::Container::VectorSlice<float>& amp,
                                     const kelvo::Container::VectorSlice<float>& phase,
                                     const kelvo::KelvoVectorDC<std::uint8_t>& flags, double time,
                                     double frameStep, float sampleRate, float f0) {
  if (!(f0 > 0.0f) || !std::isfinite(f0)) {
    throw ParameterError(
        "Error in EstimRdData::getRdFromSpectrum::",
        formatString("f0 (%g) is required to be a positive number ", static_cast<double>(f0)), -1);
  }
  int count;
  if (mModelMaxFreq > 0.0f) {
    const float top = std::min(0.5f * sampleRate, mModelMaxFreq);
    const float k = std::round(top / f0);
    // 2147483520 is the largest float below 2^31; converting a larger quotient, as a tiny f0 would
    // give, to int is undefined.
    const int ki = k < 2147483520.0f ? static_cast<int>(k) : 2147483520;
    count = mModelMaxPart > 0 ? std::min(ki, mModelMaxPart) : ki;
  } else {
    count = mModelMaxPart;
  }
  if (count <= mOptimMaxPart) {
    throw ParameterError("Error in EstimRdData::getRdFromSpectrum::",
                         formatString("number of harmonic partials to be extracted from the "
                                      "signal (%d) is required to be larger than number of "
                                      "partials to be used for rd analysis (%d) ",
                                      count, mOptimMaxPart),
                         -1);
  }
  HarmonicPeaks peaks;
  peaks.requested = count;
  int reliable = 0;
  peaks.extractHarmonics(amp, phase, flags, sampleRate, f0, reliable, mHarmonics);
  return optimizeRd(time, frameStep, reliable);
}

float EstimRdData::optimizeRd(double t, double tq, int nReliable) {
  // A frame with too few reliable harmonics takes the last reliable Rd when it is recent.
  if (nReliable < mOptimMinPart + 2 && !mViterbi && mLastRd > 0.0 &&
      std::fabs(t - mLastTime) < mReplaceTimeDiff) {
    return static_cast<float>(mLastRd);
  }

  // Weight of the frame's observation for the smoothing. A frame without reliable harmonics
  // (or whose harmonics sum to nothing) keeps weight 1, so that its observation stays finite.
  float weight = 1.0f;
  if (mViterbi && mObsWeightOn != 0.0f && nReliable > 0) {
    float sum = 0.0f;
    const int last = std::min(nReliable, mHarmonics.size() - 1);
    for (int k = 1; k <= last; ++k) sum += std::pow(safeAbs(mHarmonics[k]), mObsWeightExp);
    if (sum > 0.0f && std::isfinite(sum)) weight = sum;
  }

  // The reliable count is held between the two limits: with limits 3 and 10, a count of 1 gives 3
  // and a count of 14 gives 10.
  mUsedHarmonics = std::min(std::max(nReliable, mOptimMinPart), mOptimMaxPart);

  // Keep a power-of-two number of samples per period when that drops only unused harmonics.
  const int length = mHarmonics.size();
  // K harmonics including number 0 are the half spectrum of a 2K - 2 point period. With 41
  // harmonics size is 80 and p is 64, so 33 remain, provided fewer than 32 are used; with 33
  // harmonics size equals p and nothing is dropped.
  const int size = 2 * length - 2;
  int n = length;
  if (size > 0) {
    const int p = static_cast<int>(std::pow(2.0, std::floor(std::log2(static_cast<float>(size)))));
    if (size > p && p > std::max(8, 2 * mUsedHarmonics)) {
      n = p / 2 + 1;
      mHarmonics.resize(n);
    }
  }
  fillHarmonicGrid(*this, n);

  double bestError;
  const float best =
      mOptimizationMethod == 1 ? gridSearch(tq, weight, bestError) : brentSearch(bestError);
  mTotalError = static_cast<float>(bestError);
  // A frame with too few reliable harmonics doesn't refresh the memory, so a long run of them
  // outlives mReplaceTimeDiff instead of renewing the same Rd.
  if (nReliable >= mOptimMinPart + 2) {
    mLastRd = best;
    mLastTime = t;
  }
  return best;
}

float EstimRdData::gridSearch(double tq, float weight, double& bestError) {
  RdObservation* record = nullptr;
  if (mViterbi) {
    if (mObsQueue.freeCount() > 0) {
      RdObservation& reused = mObsQueue.lock();
      mObsQueue.push_back(reused);
    } else {
      RdObservation fresh;
      fresh.values.resize(std::max(mRdGridSize, 0));
      mObsQueue.push_back(fresh);
    }
    record = &mObsQueue.back();
    // A reused entry may have another length, so it is fitted to the grid before the loop below
    // writes by index.
    record->values.resize(std::max(mRdGridSize, 0));
    record->weight = weight;
    mTimeQueue.push_back(tq * 1000.0);
  }

  // The negative start value marks that nothing has been taken yet. The first error is then
  // accepted whatever its size, a NaN best gives way to the next candidate, and on a tie the
  // earlier grid point stays. An empty grid returns Rd 0 with error -10.
  bestError = -10.0;
  double bestRd = 0.0;
  for (int i = 0; i < mRdGridSize; ++i) {
    const float e = getResidualError(mRdGrid[i]);
    if (record != nullptr) record->values[i] = e;
    if (bestError < -0.5 || std::isnan(bestError) || e < bestError) {
      bestError = e;
      bestRd = mRdGrid[i];
    }
  }

  if (record != nullptr) {
    // Turns errors into scores where the smallest error scores highest. With weight 1 and
    // mRdErrStd 0.1, scale is 0.314 and c about -10.1, so an error of 0.2 becomes about -2.03. A
    // larger weight flattens the scores; bestError keeps the unscaled value.
    const float scale = record->weight * mRdErrStd * 3.1415927f;
    const float c = -1.0f / (scale * scale);
    for (int i = 0; i < record->values.size(); ++i) record->values[i] *= c;
  }
  return static_cast<float>(bestRd);
}

float EstimRdData::brentSearch(double& bestError) {
  constexpr double kGolden = 0.381966;
  auto f = [this](double u) {
    return static_cast<double>(getResidualError(static_cast<float>(u)));
  };
  double a = mRdMin;
  double b = mRdMax;
  double x = 0.5 * (a + b);
  double fx = f(x);
  double v = a + kGolden * (b - a);
  double fv = f(v);
  double w = v;
  double fw = fv;
  // A zero last step fails the test against tol1, so the first move is a golden-section one; w and
  // v still coincide and could not define a parabola.
  double d = 0.0;
  int iter = 0;
  for (;;) {
    ++iter;
    const double tol1 = 1.4901161193847656e-8 * std::fabs(x);
    const double xm = 0.5 * (a + b);
    bool parabolic = false;
    if (std::fabs(d) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) {
        p = -p;
      } else {
        q = -q;
      }
      // The parabola's minimum is taken if its step is under half the last one and lands inside
      // the bracket; otherwise the golden section guarantees progress.
      if (std::fabs(p) < std::fabs(0.5 * q * d) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < 2.0 * tol1 || b - u < 2.0 * tol1) d = xm <= x ? -tol1 : tol1;
        parabolic = true;
      }
    }
    if (!parabolic) d = x >= xm ? kGolden * (a - x) : kGolden * (b - x);
    // A step shorter than tol1 is lengthened to it, so that u does not fall back onto x.
    const double u = std::fabs(d) >= tol1 ? x + d : (d > 0.0 ? x + tol1 : x - tol1);
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u >= x) {
        b = u;
      } else {
        a = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
    // Tested after an evaluation, so even a limit of 0 or 1 iterations costs three residual
    // evaluations.
    if (b - a <= mRdTol || iter >= mBrentMaxIter) break;
  }
  bestError = fx;
  return static_cast<float>(x);
}

}  // namespace trv_2_99_115
