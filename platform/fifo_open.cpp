#include "platform/fifo_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

constexpr int kSliceMs = 100;

// Makes `descriptor` blocking again; closes it and returns -1 when that fails.
int blocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

int stopped(int descriptor) {
  if (descriptor >= 0) close(descriptor);
  errno = EINTR;
  return -1;
}

}  // namespace

bool isFifo(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

int openFifoWaiting(const std::string& path, bool forWriting, bool (*stop)()) {
  if (!forWriting) {
    // A reader's non-blocking open succeeds at once; poll then reports nothing until a writer
    // has written or has come and gone.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return -1;
    while (true) {
      if (stop != nullptr && stop()) return stopped(descriptor);
      pollfd wait{descriptor, POLLIN, 0};
      const int ready = poll(&wait, 1, kSliceMs);
      if (ready > 0) return blocking(descriptor);
      if (ready < 0 && errno != EINTR) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
      }
    }
  }
  // A writer's non-blocking open fails with ENXIO while no reader has the FIFO open.
  while (true) {
    if (stop != nullptr && stop()) return stopped(-1);
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor >= 0) return blocking(descriptor);
    if (errno != ENXIO && errno != EINTR) return -1;
    const timespec slice{0, kSliceMs * 1000000L};
    nanosleep(&slice, nullptr);
  }
}

}  // namespace platform
