// Reading the input sound as one mono signal of doubles.
#ifndef EPOCHSCAN_READSF_H
#define EPOCHSCAN_READSF_H

#include <string>

#include "kelvo/kelvo_dense_vector.h"

namespace epochscan {

// The sampling rates epochscan analyses, in Hz; a file at any other rate is refused.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;

// The longest sound epochscan analyses, in frames (about 8.7 minutes at 8 kHz, 95 s at 44.1 kHz):
// its analyses hold about ninety bytes per frame at once, so a run stays under 400 MB. A longer
// file is refused before any work.
constexpr long kMostFrames = 1L << 22;

}  // namespace epochscan

// The samples of every frame of `path` as one channel, and the sampling rate through `sr`; the
// file's channel count through `channels` when it is given. Several channels are read as one the
// way libaudiofile mixes them by default: the mean of two channels, half the sum of four, the
// first channel of any other count; channels that cancel in that mix (one in opposite polarity)
// are said in a notice. Integer samples are scaled to
// [-1, 1), float samples are kept as stored. A file that cannot be read as a sound (with the
// sound library's reason), a rate outside [kLowestRate, kHighestRate], a frame whose value is not
// finite or beyond 1e6 in magnitude, or more than kMostFrames frames ends the process with status
// 1 after its message.
kelvo::KelvoVector<double> readsf(const std::string& path, double& sr, int* channels = nullptr);

#endif  // EPOCHSCAN_READSF_H
