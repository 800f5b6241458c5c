#pragma once

namespace trv_host {

// Passes the standard input and the standard output through relays of the process's own when
// they are pipes or sockets (platform/pipe_relay.h), so that an ending signal ends a run whose
// peer is slow, stalls or does not read, wherever the engine reads or writes them: the reading
// then meets the end of the input, and the bytes the peer does not take within half a second of
// the signal are dropped. The relayed output is handed on in full when the process exits (an
// exit handler waits for it). Call once, after installInterruptHandler, before anything is read
// or written.
void relayStandardStreams();

}  // namespace trv_host
