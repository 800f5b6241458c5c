#pragma once

// The transform of an analysis window, which the f0 estimator's peak fit models the bins of a
// sinusoid with.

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
  // The offset, in FFT bins, from which on the response reads as zero.
  double reach() const { return mReach; }
  // The half-width of the main lobe (its first minimum), in FFT bins.
  double mainLobe() const { return mMainLobe; }

 private:
  int mWindowSize = 0;
  int mFftSize = 0;
  double mWindowBin = 1.0;
  double mStep = 1.0;  // table step in FFT bins
  double mInverseStep = 1.0;
  double mLast = 0.0;  // the table position from which on the response reads as zero
  double mReach = 0.0;
  double mMainLobe = 1.0;
  bool mReal = false;  // the imaginary parts are zero (a window symmetric about its centre)
  std::vector<double> mRe, mIm;  // offsets 0, step, 2 step, ...
};

inline void F0WindowResponse::at(double offset, double& re, double& im) const {
  const double x = std::fabs(offset) * mInverseStep;
  if (!(x < mLast)) {
    re = 0.0;
    im = 0.0;
    return;
  }
  const int i = static_cast<int>(x);
  // Cubic through the table points i - 1 .. i + 2 (point -1 is the conjugate of point 1).
  const double t = x - i;
  const double tm = t - 1.0, tmm = t - 2.0, tp = t + 1.0;
  const double c0 = -t * tm * tmm * (1.0 / 6.0);
  const double c1 = tp * tm * tmm * 0.5;
  const double c2 = -tp * t * tmm * 0.5;
  const double c3 = tp * t * tm * (1.0 / 6.0);
  const std::size_t u = static_cast<std::size_t>(i);
  const double* r = mRe.data() + u;
  re = c0 * (i == 0 ? r[1] : r[-1]) + c1 * r[0] + c2 * r[1] + c3 * r[2];
  if (mReal) {
    im = 0.0;
    return;
  }
  // W(-d) is the conjugate of W(d) for a real window.
  const double* m = mIm.data() + u;
  const double v = c0 * (i == 0 ? -m[1] : m[-1]) + c1 * m[0] + c2 * m[1] + c3 * m[2];
  im = offset < 0.0 ? -v : v;
}

inline void F0WindowResponse::withSlope(double offset, double& re, double& im, double& dre,
                                        double& dim) const {
  const double x = std::fabs(offset) * mInverseStep;
  if (!(x < mLast)) {
    re = im = dre = dim = 0.0;
    return;
  }
  const int i = static_cast<int>(x);
  const double t = x - i;
  const double tm = t - 1.0, tmm = t - 2.0, tp = t + 1.0;
  const double c0 = -t * tm * tmm * (1.0 / 6.0);
  const double c1 = tp * tm * tmm * 0.5;
  const double c2 = -tp * t * tmm * 0.5;
  const double c3 = tp * t * tm * (1.0 / 6.0);
  // The cubic's derivatives in t.
  const double d0 = -(3.0 * t * t - 6.0 * t + 2.0) * (1.0 / 6.0);
  const double d1 = (3.0 * t * t - 4.0 * t - 1.0) * 0.5;
  const double d2 = -(3.0 * t * t - 2.0 * t - 2.0) * 0.5;
  const double d3 = (3.0 * t * t - 1.0) * (1.0 / 6.0);
  const std::size_t u = static_cast<std::size_t>(i);
  const double* r = mRe.data() + u;
  const double rm = i == 0 ? r[1] : r[-1];
  re = c0 * rm + c1 * r[0] + c2 * r[1] + c3 * r[2];
  const double slope = (d0 * rm + d1 * r[0] + d2 * r[1] + d3 * r[2]) * mInverseStep;
  // W(-d) is the conjugate of W(d): its real part is even in the offset, its imaginary part odd.
  dre = offset < 0.0 ? -slope : slope;
  if (mReal) {
    im = dim = 0.0;
    return;
  }
  const double* m = mIm.data() + u;
  const double mm = i == 0 ? -m[1] : m[-1];
  const double v = c0 * mm + c1 * m[0] + c2 * m[1] + c3 * m[2];
  im = offset < 0.0 ? -v : v;
  dim = (d0 * mm + d1 * m[0] + d2 * m[1] + d3 * m[2]) * mInverseStep;
}

}  // namespace trv_2_99_115
