#include "platform/pipe_relay.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr int kRelaySliceMs = 100;
constexpr std::size_t kRelayBlock = 65536;
constexpr std::size_t kRelayStack = 65536;
// After a stop, the bytes still waiting go to a peer that takes them for this long.
constexpr auto kRelayGrace = std::chrono::milliseconds(500);

// Waits up to one slice for `events` on `descriptor`: 1 when they came, 0 when the slice passed
// or a signal came, -1 when the descriptor failed (an error, or a peer that has gone).
int waitOnRelay(int descriptor, short events) {
  pollfd wait{descriptor, events, 0};
  const int ready = poll(&wait, 1, kRelaySliceMs);
  if (ready <= 0) return 0;
  if ((wait.revents & events) != 0) return 1;
  return (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? -1 : 0;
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
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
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
  close(inner_);
  if (ownsPeer_) close(peer_);
}

int PipeRelay::finish() {
  if (joinable_) {
    if (direction_ == Direction::kOut && own_ >= 0) {
      close(own_);
      own_ = -1;
    }
    closing_.store(true);
    pthread_join(thread_, nullptr);
    joinable_ = false;
  }
  return error_.load();
}

void PipeRelay::relayIn() {
  std::vector<char>& block = block_;
  std::size_t at = 0;
  std::size_t held = 0;
  while (!closing_.load() && !(stop_ && stop_())) {
    if (at == held) {
      if (waitOnRelay(peer_, POLLIN) == 0) continue;
      const ssize_t got = read(peer_, block.data(), block.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;  // the end of the peer's bytes, or a read that failed
      at = 0;
      held = static_cast<std::size_t>(got);
    }
    const int ready = waitOnRelay(inner_, POLLOUT);
    if (ready < 0) break;  // the reader has closed its end
    if (ready == 0) continue;
    const ssize_t put = write(inner_, block.data() + at, held - at);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put <= 0) break;
    at += static_cast<std::size_t>(put);
  }
  // The reader meets the end of the file.
  close(inner_);
  inner_ = -1;
}

void PipeRelay::relayOut() {
  std::vector<char>& block = block_;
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
    if (at == held) {
      const ssize_t got = read(inner_, block.data(), block.size());
      if (got == 0) break;  // every writer has closed its end
      if (got < 0) {
        if (errno == EAGAIN) {
          // Nothing waits: done once the writer is done, else wait for its next bytes.
          if (closing_.load()) break;
          waitOnRelay(inner_, POLLIN);
          continue;
        }
        if (errno == EINTR) continue;
        break;
      }
      at = 0;
      held = static_cast<std::size_t>(got);
    }
    if (stopped && std::chrono::steady_clock::now() >= deadline) dropping = true;
    if (dropping) {
      at = held;
      continue;
    }
    const int ready = waitOnRelay(peer_, POLLOUT);
    if (ready == 0) continue;
    // At most what a pipe takes at once when it says it takes more: the write never waits.
    const std::size_t size = std::min<std::size_t>(held - at, PIPE_BUF);
    const ssize_t put = ready > 0 ? write(peer_, block.data() + at, size) : -1;
    if (put > 0) {
      at += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The peer has gone: the process learns it as from a write of its own, and the bytes that
    // follow have nowhere to go.
    const int error = ready < 0 ? EPIPE : (put < 0 ? errno : EIO);
    int none = 0;
    error_.compare_exchange_strong(none, error);
    if (error == EPIPE) kill(getpid(), SIGPIPE);
    dropping = true;
    at = held;
  }
}

}  // namespace platform
