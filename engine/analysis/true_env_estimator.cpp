/*
 * Sizes the reduced transform and fills the cepstral window and the cosine and sine tables. The
 * caller stores the flags, window type, mOrder and both FFT sizes first, since setOrder reads them
 * and sets none of them. The window and rotation table are rebuilt or emptied on each call, while
 * the trigonometric table only grows.
 */
#include "engine/analysis/true_env_estimator.h"

#include <cmath>

namespace trv_2_99_115 {

void TrueEnvEstimator::setOrder(int order) {
  const int M = mCepFftSize;
  const int L = mOrder;
  // 1. Reduced size.
  int F = 2;
  // For M = 512, order 20 asks for 160 points and gives F = 256, while order 100 gives F = M and
  // leaves the rotation table empty.
  if ((mFlags & kFullSizeCepstrum) != 0) {
    F = M;
  } else if (M > 2) {
    while (F < 8 * order && F < M) F *= 2;
  }
  mFastFftSize = F;
  // 2.
  mRotTable.resize(0);
  // 3. Cepstral window: the right half of a symmetric window of 2L + 1 points.
  if (mCepWinType == 3 || mCepWinType == 16) {
    mCepWindow.resize(L + 1);
    if (L == 0) {
      mCepWindow[0] = 1.0f;
    } else {
      const float twoL = static_cast<float>(2 * L);
      if (mCepWinType == 3) {
        const float step = 6.2831855f / twoL;
        for (int k = 0; k <= L; ++k) {
          mCepWindow[k] = 0.54f - 0.46f * std::cos(step * static_cast<float>(L + k));
        }
      } else {
        const float reciprocal = 1.0f / twoL;
        const float s1 = 6.2831855f * reciprocal;
        const float s2 = 12.566371f * reciprocal;
        const float s3 = 18.849556f * reciprocal;
        for (int k = 0; k <= L; ++k) {
          const float n = static_cast<float>(L + k);
          mCepWindow[k] = 0.338946f - 0.481973f * std::cos(s1 * n) + 0.161054f * std::cos(s2 * n) -
                          0.018027f * std::cos(s3 * n);
        }
      }
      // Entry 0 is the window's centre; scaling it to 1 lets the lowest cepstral value pass
      // unchanged. The factor is taken first because the loop overwrites that entry.
      const float scale = 1.0f / mCepWindow[0];
      for (int k = 0; k <= L; ++k) mCepWindow[k] *= scale;
    }
    mBuiltWinType = mCepWinType;
  } else {
    mCepWindow.resize(0);
    mBuiltWinType = 0;
  }
  // 4. Trigonometric table by the recurrence, grown only.
  growTrigTable(mSpecFftSize);
  // 5. Rotation table of the reduced-size path.
  if (F < M) {
    mRotTable.resize(F / 2 + 1);
    const float phi = static_cast<float>(static_cast<double>(6.2831855f) / M);
    for (int k = 0; k <= F / 2; ++k) {
      const float angle = static_cast<float>(k) * phi;
      mRotTable[k] = ComplexFloat(std::cos(angle), std::sin(angle));
    }
  }
  // 6.
  mBuiltFlags = mFlags;
}

void TrueEnvEstimator::growTrigTable(int N) {
  const int h = N / 2;
  // A longer table is kept although its angles are finer, so readers must derive their stride from
  // its size, as trueEnvDct does.
  if (h < 1 || mTrigTable.size() >= h + 1) return;
  mTrigTable.resize(h + 1);
  const float theta = static_cast<float>(static_cast<double>(3.1415927f) / h);
  const float half = std::sin(theta * 0.5f);
  // The half-angle form of cos(theta) - 1 keeps the digits that a float subtraction would lose at
  // small angles.
  const float a = -2.0f * half * half;
  const float b = std::sin(theta);
  // Entry 0 holds the seeds of the recurrence; it is never read as an angle.
  mTrigTable[0] = ComplexFloat(a, b);
  float re = 1.0f;
  float im = 0.0f;
  for (int k = 1; k <= h; ++k) {
    const float nextRe = re * a - im * b + re;
    const float nextIm = im * a + re * b + im;
    re = nextRe;
    im = nextIm;
    mTrigTable[k] = ComplexFloat(re, im);
  }
}

}  // namespace trv_2_99_115
