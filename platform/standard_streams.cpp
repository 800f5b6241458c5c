#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/pipe_relay.h"

namespace platform {

namespace {

// The standard streams closed at the program's start, one bit each.
unsigned closedAtStart = 0;

std::mutex relaysMutex;
// The relays live as long as the process and end at its exit: the output's once it has handed
// on what was written, the input's at once.
PipeRelay* inputRelay = nullptr;
PipeRelay* outputRelay = nullptr;
bool inputTried = false;
bool outputTried = false;
bool endRegistered = false;

void endRelays() {
  std::fflush(stdout);
  if (outputRelay != nullptr) outputRelay->finish();
  if (inputRelay != nullptr) inputRelay->finish();
}

// Puts a relay between the stream `stream` and its peer: the stream's descriptor becomes the
// relay's end. Null, and nothing changed, when the relay cannot be made.
PipeRelay* relay(int stream, PipeRelay::Direction direction, bool (*stop)()) {
  const int peer = fcntl(stream, F_DUPFD_CLOEXEC, 3);
  if (peer < 0) return nullptr;
  try {
    auto* made = new PipeRelay(peer, direction, stop, true);
    if (dup2(made->descriptor(), stream) >= 0) return made;
    delete made;
  } catch (const std::system_error&) {
    close(peer);
  } catch (const std::bad_alloc&) {
    close(peer);
  }
  return nullptr;
}

}  // namespace

void useStandardStream(int stream, bool (*stop)()) {
  if (stream != STDIN_FILENO && stream != STDOUT_FILENO) return;
  std::lock_guard<std::mutex> lock(relaysMutex);
  const bool input = stream == STDIN_FILENO;
  bool& tried = input ? inputTried : outputTried;
  if (tried) return;
  tried = true;
  if (!isPipeOrSocket(stream)) return;
  if (input) {
    inputRelay = relay(STDIN_FILENO, PipeRelay::Direction::kIn, stop);
  } else {
    // What the process printed before goes first, straight to the peer.
    std::fflush(stdout);
    outputRelay = relay(STDOUT_FILENO, PipeRelay::Direction::kOut, stop);
  }
  if ((inputRelay != nullptr || outputRelay != nullptr) && !endRegistered) {
    endRegistered = std::atexit(&endRelays) == 0;
  }
}

void holdClosedStandardStreams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the ones below it being open.
    const int held = open("/dev/null", O_RDWR);
    if (held == stream) {
      closedAtStart |= 1u << stream;
    } else if (held >= 0) {
      close(held);
    }
  }
}

bool standardStreamClosed(int stream) {
  if (stream >= 0 && stream <= 2 && (closedAtStart & (1u << stream)) != 0) return true;
  return fcntl(stream, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace platform
