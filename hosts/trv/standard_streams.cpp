#include "hosts/trv/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "hosts/trv/interrupt_handler.h"
#include "platform/pipe_relay.h"

namespace trv_host {

namespace {

// The relays live as long as the process; the output's is finished at its exit.
platform::PipeRelay* inputRelay = nullptr;
platform::PipeRelay* outputRelay = nullptr;

void finishOutput() {
  std::fflush(stdout);
  if (outputRelay != nullptr) outputRelay->finish();
}

// Puts a relay between the stream `stream` and its peer: the stream's descriptor becomes the
// relay's end. Nothing changes when the relay cannot be made.
platform::PipeRelay* relay(int stream, platform::PipeRelay::Direction direction) {
  const int peer = fcntl(stream, F_DUPFD_CLOEXEC, 3);
  if (peer < 0) return nullptr;
  try {
    auto* made = new platform::PipeRelay(peer, direction, &interruptReceived, true);
    if (dup2(made->descriptor(), stream) >= 0) return made;
    delete made;
  } catch (const std::system_error&) {
    close(peer);
  }
  return nullptr;
}

}  // namespace

void relayStandardStreams() {
  if (platform::isPipeOrSocket(STDIN_FILENO)) {
    inputRelay = relay(STDIN_FILENO, platform::PipeRelay::Direction::kIn);
  }
  if (platform::isPipeOrSocket(STDOUT_FILENO)) {
    outputRelay = relay(STDOUT_FILENO, platform::PipeRelay::Direction::kOut);
    if (outputRelay != nullptr) std::atexit(&finishOutput);
  }
}

}  // namespace trv_host
