#pragma once

#include <string>

namespace platform {

// True when both paths name one existing file: the same device and inode once symbolic links are
// followed, whatever the names (a second hard link, "./x", a link to it). False when either path
// does not exist or cannot be examined. Programs use it to refuse an output that would write over
// one of their inputs.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace platform
