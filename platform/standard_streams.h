// Relays (pipe_relay.h) in front of the process's standard input and output, put there the first
// time a run reads its data from the one or writes its data to the other, and only when that
// stream is a pipe or a socket: a signal then ends a run whose peer is slow, stalls or does not
// read, wherever the reading or writing waits (the reading meets the end of the input, and the
// bytes the peer does not take within half a second of the signal are dropped). A stream a run
// does not use is never read or written, so that what follows the program in a pipe (the next
// lines of a `while read` loop, say) finds all of it. The relayed output is handed on in full when
// the process exits (an exit handler waits for it).
#pragma once

namespace platform {

// Called before the data of a run is read from standard input (STDIN_FILENO) or written to
// standard output (STDOUT_FILENO), on any thread: the first time, puts the stream's relay in
// place with `stop` as its stop, when the stream is a pipe or a socket. Nothing changes when the
// relay cannot be made (the stream is then used as it is).
void useStandardStream(int stream, bool (*stop)());

// For a program's start, before it opens anything: the standard streams it was started without
// (0<&-, 1>&-, 2>&-) get /dev/null in their place, so that no file the program opens later takes
// their numbers (an input opened as descriptor 1 would be written as the standard output), and
// are noted as closed.
void holdClosedStandardStreams();
// Whether the standard stream `stream` was closed when the program started
// (holdClosedStandardStreams), or is closed now.
bool standardStreamClosed(int stream);

}  // namespace platform
