// Damage in a sound file's header that libsndfile reads without a word and then misreads.
#ifndef COMMON_SOUND_HEADER_H
#define COMMON_SOUND_HEADER_H

#include <string>

namespace soundframes {

// Why the header of the regular file `path` cannot be taken as libsndfile reads it; empty when
// nothing known to be misread is there (and for a pipe or a device, whose bytes the library
// reads once). Checked: an AU file whose data offset lies inside its 24-byte header, whose own
// bytes would be read as samples.
std::string misreadHeaderProblem(const std::string& path);

}  // namespace soundframes

#endif  // COMMON_SOUND_HEADER_H
