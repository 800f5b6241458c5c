// The element loops of the onset function's spectrogram: windowing, the reassignment of one
// frame's bins, square roots, the smoothing across bins, the floor test and the low-pass of every
// bin. Each has a plain form, a two-lane SSE2 form (where the target has SSE2) and a four-lane
// AVX2 form that perform the same operations on every element (no sum is reordered), so all give
// identical bits. The analysis runs the AVX2 forms where the FFT kernels take their AVX2 path
// (chosen when the library is loaded, see fft/kernel_paths.h), else the SSE2 forms.
#ifndef BEAT_ONSET_KERNELS_H
#define BEAT_ONSET_KERNELS_H

#include <cstddef>

namespace oscorbeat {
namespace klvspecgram {

// The frame geometry that every frame's reassignment uses.
struct FrameReassignment {
  int bins = 0;             // fftSize / 2 + 1, also the spectrogram's rows
  int half = 0;             // fftSize / 2: no power lands in this bin or above
  double halfFrame = 0.0;   // (windowLength - 1) / 2: the largest time correction kept
  double hopInverse = 0.0;  // 1 / hop in single precision
  double binsPerRadian = 0.0;
  double maxBinShift = 0.0;  // the largest frequency correction kept, in bins
};

// The largest number of frames by which a kept bin's power moves (either way).
int largestFrameShift(const FrameReassignment& r);

// The unpacked spectra (pairs re, im) of one frame under the window (X), the time-weighted window
// (T) and the derivative window (D), and what the reassignment makes of them: per bin its power
// and where the power goes in the spectrogram, as an offset from the frame's own cell of bin 0
// (frame shift x bins + bin). A dropped bin gets power 0 and offset 0, so that adding it changes
// nothing.
struct FrameSpectra {
  const double* X;
  const double* T;
  const double* D;
  double* power;
  int* offsets;
};

namespace kernels {

// out[i] = a[i] * b[i].
void multiply(double* out, const double* a, const double* b, int n);
void multiplyPlain(double* out, const double* a, const double* b, int n);

// Per bin k: the power and its move. With the regularised spectrum a = X + 1e-16 (on the real
// part) and q = 1 / |a|^2, the time correction is Re(T conj(a)) q samples and the frequency
// correction Im(D conj(a)) q binsPerRadian bins; the power moves to bin round(k - frequency
// correction) and round(time correction / hop) frames later when both corrections are in range
// and the bin lies below `half`, rounding to nearest.
void reassignBins(const FrameSpectra& s, const FrameReassignment& r);
void reassignBinsPlain(const FrameSpectra& s, const FrameReassignment& r);

// out[i] = sqrt(in[i]); out may be in.
void squareRoots(double* out, const double* in, std::size_t n);
void squareRootsPlain(double* out, const double* in, std::size_t n);

// One frame of magnitudes x (in `source`, apart from the frame): bins 1 .. bins - 2 of the frame
// become ((x[c] + x[c - 1]) + x[c + 1]) / 3, the last bin becomes 0 and bin 0 is left as it is;
// largest[c] takes the smoothed value when it is greater (or, with `first`, in any case).
void smoothFrame(double* frame, const double* source, double* largest, int bins, bool first);
void smoothFramePlain(double* frame, const double* source, double* largest, int bins, bool first);

// One frame of the per-bin low-pass: v[c] (floored dB) enters the filter of bin c, whose state
// is s1, s2 and the previous output; out[c] = max(0, y - previous y).
void lowPassFrame(const double* v, double* s1, double* s2, double* yPrev, double* out, int bins);
void lowPassFramePlain(const double* v, double* s1, double* s2, double* yPrev, double* out,
                       int bins);

// One frame of magnitudes x against the floor: v[c] = floorDb for every bin, and the bins with
// !(floorLin > x[c]) (at or above the floor, or NaN) are listed in ascending order in `above`
// (room for `bins` entries); returns their number.
int floorBins(const double* x, double floorLin, double floorDb, double* v, int* above, int bins);
int floorBinsPlain(const double* x, double floorLin, double floorDb, double* v, int* above,
                   int bins);

// The six kernels of one instruction set.
struct KernelTable {
  void (*multiply)(double* out, const double* a, const double* b, int n);
  void (*reassignBins)(const FrameSpectra& s, const FrameReassignment& r);
  void (*squareRoots)(double* out, const double* in, std::size_t n);
  void (*smoothFrame)(double* frame, const double* source, double* largest, int bins, bool first);
  void (*lowPassFrame)(const double* v, double* s1, double* s2, double* yPrev, double* out,
                       int bins);
  int (*floorBins)(const double* x, double floorLin, double floorDb, double* v, int* above,
                   int bins);
};

// The forms compiled for the target (SSE2, or the plain ones), the AVX2 forms (to be called only
// where the processor runs AVX2 code) and the forms the analysis runs.
const KernelTable& builtForms();
const KernelTable& avx2Forms();
const KernelTable& chosenForms();

}  // namespace kernels
}  // namespace klvspecgram
}  // namespace oscorbeat

#endif  // BEAT_ONSET_KERNELS_H
