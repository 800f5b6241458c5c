// The reader factory of the analysis engines.
#ifndef COMMON_CREATE_READER_H
#define COMMON_CREATE_READER_H

#include <memory>

#include "common/abstract_reader.h"

namespace oscorcommon {

// One path: an open BasicSoundReader (std::invalid_argument "invalid path at position 0" for a
// null path, std::runtime_error "error opening file '<path>'" when it cannot be opened). Any
// other count: a SplitReader over all paths, whose errors pass unchanged.
std::unique_ptr<AbstractReader> createReader(int pathCount, const char* const* paths);

}  // namespace oscorcommon

#endif  // COMMON_CREATE_READER_H
