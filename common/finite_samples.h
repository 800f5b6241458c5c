// The analysis engines refuse a sound file that holds a sample that is not a finite number, or
// one so loud that its power overflows: one NaN or infinity would spread through every later step
// of an analysis (the beats would stop at it, the whole similarity matrix would be lost, the
// descriptors would read NaN), so the analysis ends with the file and the place named instead.
#ifndef COMMON_FINITE_SAMPLES_H
#define COMMON_FINITE_SAMPLES_H

#include <string>

namespace oscorcommon {

// The loudest sample the analyses take: their power spectra run in single precision, which
// overflows some way above it. Sound files hold samples near 1, or near 2^31 at most when
// integers were stored as floats.
constexpr double kLoudestSample = 1e12;

// `frames` interleaved frames of `channels` values read from frame `firstFrame` of the file
// `path` of rate `rate`. Throws std::runtime_error "the sound file '<path>' holds a sample that is
// not a finite number (channel <c> at <t> s, frame <f>)" for the first such value, or "... holds
// a sample of magnitude <m> (...), beyond the 1e+12 the analysis takes" for one too loud.
void checkUsableSamples(const double* values, int frames, int channels, long long firstFrame,
                        int rate, const std::string& path);

}  // namespace oscorcommon

#endif  // COMMON_FINITE_SAMPLES_H
