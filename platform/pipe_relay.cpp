#include "platform/pipe_relay.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr int kRelaySliceMs = 100;
constexpr std::size_t kRelayBlock = 65536;
constexpr std::size_t kRelayStack = 65536;
// After a stop, the bytes still waiting go to a peer that takes them for this long.
constexpr auto kRelayGrace = std::chrono::milliseconds(500);
// A writer that writes little at a time (a sound output writes a block of a few hundred frames)
// would wake the relay for each block; after moving less than half a block the relay lets the
// next blocks gather this long, so that a long stream costs a few calls a millisecond at most.
constexpr int kRelayGatherMs = 1;

// Whether `descriptor` has bytes to read (or its writers have gone) right now.
bool readableNow(int descriptor) {
  pollfd now{descriptor, POLLIN, 0};
  return poll(&now, 1, 0) > 0 && (now.revents & (POLLIN | POLLHUP)) != 0;
}

}  // namespace

bool isPipeOrSocket(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

PipeRelay::PipeRelay(int peer, Direction direction, std::function<bool()> stop, bool ownsPeer)
    : peer_(peer),
      ownsPeer_(ownsPeer),
      direction_(direction),
      stop_(std::move(stop)),
      block_(kRelayBlock) {
  // A pipe peer is spliced to and from the relay's pipe: the bytes move between the two pipes
  // in the kernel, without a copy through the thread. A socket goes through a block of ours.
  struct stat status {};
  splice_ = fstat(peer, &status) == 0 && S_ISFIFO(status.st_mode);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::system_error(errno, std::generic_category());
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    const int error = errno;
    close(wake_);
    throw std::system_error(error, std::generic_category());
  }
  // The thread's end never blocks it: it waits in poll, in slices.
  const bool in = direction == Direction::kIn;
  own_ = in ? ends[0] : ends[1];
  inner_ = in ? ends[1] : ends[0];
  fcntl(inner_, F_SETFL, fcntl(inner_, F_GETFL) | O_NONBLOCK);
  // The thread takes no signal: a write to a reader that has gone gives it EPIPE, not the
  // process a SIGPIPE, and the process's signals go to its other threads. Its stack is small
  // (its block lies on the heap), so that it costs a run under an address-space limit little.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kRelayStack);
  const int made = pthread_create(&thread_, &attributes, &PipeRelay::run, this);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (made != 0) {
    close(own_);
    close(inner_);
    close(wake_);
    throw std::system_error(made, std::generic_category());
  }
  joinable_ = true;
}

void* PipeRelay::run(void* relay) {
  auto* self = static_cast<PipeRelay*>(relay);
  if (self->direction_ == Direction::kIn) {
    self->relayIn();
  } else {
    self->relayOut();
  }
  return nullptr;
}

PipeRelay::~PipeRelay() {
  finish();
  if (own_ >= 0) close(own_);
  if (inner_ >= 0) close(inner_);
  close(wake_);
  if (ownsPeer_) close(peer_);
}

int PipeRelay::finish() {
  if (joinable_) {
    if (direction_ == Direction::kOut && own_ >= 0) {
      close(own_);
      own_ = -1;
    }
    closing_.store(true);
    // The thread need not wait out its slice to see it.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t told = write(wake_, &one, sizeof one);
    pthread_join(thread_, nullptr);
    joinable_ = false;
  }
  return error_.load();
}

