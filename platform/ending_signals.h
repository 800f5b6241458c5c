// The signals that end a run as an interrupt does (SIGINT, SIGTERM, SIGHUP), named as the
// programs' messages name them.
#pragma once

namespace platform {

// "SIGINT", "SIGTERM" or "SIGHUP"; nullptr for any other signal.
const char* endingSignalName(int signal);

}  // namespace platform
