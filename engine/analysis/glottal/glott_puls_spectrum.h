#pragma once

// The glottal excitation source of one analysis frame on the bins of its FFT: the LF pulse
// spectrum at the bin frequencies, normalised on the fundamental, with a noise floor taken near
// the voiced cut-off, and its phase aligned on the instant of maximal glottal flow.

#include "engine/analysis/glottal/lf_glott_model.h"

namespace trv_2_99_115 {

// Computes, for FFT size fftSize at sampleRate, the source amplitude (N/2 + 1 values) and, when
// `phase` is not null, the source phase. `model`'s grid and `pulse` (the work vector) are left
// holding the bin grid and the normalised complex spectrum. `simpleKernels` selects the
// four-wide arc tangent for the phase.
//
// noiseLevel is the frame's source noise power: a value <= 0 is computed here (from the largest
// power within sqrt(pi/8) f0 around the bin of maxFreq) and stored; a positive value is reused.
// A flat result (amplitudes 1, phases 0, noiseLevel untouched) is given for te <= 0, f0 <= 0,
// fewer than 2 bins below maxFreq, a fundamental beyond the last bin or a zero spectrum there,
// and a power spectrum whose strongest bin lies at or above the bin of maxFreq while noiseLevel
// is still to be computed.
void getGlottPulsSpectrum(int fftSize, double sampleRate, LFGlottModel& model,
                          GlottComplexVector& pulse, bool simpleKernels, float f0, float alpha,
                          float asym, float te, float ta, float epar, float maxFreq,
                          float& noiseLevel, GlottFloatVector& amp, GlottFloatVector* phase);

// atan2(im, re) for each pair; with `fourWide` the first groups of four take the engine's
// four-wide polynomial arc tangent, the rest the library's with re = 0 giving +-pi/2 or 0.
void glottArgs(const ComplexFloat* values, int n, bool fourWide, double* out);

}  // namespace trv_2_99_115
