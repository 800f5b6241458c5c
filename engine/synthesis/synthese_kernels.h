#pragma once

// The phase and polar kernels of the synthesis: phase advance, phase interpolation and the
// amplitude/phase-to-packed-spectrum conversion, each in a scalar form and, where the engine has
// one, a four-wide SSE form chosen by the handle's SSE flag. Phases are single-precision radians.
// The four-wide forms process whole blocks of four bins and finish any remaining bins with the
// scalar rule, so they never read or write beyond the vectors they are given.

#include <cmath>

namespace trv_2_99_115 {

// princarg with the nearest integer rounded ties to even, in single precision: x - 2pi n with
// n = nearbyint(x / 2pi). The nearest integer of a value below 2^23 in magnitude is taken by
// adding and removing 2^23 (exact under round-to-nearest, which the engine's floating-point
// guard keeps), larger values and NaN being their own; the same bits as nearbyint without the
// library call.
inline float princargEven(float x) {
  constexpr float kTwo23 = 8388608.0f;
  const float y = x * 0.159154937f;
  const float m = std::fabs(y);
  const float n = m < kTwo23 ? std::copysign((m + kTwo23) - kTwo23, y) : y;
  return x - 6.28318548f * n;
}
// princarg with the nearest integer rounded ties away from zero, in single precision.
float princargAway(float x);

// Phase advance of N >= 2 bins by one hop (samples): bins 1..N-2 advance by hop * 2pi / sr times
// their frequency and are wrapped; the DC phase becomes 0 or pi after the input's DC phase
// dcPhase, the Nyquist phase 0 or pi after the hop, the input's inframeStep and the last bin's
// frequency.
void advancePhases(double sampleRate, double inframeStep, float dcPhase, const float* freq, int n,
                   float* phase, double hop);
void advancePhasesSSE(double sampleRate, double inframeStep, float dcPhase, const float* freq,
                      int n, float* phase, double hop);

// The phases of the bins tied to another bin of their peak: for k = from .. to-1 with
// offset[k] != 0 and t = k + offset[k],
//   phase[k] = princargEven((ana[k * stride] - ana[t * stride]) * sign + phase[t]),
// in bin order (a bin may name one tied before it); the other bins keep their phase. Every t must
// lie within the vectors. The four-wide form gives the same bits.
void syncTiedPhases(const signed char* offset, int from, int to, const float* ana, long stride,
                    float sign, float* phase);
void syncTiedPhasesSse(const signed char* offset, int from, int to, const float* ana, long stride,
                       float sign, float* phase);

// Moves the running phases r[0..n-1] the fraction c of the way towards the targets p along the
// shorter arc; scratch holds the wrapped differences and keeps its storage between calls.
void wrapPhaseIncrements(double c, float* r, int n, const float* p, float* scratch);

// Conversion of N amplitudes (amp[k * stride]) and phases into the packed real spectrum: out[0]
// DC, out[1] Nyquist, out[2k], out[2k+1] bin k. M is the amplitude view's length (normally N).
// In place over the amplitudes of a frame: bin k's amplitude is read before bin k is written.
void ampphase2cart(float* out, const float* amp, int m, int stride, const float* phase, int n);
// The same with the window-centre shift of a delay of (w - 1) / 2 samples.
void ampphase2cart_shift(float* out, const float* amp, int m, int stride, const float* phase, int n,
                         int w);
// Vector forms; the amplitude stride is 2. They take eight bins at a time where
// eightLaneKernels() holds, else four; both widths give the same bits.
void ampphase2cart_sse(float* out, const float* amp, int m, const float* phase, int n);
void ampphase2cart_shift_sse(float* out, const float* amp, int m, const float* phase, int n, int w);
// The vector form of either conversion (with the shift when `shifted`) on `lanes` bins at a time:
// 8 (AVX2; only where eightLaneKernels() holds) or 4.
void ampphase2cart_lanes(int lanes, float* out, const float* amp, int m, const float* phase, int n,
                         bool shifted, int w);

// The phases of n bins held in turn with their amplitudes (data[2k + 1]) into phase[0..n-1]; the
// four-wide form moves the same values.
void splitPhases(const float* data, int n, float* phase);
void splitPhasesSse(const float* data, int n, float* phase);

// The largest |sound[i]| / window[i] over i = first .. end-1, and 0 over none or where no quotient
// exceeds 0; a quotient that is not a number is passed over. The four-wide form gives the same
// bits: each quotient is the one single-precision division either way, and the largest of them
// does not hang on the order they are met in.
float largestQuotient(const float* sound, const float* window, int first, int end);
float largestQuotientSse(const float* sound, const float* window, int first, int end);

// Four-wide sine and cosine: writes (a[i] cos x[i], a[i] sin x[i]) for the four lanes at out and
// advances out by eight floats.
void sincos_ps(const float* x, const float* a, float*& out);

}  // namespace trv_2_99_115
