#include "platform/open_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

std::string openErrorText(int error) {
  return std::generic_category().message(error);
}

// The folder a new file named `path` would be made in.
std::string folderForNewFile(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string openProblem(const std::string& path, bool forWriting) {
  if (path.empty()) return openErrorText(ENOENT);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    if (!forWriting || error != ENOENT) return openErrorText(error);
    // A file to be made: its folder must exist and take new files.
    const std::string folder = folderForNewFile(path);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return openErrorText(errno);
    if (!S_ISDIR(folderStatus.st_mode)) return openErrorText(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return openErrorText(errno);
    return {};
  }
  if (S_ISDIR(status.st_mode)) return openErrorText(EISDIR);
  const int fd =
      ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A FIFO without a reader refuses a writer that does not wait; it is not the user's fault.
    if (forWriting && errno == ENXIO) return {};
    return openErrorText(errno);
  }
  ::close(fd);
  return {};
}

}  // namespace platform
