// The reader factory of the analysis engines.
#ifndef COMMON_CREATE_READER_H
#define COMMON_CREATE_READER_H

#include <memory>

#include "common/abstract_reader.h"

namespace oscorcommon {

// The sampling rates of the sounds the analysis engines read, in Hz.
constexpr int kLowestSampleRate = 1000;
constexpr int kHighestSampleRate = 768000;

// One path: an open BasicSoundReader (std::invalid_argument "invalid path at position 0" for a
// null path, std::runtime_error "error opening file '<path>'" when it cannot be opened). Any
// other count: a SplitReader over all paths, whose errors pass unchanged. A sound whose rate lies
// outside kLowestSampleRate .. kHighestSampleRate is refused with std::runtime_error "the
// sampling rate <r> Hz of the sound file '<first path>' is outside the rates the analysis
// accepts, 1000 to 768000 Hz".
std::unique_ptr<AbstractReader> createReader(int pathCount, const char* const* paths);

}  // namespace oscorcommon

#endif  // COMMON_CREATE_READER_H