int PipeRelay::wait(int descriptor, short events) {
  pollfd waits[2] = {{descriptor, events, 0}, {wake_, POLLIN, 0}};
  const int ready = poll(waits, 2, kRelaySliceMs);
  if (ready <= 0) return 0;
  if ((waits[1].revents & POLLIN) != 0) {
    // finish() came: taken once, so that later waits (bytes still on their way) are slices.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(wake_, &count, sizeof count);
  }
  if ((waits[0].revents & events) != 0) return 1;
  return (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? -1 : 0;
}

void PipeRelay::relayIn() {
  std::size_t at = 0;
  std::size_t held = 0;
  while (!closing_.load() && !(stop_ && stop_())) {
    if (splice_) {
      const ssize_t moved =
          ::splice(peer_, nullptr, inner_, nullptr, kRelayBlock, SPLICE_F_NONBLOCK);
      if (moved > 0) continue;
      if (moved == 0) break;  // the end of the peer's bytes
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;  // a read that failed, or a reader that has closed its end
      // Nothing from the peer yet, or the reader's pipe is full.
      if (!readableNow(peer_)) {
        wait(peer_, POLLIN);
      } else if (wait(inner_, POLLOUT) < 0) {
        break;  // the reader has closed its end
      }
      continue;
    }
    if (at == held) {
      if (wait(peer_, POLLIN) == 0) continue;
      const ssize_t got = read(peer_, block_.data(), block_.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;  // the end of the peer's bytes, or a read that failed
      at = 0;
      held = static_cast<std::size_t>(got);
    }
    const int ready = wait(inner_, POLLOUT);
    if (ready < 0) break;  // the reader has closed its end
    if (ready == 0) continue;
    const ssize_t put = write(inner_, block_.data() + at, held - at);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) break;
    at += static_cast<std::size_t>(put);
  }
  // The reader meets the end of the file.
  close(inner_);
  inner_ = -1;
}

void PipeRelay::gather() {
  pollfd wake{wake_, POLLIN, 0};
  poll(&wake, 1, kRelayGatherMs);
}

void PipeRelay::peerFailed(int error) {
  int none = 0;
  error_.compare_exchange_strong(none, error);
  if (error == EPIPE) kill(getpid(), SIGPIPE);
}

void PipeRelay::relayOut() {
  std::size_t at = 0;
  std::size_t held = 0;
  bool dropping = false;
  bool stopped = false;
  std::chrono::steady_clock::time_point deadline;
  for (;;) {
    if (!stopped && stop_ && stop_()) {
      stopped = true;
      deadline = std::chrono::steady_clock::now() + kRelayGrace;
    }
    if (stopped && std::chrono::steady_clock::now() >= deadline) dropping = true;
    if (splice_ && !dropping) {
      const ssize_t moved =
          ::splice(inner_, nullptr, peer_, nullptr, kRelayBlock, SPLICE_F_NONBLOCK);
      if (moved > 0) {
        if (static_cast<std::size_t>(moved) < kRelayBlock / 2 && !closing_.load()) gather();
        continue;
      }
      if (moved == 0) break;  // every writer has closed its end
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (!readableNow(inner_)) {
          // Nothing waits: done once the writer is done, else wait for its next bytes.
          if (closing_.load()) break;
          wait(inner_, POLLIN);
        } else if (wait(peer_, POLLOUT) < 0) {
          peerFailed(EPIPE);
          dropping = true;
        }
        continue;
      }
      // The peer has gone, or its write failed: the bytes that follow have nowhere to go.
      peerFailed(errno);
      dropping = true;
      continue;
    }
    if (at == held) {
      const ssize_t got = read(inner_, block_.data(), block_.size());
      if (got == 0) break;  // every writer has closed its end
      if (got < 0) {
        if (errno == EAGAIN) {
          if (closing_.load()) break;
          wait(inner_, POLLIN);
          continue;
        }
        if (errno == EINTR) continue;
        break;
      }
      at = 0;
      held = static_cast<std::size_t>(got);
    }
    if (dropping) {
      at = held;
      continue;
    }
    const int ready = wait(peer_, POLLOUT);
    if (ready == 0) continue;
    // At most what a pipe takes at once when it says it takes more: the write never waits.
    const std::size_t size = std::min<std::size_t>(held - at, PIPE_BUF);
    const ssize_t put = ready > 0 ? write(peer_, block_.data() + at, size) : -1;
    if (put > 0) {
      at += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The peer has gone: the process learns it as from a write of its own, and the bytes that
    // follow have nowhere to go.
    peerFailed(ready < 0 ? EPIPE : (put < 0 ? errno : EIO));
    dropping = true;
    at = held;
  }
}

}  // namespace platform
