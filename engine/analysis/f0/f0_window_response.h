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
  // Whether the response is real (a window symmetric about its centre): its imaginary parts
  // read as zero, and the two below give the real parts alone, as at and withSlope do.
  bool real() const { return mReal; }
  double realAt(double offset) const;
  void realWithSlope(double offset, double& re, double& dre) const;
  // The width of one window bin (N / M) in FFT bins.
  double windowBin() const { return mWindowBin; }
  // The bins on either side of a peak's top bin that its fit reads: about one window bin.
  int fitHalfWidth() const { return std::max(1, static_cast<int>(std::lrint(mWindowBin))); }
  // The offset, in FFT bins, from which on the response reads as zero.
  double reach() const { return mReach; }
  // The half-width of the main lobe (its first minimum), in FFT bins.
  double mainLobe() const { return mMainLobe; }
  // The window's own circular autocorrelation at `lag` samples relative to its value at 0, from
  // its power at the FFT's bins within the reach.
  double autocorrelation(double lag) const;
  // The same for the window's samples [first, last) alone, the rest taken as zero (a frame whose
  // window reaches before the sound or past its end), linear between whole lags.
  double partAutocorrelation(double lag, int first, int last) const;
  // The transform of the window's samples [first, last) alone, the rest taken as zero, at the
  // FFT bins 0 .. count - 1 (real and imaginary parts), its phase referred to the whole window's
  // centre.
  void partTransform(int first, int last, int count, double* re, double* im) const;
  // The fit looks for a peak's frequency within this many FFT bins of its picked position.
  static constexpr double kShiftBins = 0.5;
  // The share of the fitted bins of a sinusoid that the best sinusoid kShiftBins away leaves
  // unexplained, at worst.
  double shiftedShare() const { return mShiftedShare; }

 private:
  // The cubic of one table interval in the fraction t between its points:
  // a0 + t (a1 + t (a2 + t a3)).
  struct Cubic {
    double a0, a1, a2, a3;
  };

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
  std::vector<double> mPower;    // |W(d)|^2 at the offsets d = 0, 1, 2 ... within the reach
  std::vector<float> mSamples;   // the window
  // partAutocorrelation's values at whole lags for the part [mPartFirst, mPartLast) (NaN: not
  // computed yet): a frame's checks read the same few lags many times.
  mutable std::vector<double> mPartValues;
  mutable int mPartFirst = -1, mPartLast = -1;
  // Per interval i (points i .. i + 1), the cubic through points i - 1 .. i + 2 (point -1 is
  // the conjugate of point 1), of the real and of the imaginary parts.
  std::vector<Cubic> mReCubic, mImCubic;

  // The cubics of the table's intervals.
  void setCubics();
  // The interval i of `offset` and the fraction t in it; false beyond the table.
  bool locate(double offset, int& i, double& t) const;
  // A cubic's value at t, and its slope there in FFT bins.
  static double cubicAt(const Cubic& c, double t);
  double cubicSlope(const Cubic& c, double t) const;
};

inline bool F0WindowResponse::locate(double offset, int& i, double& t) const {
  const double x = std::fabs(offset) * mInverseStep;
  if (!(x < mLast)) return false;
  i = static_cast<int>(x);
  t = x - i;
  return true;
}

inline double F0WindowResponse::cubicAt(const Cubic& c, double t) {
  return c.a0 + t * (c.a1 + t * (c.a2 + t * c.a3));
}

inline double F0WindowResponse::cubicSlope(const Cubic& c, double t) const {
  return (c.a1 + t * (2.0 * c.a2 + 3.0 * t * c.a3)) * mInverseStep;
}

inline double F0WindowResponse::realAt(double offset) const {
  int i;
  double t;
  return locate(offset, i, t) ? cubicAt(mReCubic[static_cast<std::size_t>(i)], t) : 0.0;
}

inline void F0WindowResponse::realWithSlope(double offset, double& re, double& dre) const {
  int i;
  double t;
  if (!locate(offset, i, t)) {
    re = dre = 0.0;
    return;
  }
  // The real part is even in the offset.
  const Cubic& r = mReCubic[static_cast<std::size_t>(i)];
  re = cubicAt(r, t);
  const double slope = cubicSlope(r, t);
  dre = offset < 0.0 ? -slope : slope;
}

inline void F0WindowResponse::at(double offset, double& re, double& im) const {
  re = realAt(offset);
  im = 0.0;
  int i;
  double t;
  if (mReal || !locate(offset, i, t)) return;
  // W(-d) is the conjugate of W(d): its imaginary part is odd in the offset.
  const double v = cubicAt(mImCubic[static_cast<std::size_t>(i)], t);
  im = offset < 0.0 ? -v : v;
}

inline void F0WindowResponse::withSlope(double offset, double& re, double& im, double& dre,
                                        double& dim) const {
  realWithSlope(offset, re, dre);
  im = dim = 0.0;
  int i;
  double t;
  if (mReal || !locate(offset, i, t)) return;
  // The imaginary part is odd in the offset.
  const Cubic& q = mImCubic[static_cast<std::size_t>(i)];
  const double v = cubicAt(q, t);
  im = offset < 0.0 ? -v : v;
  dim = cubicSlope(q, t);
}

}  // namespace trv_2_99_115
