#pragma once

// Conversions of one packed real spectrum (N floats: the real parts of bin 0 and bin N/2, then
// the real and imaginary parts of bins 1 to N/2 - 1) into the encodings the analysis frames
// carry: amplitude/phase pairs, amplitudes, amplitudes as complex values with zero imaginary
// part, and amplitude, phase and instantaneous frequency per bin.
//
// Each kernel with an _sse twin exists in a scalar form and a form that works on four bins at a
// time with 128-bit SIMD instructions; callers pick the vector form when the engine's SSE flag is
// set (useSseKernels). The two forms agree up to rounding, except for the phases: the vector form
// computes them with a polynomial atan2, and its principal values round ties away from zero.
// A vector form that cannot run (no SSE2 in the build, N below 8 or not a multiple of 8) runs the
// scalar form instead; the vector forms load and store unaligned, so no buffer needs more than
// the alignment of a float, and they never touch a float outside the documented ranges.
//
// Output pairs of bin k are written at floats 2k and 2k + 1, which lets every kernel except the
// frequency-from-derivative one convert a spectrum buffer of N + 2 floats in place.

namespace trv_2_99_115 {

class P_handle;

// Whether the engine's SSE flag selects the vector forms (the second value of the verbose line
// "sse support  : %d simple %d").
bool useSseKernels(const P_handle& handle);

// N/2 + 1 (amplitude, phase) pairs. DC and Nyquist: value > 0 gives (value, 0), otherwise
// (-value, pi). A bin of zero amplitude gets phase 0. Phases by the double-precision atan2.
void cart2ampphase(int N, const float* spectrum, float* ampPhase);
// The same with the polynomial phase; DC is handled as a bin with imaginary part +0.
void cart2ampphase_sse(int N, const float* spectrum, float* ampPhase);

// `count` amplitudes: |DC|, then the amplitudes of bins 1 to count - 1 (count <= N/2).
void cart2amp(int count, const float* spectrum, float* amplitudes);
void cart2amp_sse(int count, const float* spectrum, float* amplitudes);

// N/2 + 1 pairs (amplitude, 0); `out` may be the spectrum buffer itself (N + 2 floats).
void cart2ampcplx(int N, const float* spectrum, float* out);
void cart2ampcplx_sse(int N, const float* spectrum, float* out);

// Amplitude, phase (referred to the window centre (W - 1)/2) and frequency in Hz of bins 0 to
// N/2 by the phase advance against `prevPhase` (N/2 + 1 floats, updated) over `inputStep`
// samples. Returns true when a bin of zero amplitude was met. An input step of 0 or NaN ends the
// run with "zuzoror-fft:inputstep0" before anything is written.
bool cart2ampphasefreq(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                       float* ampPhase, float* frequencies, float* prevPhase);
bool cart2ampphasefreq_sse(int W, int N, double sampleRate, const float* spectrum, double inputStep,
                           float* ampPhase, float* frequencies, float* prevPhase);
// The vector form on `lanes` bins at a time: 8 (AVX2; only where eightLaneKernels() holds) where
// N/2 is a multiple of 8, else 4. cart2ampphasefreq_sse takes 8 where eightLaneKernels() holds.
// Both widths give the same bits.
bool cart2ampphasefreq_lanes(int lanes, int W, int N, double sampleRate, const float* spectrum,
                             double inputStep, float* ampPhase, float* frequencies,
                             float* prevPhase);

// The same with the frequency from the cross terms Im(D_k conj X_k) of the derivative window
// (N/2 + 1 floats). The Nyquist frequency compares its phase with float N + 1 of the spectrum
// buffer (the buffer holds N + 2 floats). Scalar only.
bool cart2ampphasefreq_deriv(int W, int N, double sampleRate, const float* spectrum,
                             float* ampPhase, float* frequencies, const float* crossTerms);

// Amplitude and window-centred phase of bins 0 to N/2; phase 0 for a bin of zero amplitude, and
// for the bins from `phases` on (the phases of bins 0 .. phases - 1 only; N/2 + 1: all).
// Scalar only.
void cart2ampphase_centred(int W, int N, const float* spectrum, float* ampPhase,
                           int phases = 0x7fffffff);

// Principal value of a phase in single precision, ties to even (the scalar forms' rule).
float princarg(float x);

}  // namespace trv_2_99_115
