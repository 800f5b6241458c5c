// One pass of the pitched-percussion f0 analysis: onsets from the transients of the analysed
// frames, the sum of the log-amplitude spectra in the window after each onset, and one estimate
// per onset, by the strongest peak in the f0 range or by the fit of the spectral peaks to the
// given partial positions.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/analysis/zuzoror-f0.h"
#include "engine/analysis/zuzoror-f0p.h"
#include "engine/util/spectral_extrema.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kF0pEps = 1.1920928955078125e-07f;

// Nearest integer, halves to even; kept within +-2^30 (an infinite or NaN value from extreme
// options gives the bound or 0, which the ranges below then clip).
int f0pToInt(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int>(std::min(std::max(x, -1073741824.0), 1073741824.0));
}
int f0pRound(double x) {
  return f0pToInt(std::nearbyint(x));
}

// Stamps the output frame with `time`: its segment times and its single original time.
void f0pStamp(DataFrame& out, double time) {
  out.fhead.vSegEndTime = time;
  out.fhead.inSegEndTime = time;
  out.fhead.origTimes.resize(1);
  out.fhead.origTimes[0] = time;
}

void f0pEmit(DataFrame& out, const float (&row)[4]) {
  kelvo::KelvoVectorDC<float>& v = out.fhead.extInfo.mSpecInfo;
  v.resize(4);
  for (int i = 0; i < 4; ++i) v[i] = row[i];
}

// The triangle through (left, 0), (top, height) and (right, 0) at x; 0 outside its base.
float f0pTriangle(double left, double top, double right, float height, double x) {
  if (x <= left || x >= right) return 0.0f;
  if (x <= top) return top > left ? static_cast<float>(height * (x - left) / (top - left)) : height;
  return right > top ? static_cast<float>(height * (right - x) / (right - top)) : height;
}

// A view of the values [first, first + count) of a vector, for the extrema search.
struct F0pRange {
  const float* p;
  int n;
  float operator[](int i) const { return p[i]; }
  int size() const { return n; }
};

}  // namespace

int analyseurf0p::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  static_cast<FrameHeader&>(mFftFrame->fhead) = out.fhead;
  if (mFftFrame->fhead.hasExt) mFftFrame->fhead.extInfo = out.fhead.extInfo;
  const int r = Fft::run_analysis(in, mFftFrame);
  return afterAnalysis(r, out);
}

