#pragma once

// The transform of an analysis window, which the f0 estimator's peak fit models the bins of a
// sinusoid with.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv_2_99_115 {

// A sinusoid fitted to a spectral peak: its frequency nu in FFT bins and its complex amplitude
// c = a + i b, which enter bin k as c W(k - nu) + conj(c) W(k + nu).
struct F0Sinusoid {
  double nu;
  double a, b;
};

// The transform of an analysis window with its phase referred to the window's centre,
// W(d) = sum over n of w[n] exp(-2 pi i d (n - (M - 1) / 2) / N) for an offset of d FFT bins,
// tabulated and interpolated. Offsets beyond the table read as zero.
class F0WindowResponse {
 public:
  // Tabulates the response of the M window samples in an FFT of N points.
  void set(const float* window, int M, int N);
  bool empty() const { return mRe.empty(); }
  int windowSize() const { return mWindowSize; }
  int fftSize() const { return mFftSize; }
  // The response at `offset` FFT bins (real and imaginary parts).
  void at(double offset, double& re, double& im) const;
  // The response and its derivative with respect to the offset.
  void withSlope(double offset, double& re, double& im, double& dre, double& dim) const;
  // The width of one window bin (N / M) in FFT bins.
  double windowBin() const { return mWindowBin; }
  // The bins on either side of a peak's top bin that its fit reads: about one window bin.
  int fitHalfWidth() const { return std::max(1, static_cast<int>(std::lrint(mWindowBin))); }
  // The offset, in FFT bins, from which on the response reads as zero.
  double reach() const { return mReach; }
  // The half-width of the main lobe (its first minimum), in FFT bins.
  double mainLobe() const { return mMainLobe; }
  // The fit looks for a peak's frequency within this many FFT bins of its picked position.
  static constexpr double kShiftBins = 0.5;
  // The share of the fitted bins of a sinusoid that the best sinusoid kShiftBins away leaves
  // unexplained, at worst.
  double shiftedShare() const { return mShiftedShare; }

 private:
  int mWindowSize = 0;
  int mFftSize = 0;
  double mWindowBin = 1.0;
  double mStep = 1.0;  // table step in FFT bins
  double mInverseStep = 1.0;
  double mLast = 0.0;  // the table position from which on the response reads as zero
  double mReach = 0.0;
  double mMainLobe = 1.0;
  double mShiftedShare = 1.0;
  bool mReal = false;  // the imaginary parts are zero (a window symmetric about its centre)
  std::vector<double> mRe, mIm;  // offsets 0, step, 2 step, ...

  // The table point i below `offset` and the cubic's weights there (c[4]: the fraction between
  // points i and i + 1); false beyond the table.
  bool locate(double offset, int& i, double* c) const;
  // The cubic with weights c through points i - 1 .. i + 2 of a table whose point -1 is point 1
  // times `mirror`.
  double cubic(const std::vector<double>& table, int i, double mirror, const double* c) const;
};

inline bool F0WindowResponse::locate(double offset, int& i, double* c) const {
  const double x = std::fabs(offset) * mInverseStep;
  if (!(x < mLast)) return false;
  i = static_cast<int>(x);
  // Cubic through the table points i - 1 .. i + 2 (point -1 is the conjugate of point 1).
  const double t = x - i;
  const double tm = t - 1.0, tmm = t - 2.0, tp = t + 1.0;
  c[0] = -t * tm * tmm * (1.0 / 6.0);
  c[1] = tp * tm * tmm * 0.5;
  c[2] = -tp * t * tmm * 0.5;
  c[3] = tp * t * tm * (1.0 / 6.0);
  c[4] = t;
  return true;
}

inline double F0WindowResponse::cubic(const std::vector<double>& table, int i, double mirror,
                                      const double* c) const {
  const double* r = table.data() + static_cast<std::size_t>(i);
  return c[0] * (i == 0 ? mirror * r[1] : r[-1]) + c[1] * r[0] + c[2] * r[1] + c[3] * r[2];
}

inline void F0WindowResponse::at(double offset, double& re, double& im) const {
  int i;
  double c[5];
  if (!locate(offset, i, c)) {
    re = im = 0.0;
    return;
  }
  re = cubic(mRe, i, 1.0, c);
  // W(-d) is the conjugate of W(d): its imaginary part is odd in the offset.
  const double v = mReal ? 0.0 : cubic(mIm, i, -1.0, c);
  im = offset < 0.0 ? -v : v;
}

inline void F0WindowResponse::withSlope(double offset, double& re, double& im, double& dre,
                                        double& dim) const {
  int i;
  double c[5];
  if (!locate(offset, i, c)) {
    re = im = dre = dim = 0.0;
    return;
  }
  // The cubic's derivatives in the offset.
  const double t = c[4];
  const double d[4] = {-(3.0 * t * t - 6.0 * t + 2.0) * (1.0 / 6.0) * mInverseStep,
                       (3.0 * t * t - 4.0 * t - 1.0) * 0.5 * mInverseStep,
                       -(3.0 * t * t - 2.0 * t - 2.0) * 0.5 * mInverseStep,
                       (3.0 * t * t - 1.0) * (1.0 / 6.0) * mInverseStep};
  re = cubic(mRe, i, 1.0, c);
  // The real part is even in the offset, the imaginary part odd.
  const double slope = cubic(mRe, i, 1.0, d);
  dre = offset < 0.0 ? -slope : slope;
  if (mReal) {
    im = dim = 0.0;
    return;
  }
  const double v = cubic(mIm, i, -1.0, c);
  im = offset < 0.0 ? -v : v;
  dim = cubic(mIm, i, -1.0, d);
}

}  // namespace trv_2_99_115
