#pragma once

#include <pthread.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "engine/graph/module.h"

namespace trv_2_99_115 {

class ThreadConnect;

// Kind code of the thread connector.
constexpr int kThreadConnectKind = 2048;

// What the junctions of one cut between two thread parts share, one junction per channel: the
// upstream part writes into all of them from one thread, the downstream part reads from all of
// them from another, so that what one side may wait for depends on the queues of the other
// channels. The channels need not pass the same number of frames through the cut (a channel
// whose synthesis leaves out frames around an attack passes fewer, larger ones): a writer held on
// a full queue while the reader waits at another channel's empty one would wait for ever. One
// mutex and one condition variable guard every queue of the cut, and the cut records where each
// side waits, so that a side about to wait sees what the other waits for.
//
// Threads: every field is guarded by `mutex`; the destructor runs once no thread uses the cut.
struct JunctionSync {
  // Raises InternalError when the mutex or the condition variable cannot be made.
  JunctionSync();
  ~JunctionSync();
  JunctionSync(const JunctionSync&) = delete;
  JunctionSync& operator=(const JunctionSync&) = delete;

  pthread_mutex_t mutex;
  pthread_cond_t cond;  // waits of either side; timed on the monotonic clock
  const ThreadConnect* readerWaitsAt = nullptr;  // the junction whose reader waits, if any
  const ThreadConnect* writerWaitsAt = nullptr;  // the junction whose writer waits, if any
};

// The junction between two consecutive thread parts of a patch: the last module of the upstream
// part (its writer side, run(true)) and the first of the downstream part (its reader side,
// run(false)).
//
// Between two running threads the junction is a queue of frames that moves frames, not their
// data: the writer puts the frame its part has just produced into the queue and gives the
// upstream module a free frame of the same class to write the next one into (with the time
// bookkeeping of the frame just produced, as a single hand-off does); the reader takes the
// oldest queued frame as its output frame, re-points the downstream modules at it and keeps the
// frame they read before as a free one. Frames leave in the order they came, so what the
// downstream part computes does not depend on how the threads are scheduled.
//
// The writer waits only when no frame is free, the reader only when none is queued; a waiting
// side is woken once the queue is half emptied (or half filled, or at end of data), so that the
// threads meet a few times per queue rather than once per frame. A side about to wait first
// wakes the other side of the cut when that one waits for what is there (the reader at a queue
// that holds frames, the writer at any queue), and a writer that finds its queue full while the
// reader waits at an empty queue of another channel gives its queue one more frame instead of
// waiting: the reader can only go on once this writer has passed its frame on. So every wait is
// matched by a wake-up or a frame, whatever the paces of the channels; the queue grows only as
// far as the channels' frame counts part.
//
// Without live threads (a graph run on one thread) the writer hands its frame over by
// exchanging the input and output frames, together with their readers and writers.
//
// Threads: mThreaded is atomic (isThreaded reads it without the mutex); the counters, the queue,
// the free frames, the pending end-of-data mark and the exchanges are guarded by the cut's mutex
// once the junction is live.
class ThreadConnect : public Module {
 public:
  ThreadConnect(P_handle* handle, int channel, int track);
  ~ThreadConnect() override = default;

  static ClassTag classTag() { return &kTag; }

  Module* castTo(ClassTag tag) override;
  // The hand-off protocol. Returns -1 when the frame the caller will see is at end of data, else
  // 0. Input and output frames of different frame tags raise InternalError.
  int run(bool last) override;
  void printInfo() override;
  // Makes the output frame a copy (of the input's frame class) written by this module, then
  // attaches the module as Module::connect does.
  DataFrame* connect(DataFrame* in) override;
  bool isThreaded() const override;

  // Thread set-up, before the two threads start: both counters 0, the queue empty, the junction
  // live, the queue's free frames made. The junction joins `sync`, shared by the other junctions
  // of its cut; without one it keeps the one it has, or makes its own. Raises InternalError when
  // the mutex or condition variable cannot be made, OutOfMemory when the frames cannot; the
  // connector is then left as it was.
  void startThreading(std::shared_ptr<JunctionSync> sync = nullptr);

