#include "platform/file_size_signal.h"

namespace platform {

void ignoreFileSizeSignal(struct sigaction* previous) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, previous);
}

}  // namespace platform
