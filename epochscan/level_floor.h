// The level below which a stretch of sound counts as silence: its RMS under -70 dBFS (full
// scale being a sample of magnitude 1). The floor lies some 20 dB above what a 16-bit file holds
// when its silence has been dithered (about -96 to -90 dBFS, ±1 LSB) and some 20 dB below quiet
// speech (about -50 to -40 dBFS). The harmonic measures of the voicing analysis and of hv7 are
// normalised, so noise at any level looks the same to them; this floor is what keeps the
// dither of a recorded pause from being taken for a voice.
#ifndef EPOCHSCAN_LEVEL_FLOOR_H
#define EPOCHSCAN_LEVEL_FLOOR_H

#include "kelvo/kelvo_dense_vector.h"

namespace epochscan {

constexpr double kLevelFloorDbfs = -70.0;

// True when the samples x[first] .. x[first + count - 1] have an RMS below the floor; samples
// outside the signal count as zeros, and an empty stretch is below it.
bool below_level_floor(const kelvo::KelvoVector<double>& x, long first, long count);

// The same for a sum of squares over `count` samples.
bool below_level_floor(double sum_of_squares, long count);

}  // namespace epochscan

#endif  // EPOCHSCAN_LEVEL_FLOOR_H