  // Stop step of a part that ends, with the threads possibly running: under the mutex the
  // junction stops being live and a waiting side is woken; it then returns without an exchange.
  // With `markEndOfData` (the upstream part stops) the frames still queued stay for the reader,
  // which takes them first; then its output frame is marked at end of data. The mark is recorded
  // under the mutex and set by the connector's next call, on the downstream thread that reads
  // that frame, so the frame is never written from the upstream thread. Without it (the
  // downstream part stops) the queued frames become free frames and both counters go to 0.
  // Without a live junction the mark is set at once.
  void stopThreading(bool markEndOfData);

  // Number of frames the queue between two threads holds at first.
  static constexpr int kQueueDepth = 16;

  // The mutex of the junction's cut; null before the first set-up.
  pthread_mutex_t* mutex() const { return mSync ? &mSync->mutex : nullptr; }
  // Frames the junction owns besides the two in use upstream and downstream: kQueueDepth, and
  // those the queue grew by. Guarded by the mutex.
  int capacity() const { return mCapacity; }

  // Whether the part that writes into the junction may end on a stop request (its mayStop
  // flag); null while no part is known. A writer that waits for a free slot while an interrupt
  // has been received and its part may stop returns without queuing its frame: the downstream
  // part may not take frames for a long time (a freeze it holds on its own), and the
  // interrupt must reach the writer's part at once, not when the hold is over.
  const std::atomic<bool>* mWriterMayStop = nullptr;

  std::atomic<bool> mThreaded{false};  // live junction between two running threads
  int mReaderCount = 0;                // frames taken by the reader since the counters were reset
  int mWriterCount = 0;                // frames queued by the writer since the counters were reset
  bool mPendingEof = false;            // end of data to set on the output frame
  bool mWriterWaiting = false;         // the writer waits for a free slot
  bool mReaderWaiting = false;         // the reader waits for a queued frame

 private:
  // Copies the time bookkeeping of the input frame into the output frame, exchanges the two
  // frames with their readers and writers, and re-points the modules on both sides.
  void handOff();
  // Writer side of the queue: `fresh` becomes the input frame written by the upstream module in
  // place of `produced`, a copy of it with its writer and this connector as reader.
  void giveWriterFrame(DataFrame* produced, DataFrame* fresh);
  // Reader side of the queue: `frame` becomes the output frame, read by the downstream modules
  // in place of the current one, which is returned.
  DataFrame* takeReaderFrame(DataFrame* frame);
  // Re-points the downstream modules (frame's readers) from `old` to `frame`.
  static void repointReaders(DataFrame* frame, DataFrame* old);
  // Sets a recorded end-of-data mark on the output frame.
  void applyPendingEof();
  // Gives the followers of this junction the header of the frame now at the output (at end of
  // data, an empty time list).
  void publishOutputHeader();
  // The two sides of a live junction.
  int runWriter();
  int runReader();
  // Whether the writer, finding no free frame, must not wait: the cut's reader waits at an empty
  // queue of another live junction.
  bool readerStarvedElsewhere() const;
  // One more free frame, a clone of the writer's own; OutOfMemory when it cannot be made.
  void growQueue();
  // Frames queued and not yet taken.
  int queued() const { return static_cast<int>(mQueue.size()); }

  std::shared_ptr<JunctionSync> mSync;  // the cut's synchronisation, once set up
  // The queued frames, oldest first.
  std::deque<std::unique_ptr<DataFrame>> mQueue;
  // The frames neither written upstream, nor queued, nor read downstream; at first clones of the
  // output frame made by startThreading.
  std::vector<std::unique_ptr<DataFrame>> mFree;
  int mCapacity = 0;

  static inline const char kTag = 0;
};

// A new connector of the channel and track. Out of memory is fatal.
ThreadConnect* new_thread_connect(P_handle* handle, int channel, int track);

}  // namespace trv_2_99_115
