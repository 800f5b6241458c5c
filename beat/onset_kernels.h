// The element loops of the onset function's spectrogram: windowing, the reassignment of one
// frame's bins, square roots, the smoothing across bins and the low-pass of every bin. Each has a
// plain form and, where the target has SSE2, a two-lane form that performs the same operations
// on every element (no sum is reordered), so both give identical bits.
#ifndef BEAT_ONSET_KERNELS_H
#define BEAT_ONSET_KERNELS_H

#include <cstddef>

namespace oscorbeat {
namespace klvspecgram {

// Where the power of one bin of one frame goes in the reassigned spectrogram: `frameShift` frames
// later (or earlier) and into `bin`; a bin of -1 drops it.
struct BinMove {
  int frameShift;
  int bin;
};

// The frame geometry that every frame's reassignment uses.
struct FrameReassignment {
  int bins = 0;             // fftSize / 2 + 1
  int half = 0;             // fftSize / 2: no power lands in this bin or above
  double halfFrame = 0.0;   // (windowLength - 1) / 2: the largest time correction kept
  double hopInverse = 0.0;  // 1 / hop in single precision
  double binsPerRadian = 0.0;
  double maxBinShift = 0.0;  // the largest frequency correction kept, in bins
};

// The unpacked spectra (pairs re, im) of one frame under the window (X), the time-weighted window
// (T) and the derivative window (D), and what the reassignment makes of them.
struct FrameSpectra {
  double* X;  // becomes the regularised reciprocal 1 / (X + 1e-16)
  const double* T;
  const double* D;
  double* power;
  double* timeCorrection;       // samples
  double* frequencyCorrection;  // bins
  BinMove* moves;
};

namespace kernels {

// out[i] = a[i] * b[i].
void multiply(double* out, const double* a, const double* b, int n);
void multiplyPlain(double* out, const double* a, const double* b, int n);

// Per bin k: power, the reciprocal, the time and frequency corrections and the move: bin
// round(k - frequency correction) and frame shift round(time correction / hop) when both
// corrections are in range and the bin lies below `half`, rounding to nearest.
void reassignBins(const FrameSpectra& s, const FrameReassignment& r);
void reassignBinsPlain(const FrameSpectra& s, const FrameReassignment& r);

// x[i] = sqrt(x[i]).
void squareRoots(double* x, std::size_t n);
void squareRootsPlain(double* x, std::size_t n);

// One frame of magnitudes: bins 1 .. bins - 2 become ((x[c] + x[c - 1]) + x[c + 1]) / 3 from
// the values before (`scratch` holds a copy), the last bin becomes 0; largest[c] takes the
// smoothed value when it is greater (or, with `first`, in any case).
void smoothFrame(double* frame, double* scratch, double* largest, int bins, bool first);
void smoothFramePlain(double* frame, double* scratch, double* largest, int bins, bool first);

// One frame of the per-bin low-pass: v[c] (floored dB) enters the filter of bin c, whose state
// is s1, s2 and the previous output; out[c] = max(0, y - previous y).
void lowPassFrame(const double* v, double* s1, double* s2, double* yPrev, double* out, int bins);
void lowPassFramePlain(const double* v, double* s1, double* s2, double* yPrev, double* out,
                       int bins);

}  // namespace kernels
}  // namespace klvspecgram
}  // namespace oscorbeat

#endif  // BEAT_ONSET_KERNELS_H
