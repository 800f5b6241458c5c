// What the envelope change of a frame must not change: the energy of the voiced band and the
// prominence of the first partial (band energy restoration), and the loudness of the whole frame
// (loudness restoration), each brought back to the measure the frame had before the change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/env_scaling_base.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/util/util.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kRestoreFloatEps = 1.1920929e-07f;

// nearestEven(x), held inside the bins 0 .. nb - 1 (a value that is not a number gives 0).
int restoreClampBin(double x, int nb) {
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(nb - 1)) return std::max(nb - 1, 0);
  return std::min(std::max(static_cast<int>(std::nearbyint(x)), 0), nb - 1);
}

// The per-bin table `y` (one value per bin) read at the positions T * k of the nb bins into
// `w`: held at both ends, linear between; a position that is not a number reads the last value.
void restoreInterpolateWeights(const std::vector<float>& y, float T, int nb,
                               kelvo::KelvoVectorDC<float>& w) {
  const int m = static_cast<int>(y.size());
  if (m != nb) kelvo::KelvoError("interpolation called with input containers of different sizes\n");
  w.resize(nb);
  if (nb == 0) return;
  const float top = static_cast<float>(m - 1);
  for (int k = 0; k < nb; ++k) {
    const float p = T * static_cast<float>(k);
    if (std::isnan(p) || p > top) {
      w[k] = y[static_cast<std::size_t>(m - 1)];
    } else if (p <= 0.0f) {
      w[k] = y[0];
    } else {
      const int j = static_cast<int>(std::ceil(p)) - 1;  // j < p <= j + 1
      const float a = y[static_cast<std::size_t>(j)];
      const float b = y[static_cast<std::size_t>(std::min(j + 1, m - 1))];
      w[k] = a * (static_cast<float>(j + 1) - p) + b * (p - static_cast<float>(j));
    }
  }
}

}  // namespace

float effectiveTransposition(const FrameHeaderExt& head, double sampleRate) {
  // 1 / the time-weighted mean of the reciprocal factors: +inf without points.
  return static_cast<float>(
      1.0 / meanInverseTransposition(head.transp_factors, head.origTimes, sampleRate));
}

void EnvelopeProcessor::restoreBandEnergies(DataFrameAna& frame, float aRef) {
  if (frame.mVoiced_Energy_Before_Envelope < 0.0f && frame.mUnvoiced_Energy_Before_Envelope < 0.0f)
    return;
  if (mVoiRescaleFac <= 0.0f) return;
  auto& A = frame.mAmp;
  const int nb = A.size();
  if (nb == 0) return;
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  const bool hasSource = frame.mExSourceFilAmp.mvPart.size() > 0;

  // Bands: the voiced band R0 = [0, kv] and the transition band R1 = [kv + 1, ku].
  const float t = static_cast<float>(frame.fhead.transp_ke_factor);
  float fv = scaledBound(mRndVufKe, t, static_cast<float>(ext.mVUFreq),
                         static_cast<float>(ext.mVU_SinLimFreq));
  if (mRndVufKe && hasSource && !mUseGlottalModel && t < 1.0f) fv = static_cast<float>(ext.mVUFreq);
  const int kv = restoreClampBin(static_cast<double>(fv / mBinWidth) + 0.5, nb);
  int ku = kv;
  if (mRndVufKe && hasSource && (t > 1.0f || !mUseGlottalModel)) {
    const double up = std::max(1.0f, 1.0f / t);
    ku = restoreClampBin(up * ext.mVUFreq / mBinWidth + 0.5, nb);
  }

  // First-partial prominence: the first partial stands out of the voiced band as much as before.
  const auto& maxPos = frame.mvMaxPos;
  const auto& bounds = frame.mvMinPosAdj;
  const auto& isSin = frame.mvIsSin;
  auto sinAt = [&](int b) { return b >= 0 && b < isSin.size() && isSin[b] != 0; };
  auto ampAt = [&](int b) { return b >= 0 && b < nb ? A[b] : 0.0f; };
  const float ratio = frame.mFirstPartialAmpRatio;
  const float p = frame.mFirstPartialAmpPos;
  bool anySin = false;
  for (int i = 0; i < maxPos.size(); ++i) anySin = anySin || sinAt(maxPos[i]);
  if (kv >= 1 && anySin && ratio > 1.0f && p != 0.0f && bounds.size() > 0) {
    float ap = ampAt(static_cast<int>(std::trunc(p)));
    if (sinAt(maxPos[0])) ap = std::max(ap, ampAt(maxPos[0]));
    // Scan the region bounds up to the first one at or above the partial; without one, the
    // scan ends on the last bound.
    int jb = 1;
    for (; jb < bounds.size(); ++jb) {
      const int b = bounds[jb];
      if (p <= static_cast<float>(b)) break;
      if (sinAt(b) && jb < maxPos.size()) ap = std::max(ap, ampAt(maxPos[jb]));
    }
    jb = std::min(jb, bounds.size() - 1);
    const int bStar = bounds[jb];
    const int c = std::max(jb - 1, 0);
    if (kv >= bStar && ap > A[0]) {
      const float inf = std::numeric_limits<float>::infinity();
      auto quotient = [&](int i) { return A[i] > 0.0f ? ap / A[i] : inf; };
      float r = inf;
      for (int i = std::max(bStar, 0); i <= kv; ++i) r = std::min(r, quotient(i));
      const int lo = std::max(bounds[0], 0);
      const int hi = std::min(bounds[c], nb - 1);
      for (int i = lo; i <= hi; ++i) r = std::min(r, quotient(i));
      if (r < ratio) {
        float g = ratio / r;
        if (t < 1.0f) g = std::min(g, aRef / ap);
        for (int i = lo; i <= std::min(bStar, nb - 1); ++i) A[i] = A[i] * g;
      }
    }
  }

  // Voiced energy back to its measure.
  float g0 = 1.0f;
  if (kv >= 1) {
    float e0 = 0.0f;
    for (int k = 0; k <= kv; ++k) e0 += A[k] * A[k];
    const float before = frame.mVoiced_Energy_Before_Envelope;
    if (before > kRestoreFloatEps && e0 > kRestoreFloatEps) {
      g0 = std::sqrt(before / e0);
      for (int k = 0; k <= kv; ++k) A[k] = A[k] * g0;
    }
  }

  // The voiced gain fades out over the transition band.
  const int n = ku - kv;
  if (n >= 2) {
    const float rise = 1.0f - g0;
    for (int j = 0; j + 1 < n; ++j) {
      A[kv + 1 + j] =
          A[kv + 1 + j] * (g0 + static_cast<float>(j) * rise / static_cast<float>(n - 1));
    }
  }
}

