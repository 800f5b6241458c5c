#pragma once

// The transform of an analysis window, which the f0 estimator's peak fit models the bins of a
// sinusoid with.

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
  // The width of one window bin (N / M) in FFT bins.
  double windowBin() const { return mWindowBin; }
  // The offset, in FFT bins, from which on the response reads as zero.
  double reach() const;

 private:
  int mWindowSize = 0;
  int mFftSize = 0;
  double mWindowBin = 1.0;
  double mStep = 1.0;            // table step in FFT bins
  std::vector<double> mRe, mIm;  // offsets 0, step, 2 step, ...
};

}  // namespace trv_2_99_115
