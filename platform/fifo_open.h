// Opening a FIFO whose peer may be slow to come, or never come: the system's open() would wait
// for it without end and a signal handler that only notes the signal could not end that wait.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// True when `path` names a FIFO (a link to one included).
bool isFifo(const std::string& path);

// Opens the FIFO `path` for reading (`forWriting` false) or writing, waiting for its peer in
// slices of a tenth of a second and asking `stop` between them. Returns a blocking descriptor
// (close-on-exec) once the peer has the FIFO open, whether or not it has written yet (a reader
// that needs bytes at once asks waitReadable next). Returns -1 with errno EINTR when `stop`
// answered true first, or -1 with the errno of an open that failed.
int openFifoWaiting(const std::string& path, bool forWriting, const std::function<bool()>& stop);

// openFifoWaiting for reading, then waitReadable: for a reader that needs the first bytes at
// once (a sound file's header). -1 with errno EINTR when `stop` answered true first.
int openFifoWithData(const std::string& path, const std::function<bool()>& stop);

// Waits until `descriptor` has data to read or its writers have gone, in slices of a tenth of a
// second, asking `stop` between them. False (errno EINTR) when `stop` answered true first.
bool waitReadable(int descriptor, const std::function<bool()>& stop);

// The first bytes waiting in the pipe `descriptor` (at most `count`), left in the pipe for the
// next reader: copied through a pipe of our own with tee(2). Empty when nothing waits yet or the
// descriptor is no pipe.
std::string peekPipe(int descriptor, std::size_t count);

}  // namespace platform
