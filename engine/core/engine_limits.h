#pragma once

#include <cmath>

namespace trv_2_99_115 {

// The ranges of values the engine accepts wherever they come from (its command line, the set-ups
// and setters of the handle API, the sound files it reads). A value outside its range is refused
// with the range named: beyond them the work or the memory of a run would grow without bound.
constexpr double kMinSampleRate = 100.0;      // Hz
constexpr double kMaxSampleRate = 1536000.0;  // Hz
// Transposition in cents, either way: four octaves.
constexpr double kMaxTranspositionCents = 4800.0;
// Stretch factor of a streaming handle: one block's output at most this many times its input.
constexpr double kMaxStretchFactor = 1000.0;
// The longest silence or hold a run adds to a sound: before it by a start before 0 (-B, -b),
// after it by an end past it (-E, -e), and in all by the holds of a new freeze (-Anewfreeze).
// An hour at 96 kHz in two channels of 32-bit floats is 2.8 GB, within the 4 GB one WAV file
// holds; beyond, a mistyped value would write for hours or without end.
constexpr double kMaxAddedSeconds = 3600.0;
// Largest stop-band attenuation of the temporal resampler's kernels, in dB (-resS): their taps
// and sums are single-precision floats, whose rounding leaves images about 128 dB down, so that
// a larger value would be asked and not given.
constexpr double kMaxStopBandAttenuation = 120.0;
// The order of an LPC envelope (-lpcorder, the set-ups and setters).
constexpr int kMaxLpcOrder = 1000;
// Largest memory, in bytes, of the frequencies a freeze collects (-Afreeze: the frame count
// times the bins of the FFT).
constexpr double kMaxFreezeTableBytes = 1024.0 * 1024.0 * 1024.0;
// The longest synthesis step, as a share of the window, at which a steady sound stays steady:
// beyond it the summed squared windows fall so low between two grains that the rounding of the
// grains' sound, divided by them, modulates the output. A longer fixed step is refused, and the
// grains moved to place attacks keep to it too.
constexpr double kLargestStepShare = 0.875;
// Largest analysis window and FFT size in samples (262144: about 6 s at 44.1 kHz, 1.4 s at
// 192 kHz). The set-up of a spectral transformation builds, per analysis window, 200 reference
// spectra of up to twice the FFT size: at this limit about half a gigabyte and half a minute;
// the work and the memory grow in proportion beyond it.
constexpr int kMaxFftSize = 1 << 18;
constexpr int kMaxWindowSamples = 1 << 18;
// Largest product of the shape-invariance factor (-shape) and the FFT size: the synthesis keeps
// lag tables of this many values per window size (about 140 bytes of memory per value in all).
constexpr long long kMaxShapeLagValues = 1LL << 21;
// Largest memory, in bytes, of the peak-shape tables of one input (every window size, every
// slope); the set-up refuses a window table, slope count or oversampling that would need more.
constexpr double kMaxPeakTableBytes = 1024.0 * 1024.0 * 1024.0;
// Largest magnitude of an input sample the engine carries (nominally samples lie within [-1, 1];
// this is 120 dB above that). The analysis squares spectra of up to the largest FFT size in single
// precision: samples some orders of magnitude above this overflow there.
constexpr float kMaxSampleMagnitude = 1.0e6f;

// An input sample as the engine takes it: one that is not a finite number (NaN, infinity) or lies
// beyond ±kMaxSampleMagnitude is silence. Carried into the analysis, either would make the frames
// around it, or every later frame of the stream, hold values that are not finite numbers.
inline float boundedSample(float v) {
  return std::fabs(v) <= kMaxSampleMagnitude ? v : 0.0f;
}

}  // namespace trv_2_99_115
