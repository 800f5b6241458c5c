// The error of one candidate Rd: how far the convolutive phase residual of the harmonics under
// the candidate's LF spectrum is from a linear phase.
#include <algorithm>
#include <cmath>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/analysis/glottal/min_phase_spectrum.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

ComplexFloat mul(const ComplexFloat& x, const ComplexFloat& y) {
  return ComplexFloat(x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re);
}

ComplexFloat div(const ComplexFloat& s, const ComplexFloat& g) {
  const float c = 1.0f / (g.re * g.re + g.im * g.im);
  return ComplexFloat((s.re * g.re + s.im * g.im) * c, (s.im * g.re - s.re * g.im) * c);
}


float arg(const ComplexFloat& z) {
  if (z.re == 0.0f) {
    if (z.im > 0.0f) return 1.5707964f;
    if (z.im < 0.0f) return -1.5707964f;
    return 0.0f;
  }
  return std::atan2(z.im, z.re);
}

}  // namespace

float EstimRdData::getResidualError(float rd) {
  const int length = mHarmonics.size();
  const int h = mUsedHarmonics;
  const int rows = mModelTable.nrows();
  // The measure reads the residual up to harmonic h, and the ratio needs two harmonics.
  if (length < std::max(h, 2)) {
    throw InternalError("EstimRdData::getResidualError",
                        formatString("the frame holds %d harmonics, fewer than the %d the error "
                                     "measure uses",
                                     length, std::max(h, 2)),
                        -1);
  }

  // Model spectrum of the candidate: interpolated from the table when it covers the harmonics.
  mModelSpectrum.resize(length);
  if (rows > 0 && mModelTable.ncols() >= length && mRdGrid.size() == rows) {
    const float g0 = mRdGrid[0];
    const float gLast = mRdGrid[rows - 1];
    const float f = (rd - g0) * static_cast<float>(rows - 1) / (gLast - g0);
    if (std::isnan(f) || f < 1.0f) {
      for (int k = 0; k < length; ++k) mModelSpectrum[k] = mModelTable(0, k);
    } else if (f >= static_cast<float>(rows - 1)) {
      for (int k = 0; k < length; ++k) mModelSpectrum[k] = mModelTable(rows - 1, k);
    } else {
      const int i = static_cast<int>(f);
      const float w = f - static_cast<float>(i);
      for (int k = 0; k < length; ++k) {
        const ComplexFloat& lo = mModelTable(i, k);
        const ComplexFloat& hi = mModelTable(i + 1, k);
        mModelSpectrum[k] =
            ComplexFloat((1.0f - w) * lo.re + w * hi.re, (1.0f - w) * lo.im + w * hi.im);
      }
    }
  } else {
    float asymR;
    float teR;
    float taR;
    float eparR;
    const float alphaR = getGlottParsRd(rd, asymR, teR, taR, eparR);
    getGlottSpectrum(teR, asymR, taR, 1.0f, alphaR, eparR, mPreRemLips, mModelSpectrum);
  }
  const int n = mModelSpectrum.size();

  // Ratio of the harmonics to the model, closed by a real Nyquist and a real zero frequency.
  mResidual.resize(n + 1);
  for (int k = 0; k < n; ++k) mResidual[k] = div(mHarmonics[k], mModelSpectrum[k]);
  mResidual[n] = ComplexFloat(safeAbs(div(mHarmonics[length - 1], mModelSpectrum[n - 1])), 0.0f);
  mResidual[0] = ComplexFloat(safeAbs(mResidual[1]), 0.0f);

  // The convolutive phase residual: the ratio over its minimum-phase version.
  minPhaseSpectrum(mResidual, mMinPhase, mLogAmp, mCepstrum, mLogMinPhase);
  for (int k = 0; k <= n; ++k) mResidual[k] = div(mResidual[k], mMinPhase[k]);
  if (!(std::fabs(mResidual[0].im) <= 1.1920929e-7f)) {
    throw InternalError("convolutive phase residual does not have a real dc \n", -1);
  }
  const ComplexFloat* r = mResidual.data();

  if (mResidualMethod <= 2) {
    // Mean squared phase of the second differences and of their first and second running sums.
    float e0 = 0.0f;
    float e1 = 0.0f;
    float e2 = 0.0f;
    ComplexFloat run(1.0f, 0.0f);
    ComplexFloat runOfRuns(1.0f, 0.0f);
    for (int k = 1; k < h; ++k) {
      const ComplexFloat d = div(mul(r[k + 1], r[k - 1]), mul(r[k], r[k]));
      runOfRuns = mul(runOfRuns, run);
      run = mul(run, d);
      const float a0 = arg(d);
      const float a1 = arg(run);
      const float a2 = arg(runOfRuns);
      e0 += a0 * a0;
      e1 += a1 * a1;
      e2 += a2 * a2;
    }
    const float tail = arg(mul(runOfRuns, run));
    e2 += tail * tail;
    const float count = static_cast<float>(h - 1);
    mErrorD2I0 = e0 / count;
    mErrorD2I1 = e1 / count;
    mErrorD2I2 = e2 / count;
    mTotalError = (mWD2I1 * mErrorD2I1 + mWD2I0 * mErrorD2I0) + mErrorD2I2 * mWD2I2;
    return mTotalError;
  }

  // Regression: the residual phase, detrended by the first harmonic's and unwrapped, against
  // a line through the origin.
  ComplexFloat ref = r[0];
  if (ref.re == 0.0f) ref = ComplexFloat(1.0f, 0.0f);
  mResidualPhase.resize(std::max(h + 1, 0));
  float* p = mResidualPhase.data();
  for (int k = 0; k <= h; ++k) p[k] = arg(div(r[k], ref));
  const float phi = arg(r[1]);
  for (int k = 0; k <= h; ++k) p[k] = p[k] - static_cast<float>(k) * phi;
  for (int k = 1; k <= h; ++k) {
    const float d = p[k] - p[k - 1];
    if (std::fabs(d) > 3.1415927f) p[k] = p[k] - 6.2831855f * std::round(d * 0.15915494f);
  }
  float sumKP = 0.0f;
  long long sumKK = 0;
  for (int k = 0; k <= h; ++k) {
    sumKP += static_cast<float>(k) * p[k];
    sumKK += static_cast<long long>(k) * k;
  }
  const float slope = sumKP / static_cast<float>(sumKK);
  float sq = 0.0f;
  for (int k = 0; k <= h; ++k) {
    const float dev = p[k] - static_cast<float>(k) * slope;
    sq += dev * dev;
  }
  mTotalError = sq / static_cast<float>(h + 1);
  return mTotalError;
}

}  // namespace trv_2_99_115
