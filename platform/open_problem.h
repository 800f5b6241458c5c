#pragma once

#include <string>

namespace platform {

// Why the system would refuse to open `path`: for reading, or (`forWriting`) for writing an
// existing file or creating a new one in its folder. The system's own text ("No such file or
// directory", "Permission denied", "Is a directory", ...), or empty when the system would open
// it, so that a failure lies in the file's content. Nothing is created, and a FIFO or device is
// opened without waiting and closed at once.
std::string openProblem(const std::string& path, bool forWriting);

}  // namespace platform
