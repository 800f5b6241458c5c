#pragma once

#include <string>

namespace platform {

// Full path of the running program, resolved through /proc/self/exe; empty when it cannot be read.
std::string executablePath();

// Directory of the running program, ending in "/"; empty when the program path is unknown.
std::string executableDirectory();

// Directory, ending in "/", of the loaded object (shared library or program) that holds the code
// or data at `address`; empty when no loaded object contains it. A library uses this with the
// address of one of its own functions to find the files installed beside it.
std::string directoryOfObjectContaining(const void* address);

// The part of `path` up to and including its last "/"; empty when it holds no "/".
std::string directoryPart(const std::string& path);

}  // namespace platform
