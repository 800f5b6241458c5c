// The analysis engines refuse a sound file that holds a sample that is not a finite number: one
// NaN or infinity would spread through every later step of an analysis (the beats would stop at
// it, the whole similarity matrix would be lost), so the analysis ends with the file and the place
// named instead.
#ifndef COMMON_FINITE_SAMPLES_H
#define COMMON_FINITE_SAMPLES_H

#include <string>

namespace oscorcommon {

// `frames` interleaved frames of `channels` values read from frame `firstFrame` of the file
// `path` of rate `rate`. Throws std::runtime_error "the sound file '<path>' holds a sample that is
// not a finite number (channel <c> at <t> s, frame <f>)" for the first such value.
void checkFiniteSamples(const double* values, int frames, int channels, long long firstFrame,
                        int rate, const std::string& path);

}  // namespace oscorcommon

#endif  // COMMON_FINITE_SAMPLES_H
