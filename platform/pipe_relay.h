// A pipe of the process's own between a peer's pipe and a reader or writer that waits in the
// system's read or write without heeding a signal (the sound-file library repeats a read or a
// write that a signal interrupted, so a signal handler that only notes the signal cannot end such
// a wait). A thread of its own moves the bytes, waiting in slices of a tenth of a second and
// asking `stop` between them: once `stop` answers true the wait ends, whatever the peer does.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <vector>

namespace platform {

class PipeRelay {
 public:
  enum class Direction {
    // descriptor() gives the bytes the peer (open for reading) gives, up to its end; once `stop`
    // answers true, the end comes at once.
    kIn,
    // The bytes written to descriptor() go to the peer (open for writing). Once `stop` answers
    // true they still go as far as the peer takes them for half a second; the rest is dropped,
    // so that a writer never waits for a peer that does not read. A peer that has left (a
    // broken pipe) raises SIGPIPE for the process, as a write of its own would.
    kOut
  };
  // `ownsPeer`: the relay closes `peer` with itself. Throws std::system_error when the pipe or
  // the thread cannot be made.
  PipeRelay(int peer, Direction direction, std::function<bool()> stop, bool ownsPeer);
  // finish(), then the thread is joined and the descriptors are closed.
  ~PipeRelay();
  PipeRelay(const PipeRelay&) = delete;
  PipeRelay& operator=(const PipeRelay&) = delete;

  // The reader's or the writer's end of the relay's pipe (close-on-exec), which the relay
  // closes; copies of it are the caller's to close.
  int descriptor() const { return own_; }
  // Ends the relay: kOut closes descriptor() and returns once the bytes written before have gone
  // to the peer (or were dropped after a stop), without waiting for copies of descriptor() to
  // be closed; kIn stops the reading. Returns 0, or the errno of the write to the peer that
  // failed. Called again, it returns the same.
  int finish();

 private:
  static void* run(void* relay);
  void relayIn();
  void relayOut();
  // Waits up to one slice for `events` on `descriptor`, or for finish(): 1 when they came, 0
  // when the slice passed, finish() or a signal came, -1 when the descriptor failed (an error,
  // or a peer that has gone).
  int wait(int descriptor, short events);
  // Lets the writer's next bytes gather for a moment (finish() ends the wait).
  void gather();
  // Notes the first failed write to the peer; a broken pipe raises SIGPIPE for the process.
  void peerFailed(int error);

  int peer_;
  bool ownsPeer_;
  Direction direction_;
  std::function<bool()> stop_;
  int own_ = -1;         // the caller's end of the pipe
  int inner_ = -1;       // the thread's end
  int wake_ = -1;        // an event finish() raises
  bool splice_ = false;  // the peer is a pipe
  std::atomic<bool> closing_{false};
  std::atomic<int> error_{0};
  std::vector<char> block_;  // the bytes on their way to a socket, or being dropped
  pthread_t thread_{};
  bool joinable_ = false;
};

// True when `descriptor` is a pipe (a FIFO included) or a socket.
bool isPipeOrSocket(int descriptor);

}  // namespace platform
