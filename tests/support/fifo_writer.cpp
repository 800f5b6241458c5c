#include "tests/support/fifo_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace test_support {

namespace {

// Writes bytes [from, to) of `bytes`; false once a write fails.
bool writeRange(int fd, const std::string& bytes, std::size_t from, std::size_t to) {
  while (from < to) {
    const ssize_t n = ::write(fd, bytes.data() + from, to - from);
    if (n <= 0) return false;
    from += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::thread writeFifo(const std::string& path, std::string bytes, std::size_t pauseAfter) {
  return std::thread([path, bytes = std::move(bytes), pauseAfter] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // A writer's open without waiting fails until the reader is there.
    int fd = -1;
    for (int i = 0; i < 3000 && fd < 0; ++i) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) usleep(10000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::size_t first = std::min(pauseAfter, bytes.size());
    if (writeRange(fd, bytes, 0, first) && first < bytes.size()) {
      // A writer's end reports an error once no reader holds the FIFO any more.
      pollfd end = {fd, 0, 0};
      while (poll(&end, 1, -1) < 0 || (end.revents & (POLLERR | POLLHUP)) == 0) {
      }
      writeRange(fd, bytes, first, bytes.size());
    }
    ::close(fd);
  });
}

}  // namespace test_support
