#include "platform/fifo_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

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

int openFifoWaiting(const std::string& path, bool forWriting, const std::function<bool()>& stop) {
  if (!forWriting) {
    // A reader's open returns once a writer has the FIFO open, data or not (a controller that
    // sends later is a peer already). It waits in a thread of its own; a stop releases it by
    // opening the FIFO as a writer too (the descriptor it then gets is closed), or, where this
    // process may not write the FIFO, leaves it waiting on its own until the process ends.
    struct Pending {
      std::mutex lock;
      std::condition_variable opened;
      bool done = false;
      bool abandoned = false;
      int descriptor = -1;
      int error = 0;
    };
    const auto pending = std::make_shared<Pending>();
    std::thread opener([pending, path] {
      const int result = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      const int cause = errno;
      const std::lock_guard<std::mutex> hold(pending->lock);
      if (pending->abandoned) {
        if (result >= 0) close(result);
        return;
      }
      pending->descriptor = result;
      pending->error = cause;
      pending->done = true;
      pending->opened.notify_one();
    });
    std::unique_lock<std::mutex> hold(pending->lock);
    while (!pending->opened.wait_for(hold, std::chrono::milliseconds(kSliceMs),
                                     [&] { return pending->done; })) {
      if (!stop || !stop()) continue;
      hold.unlock();
      const int release = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (release >= 0) {
        opener.join();
        close(release);
        return stopped(pending->descriptor);
      }
      hold.lock();
      pending->abandoned = true;
      if (pending->done && pending->descriptor >= 0) close(pending->descriptor);
      hold.unlock();
      opener.detach();
      return stopped(-1);
    }
    hold.unlock();
    opener.join();
    errno = pending->error;
    return pending->descriptor;
  }
  // A writer's non-blocking open fails with ENXIO while no reader has the FIFO open.
  while (true) {
    if (stop && stop()) return stopped(-1);
    const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor >= 0) return blocking(descriptor);
    if (errno != ENXIO && errno != EINTR) return -1;
    const timespec slice{0, kSliceMs * 1000000L};
    nanosleep(&slice, nullptr);
  }
}

int openFifoWithData(const std::string& path, const std::function<bool()>& stop) {
  const int descriptor = openFifoWaiting(path, false, stop);
  if (descriptor < 0 || waitReadable(descriptor, stop)) return descriptor;
  return stopped(descriptor);
}

bool waitReadable(int descriptor, const std::function<bool()>& stop) {
  while (true) {
    if (stop && stop()) {
      errno = EINTR;
      return false;
    }
    pollfd wait{descriptor, POLLIN, 0};
    const int ready = poll(&wait, 1, kSliceMs);
    // Ready, or an error the read will meet; a signal's interruption asks `stop` again.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
  }
}

std::string peekPipe(int descriptor, std::size_t count) {
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) return {};
  std::string bytes;
  const ssize_t teed = tee(descriptor, copy[1], count, SPLICE_F_NONBLOCK);
  if (teed > 0) {
    bytes.resize(static_cast<std::size_t>(teed));
    const ssize_t got = read(copy[0], bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  close(copy[0]);
  close(copy[1]);
  return bytes;
}

}  // namespace platform