void EnvelopeProcessor::restoreLoudness(DataFrameAna& frame) {
  const bool bands = frame.mSonie > 0.0f;
  if (!bands && !(frame.mLoudnessWeighted_Energy_Before_Envelope > 0.0f)) return;
  if (mScalingBase == nullptr || mScalingBase->tables == nullptr) return;
  auto& A = frame.mAmp;
  const int nb = A.size();
  const float T = effectiveTransposition(frame.fhead, mSampleRate);
  const EqualLoudnessTables& tables = *mScalingBase->tables;

  if (!bands) {
    restoreInterpolateWeights(tables.binWeights, T, nb, mvWeightWork);
    float s = 0.0f;
    for (int k = 0; k < nb; ++k) s += mvWeightWork[k] * A[k] * A[k];
    if (s > kRestoreFloatEps) {
      const float g = std::sqrt(frame.mLoudnessWeighted_Energy_Before_Envelope / s);
      for (int k = 0; k < nb; ++k) A[k] = A[k] * g;
    }
    return;
  }

  restoreInterpolateWeights(tables.binLevelWeights, T, nb, mvWeightWork);
  mvWeightedAmpWork.resize(nb);
  for (int k = 0; k < nb; ++k) mvWeightedAmpWork[k] = mvWeightWork[k] * A[k];
  const int count = mvCritBands.size();
  if (mvBandEnergy.size() != count) mvBandEnergy.resize(count, 0.0f);
  float loudness = 0.0f;
  for (int b = 0; b < count; ++b) {
    const BinRange& band = mvCritBands[b];
    float e = 0.0f;
    // A band reaching past the spectrum stops at its last bin.
    for (int k = std::max(band.first, 0); k <= band.last && k < nb; ++k) {
      e += mvWeightedAmpWork[k] * mvWeightedAmpWork[k];
    }
    mvBandEnergy[b] = e;
    loudness += std::pow(e, 0.23f);
  }
  if (loudness > kRestoreFloatEps) {
    const float q = frame.mSonie / loudness;
    const float g = q * q;
    for (int k = 0; k < nb; ++k) A[k] = A[k] * g;
  }
}

}  // namespace trv_2_99_115