int analyseurf0p::afterAnalysis(int r, DataFrame& out) {
  if (!out.fhead.hasExt) {
    out.fhead.throwError("analyseurf0p::run_analysis::out", kNoExtendedHeaderInfo);
  }
  const FrameHeaderExt& fh = mFftFrame->fhead;
  if (!fh.hasExt) fh.throwError("analyseurf0p::run_analysis:fftout", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mSpecInfo.resize(0);
  ext.mInfo = kF0DataKind;
  ext.mNormFact = fh.extInfo.mNormFact;

  // The channels of a multichannel analysis decide their transients together: the pipeline
  // stops after the input frame and the host resumes it at this module in the next pass, where
  // the frame is delivered. Nothing is estimated or emitted before that, and the restart must
  // reach the host, or the frames would queue up unread.
  if (r == 4) return 4;

  // Onsets, accumulation and estimate.
  bool estimated = false;
  if (r == 1 || r == 3) {
    const double t = fh.vSegEndTime;
    const double sr = sampleRate();
    const kelvo::Container::VectorSlice<float>& amp = mFftFrame->mAmp;
    const int n = amp.size();
    const bool transient = fh.extInfo.mInfo == 1 && fh.extInfo.mSpecInfo.size() > 0;
    if (transient) {
      estimated = createF0Results(out) == 0;
      mFrameCount = 0;
      mLogAmpSum.resize(n);
      std::fill(mLogAmpSum.data(), mLogAmpSum.data() + n, 0.0f);
      const double D = mAnaDur;
      const double hop = fh.frameStep / sr;
      const double L = 0.25 * fh.extInfo.windowSize / sr;
      mAnaStart =
          mAnaOffset >= 0.0 ? std::min(mAnaOffset, D - 1.1 * hop) : std::min(L, D - 1.1 * hop);
      const double offset =
          fh.extInfo.mSpecInfo.size() > 1 ? static_cast<double>(fh.extInfo.mSpecInfo[1]) : 0.0;
      mOnsetTime = t + offset;
    } else if (mOnsetTime < kNoOnsetPending) {
      if (t > mOnsetTime + mAnaDur) {
        estimated = createF0Results(out) == 0;
      } else if (t >= mOnsetTime + mAnaStart) {
        const int count = std::min(n, mLogAmpSum.size());
        float* S = mLogAmpSum.data();
        for (int k = 0; k < count; ++k) S[k] += std::log(std::max(amp[k], FLT_MIN));
        ++mFrameCount;
      }
    }
  }

  // Output.
  if (r != -1) {
    if (estimated) {
      if (!mHaveSaved) {
        f0pEmit(out, mResult);
        if (mHoldSteps) {
          std::copy(mResult, mResult + 4, mSavedResult);
          mHaveSaved = true;
          mPendingStep = false;
        }
      } else {
        // The previous value at the new onset time; the new value follows one pass later.
        f0pEmit(out, mSavedResult);
        mPendingTime = mEstimateTime;
        mHaveSaved = false;
        mPendingStep = true;
      }
      return r;
    }
    if (!mHoldSteps) return 2;
    if (mPendingStep) {
      f0pStamp(out, mPendingTime);
      f0pEmit(out, mResult);
      std::copy(mResult, mResult + 4, mSavedResult);
      mHaveSaved = true;
      mPendingStep = false;
    }
    return r;
  }
  // End of data: a value still waiting is emitted first, then the last value once more at the
  // last frame time.
  if (mPendingStep) {
    f0pStamp(out, mPendingTime);
    f0pEmit(out, mResult);
    std::copy(mResult, mResult + 4, mSavedResult);
    mHaveSaved = true;
    mPendingStep = false;
    return 1;
  }
  if (!mHaveSaved) return -1;
  f0pStamp(out, fh.vSegEndTime);
  f0pEmit(out, mSavedResult);
  mHaveSaved = false;
  mPendingStep = false;
  return 1;
}

int analyseurf0p::createF0Results(DataFrame& out) {
  if (!(mOnsetTime < kNoOnsetPending)) return -1;
  if (!out.fhead.hasExt) {
    out.fhead.throwError("analyseurf0p::createF0Results", kNoExtendedHeaderInfo);
  }
  const float A = out.fhead.extInfo.mNormFact;
  std::fill(mResult, mResult + 4, 0.0f);
  // Nothing summed: no level to measure, the zero result.
  if (mFrameCount > 0) {
    if (mPartPos.size() == 0) {
      estimateStrongestPeak(A);
    } else {
      estimatePartials(A);
    }
  }
  f0pStamp(out, mOnsetTime);
  mEstimateTime = mOnsetTime;
  mOnsetTime = kNoOnsetPending;
  return 0;
}

void analyseurf0p::estimateStrongestPeak(float A) {
  const double sr = sampleRate();
  const int N = mFftSize;
  const int n = mLogAmpSum.size();
  const float* S = mLogAmpSum.data();
  const double c = mFrameCount;
  const double T = mF0Factor;
  const int hi = std::min(n - 1, std::max(2, f0pRound(mF0Max / sr * N / T)));
  const int lo = std::min(n - 2, std::max(1, f0pRound(mF0Min / sr * N / T)));
  if (lo > hi) kelvo::KelvoError("min/max_elem called for empty vector \n");
  int k = lo;
  for (int i = lo + 1; i <= hi; ++i) {
    if (S[i] > S[k]) k = i;
  }
  std::fill(mResult, mResult + 4, 0.0f);
  if (k == 0 || k >= N / 2) return;
  double f0;
  double amplitude;
  if (S[k] == S[k + 1] && (k + 2 == n || S[k] == S[k + 2])) {
    f0 = (k + 1) * sr / N * T;
    amplitude = A * std::exp(S[k + 1] / c);
  } else {
    const double a = (S[k - 1] + S[k + 1] - 2.0 * S[k]) / 2.0;
    const double b = (S[k + 1] - S[k - 1]) / 2.0;
    double d = 0.0;
    double e = 0.0;
    if (std::fabs(a) > kF0pEps) {
      d = b / (-2.0 * a);
      e = (a * d + b) * d;
    }
    f0 = (k + d) * sr / N * T;
    amplitude = A * std::exp((S[k] + e) / c);
  }
  mResult[0] = static_cast<float>(f0);
  mResult[2] = static_cast<float>(amplitude);
}

void analyseurf0p::estimatePartials(float A) {
  const double sr = sampleRate();
  const int N = mFftSize;
  const int n = mLogAmpSum.size();
  const float* S = mLogAmpSum.data();
  const double c = mFrameCount;
  const double h = mRelBand / 2.0;
  const int parts = mPartPos.size();
  std::fill(mResult, mResult + 4, 0.0f);

  // 1. Bin limits.
  const int loF0 = f0pToInt(std::ceil(mF0Min / sr * (1.0 - kF0pEps) * N));
  const int hiF0 = f0pToInt(std::floor(mF0Max / sr * (1.0 + kF0pEps) * N));
  const int hiF = f0pToInt(std::floor(mFMax / sr * (1.0 + kF0pEps) * N));
  const int lo = std::max(1, f0pRound(N * static_cast<double>(mF0Min) / sr));
  const float pLast = mPartPos[parts - 1];
  const int hiBin = std::min(
      n - 1,
      f0pRound(std::min(static_cast<double>(pLast) * mF0Max, static_cast<double>(mFMax)) / sr * N));
  // 2. The strongest level.
  if (n == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  const float Smax = *std::max_element(S, S + n);
  // A peak range of fewer than three bins has no interior peak: the zero result.
  if (hiBin - lo + 1 < 3 || loF0 < 1) return;
  // 3. Level weights: 1 at the strongest level, halved for every 10 dB of average level below.
  mLevelWeight.resize(hiBin + 1);
  float* W = mLevelWeight.data();
  const double toWeight = 2.0 * std::log10(2.0) / c;
  for (int k = 0; k <= hiBin; ++k) W[k] = static_cast<float>(std::exp((S[k] - Smax) * toWeight));
  // 4. Peaks.
  updateMinMax(F0pRange{W + lo, hiBin - lo + 1}, mValleys, mPeaks);
  for (int i = 0; i < mPeaks.size(); ++i) mPeaks[i] += lo;
  // 5. Level threshold.
  const float tau = static_cast<float>(Smax - c * mDynRange * std::log(10.0) / 20.0);
  // 6. Candidate grid, about 1.5 % apart at the lowest f0.
  const float step = static_cast<float>(loF0 * 0.015);
  const int q = f0pRound(std::max(1.0 / step + 0.5, 1.0));
  const int gMin = q * loF0;
  const int gMax = q * hiF0;
  if (gMin > gMax) kelvo::KelvoError("min/max_elem called for empty vector \n");
  mCandScore.resize(gMax + 1);
  std::fill(mCandScore.data(), mCandScore.data() + gMax + 1, 0.0f);
  mPartScore.resize(gMax + 1);
  auto interior = [hiBin](int k) { return k >= 1 && k + 1 <= hiBin; };
  // 7. Evidence of each partial for every candidate.
  for (int j = 0; j < parts; ++j) {
    const double p = mPartPos[j];
    float* P = mPartScore.data();
    std::fill(P, P + gMax + 1, 0.0f);
    for (int i = 0; i < mPeaks.size(); ++i) {
      const int k = mPeaks[i];
      double d = 0.0;
      if (interior(k)) {
        const double a = (W[k - 1] + W[k + 1] - 2.0 * W[k]) / 2.0;
        if (std::fabs(a) > kF0pEps) d = ((W[k + 1] - W[k - 1]) / 2.0) / (-2.0 * a);
      }
      const double g = (k + d) * q / p;
      const int lf = std::max(gMin, f0pRound(g * (1.0 - h)));
      const int lc = std::min(gMax, f0pRound(g * (1.0 + h)));
      if (lc < lf || S[k] <= tau) continue;
      mInterpOut.resize(lc - lf + 1);
      for (int x = lf; x <= lc; ++x) {
        mInterpOut[x - lf] = f0pTriangle(g * (1.0 - h), g, g * (1.0 + h), W[k], x);
        P[x] = std::max(P[x], mInterpOut[x - lf]);
      }
    }
    // Candidates for which this partial lies above the highest frequency keep a share of its
    // best evidence below them.
    const int gF = f0pRound(std::ceil(static_cast<float>(hiF) / static_cast<float>(p)));
    if (hiF0 >= gF && gF >= 0) {
      const int top = std::min(q * gF, gMax);
      const float m = *std::max_element(P, P + top + 1);
      for (int x = top; x <= gMax; ++x) P[x] = std::max(P[x], mMissComp * m);
    }
    for (int x = gMin; x <= gMax; ++x) mCandScore[x] += mPartWeight[j] * P[x];
  }
  // 8, 9. The best candidate.
  const float* C = mCandScore.data();
  const int best = static_cast<int>(std::max_element(C + gMin, C + gMax + 1) - C);
  if (best == 0 || best >= q * (N / 2)) return;
  // 10. Refinement partial by partial.
  double F = 0.0;
  double Q = 0.0;
  double Psum = 0.0;
  const float gq = static_cast<float>(best) / static_cast<float>(q);
  for (int j = 0; j < parts; ++j) {
    const float p = mPartPos[j];
    const float hf = static_cast<float>(h);
    const int hiB = std::min(hiF, f0pRound((p + hf) * gq));
    const int loB = std::max(loF0, f0pRound((p - hf) * gq));
    if (hiB < loB) continue;
    mPartPeaks.resize(0);
    for (int i = 0; i < mPeaks.size(); ++i) {
      if (mPeaks[i] >= loB && mPeaks[i] <= hiB) mPartPeaks.push_back(mPeaks[i]);
    }
    if (mPartPeaks.size() == 0) continue;
    mInterpOut.resize(mPartPeaks.size());
    int k = mPartPeaks[0];
    double bestValue = 0.0;
    for (int i = 0; i < mPartPeaks.size(); ++i) {
      const int b = mPartPeaks[i];
      mInterpOut[i] = f0pTriangle((p - hf) * gq, p * gq, (p + hf) * gq, 1.0f, b);
      const double v = static_cast<double>(S[b]) * mInterpOut[i];
      if (i == 0 || v > bestValue) {
        bestValue = v;
        k = b;
      }
    }
    if (k + 1 < n && S[k] == S[k + 1] && (k + 2 == n || S[k] == S[k + 2])) {
      F += (k + 1) * static_cast<double>(W[k]) * sr / (p * N);
      Q += W[k];
      Psum += A * std::exp(S[k] / c);
    } else {
      double d = 0.0;
      double e = 0.0;
      if (interior(k)) {
        const double a = (W[k - 1] + W[k + 1] - 2.0 * W[k]) / 2.0;
        const double b = (W[k + 1] - W[k - 1]) / 2.0;
        if (std::fabs(a) > kF0pEps) {
          d = b / (-2.0 * a);
          e = (a * d + b) * d;
        }
      }
      F += (k + d) * (W[k] + e) * sr / (p * N);
      Q += W[k] + e;
      const float top = k >= 1 && k + 1 < n ? std::max({S[k - 1], S[k], S[k + 1]}) : S[k];
      Psum += A * std::exp(top / c);
    }
  }
  if (Q > kF0pEps) {
    mResult[0] = static_cast<float>(F / Q);
    mResult[2] = static_cast<float>(Psum / parts);
  }
}

}  // namespace trv_2_99_115
