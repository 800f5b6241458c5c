#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// Kind code of the thread connector.
constexpr int kThreadConnectKind = 2048;

// The junction between two consecutive thread parts of a patch: the last module of the upstream
// part (its writer side, run(true)) and the first of the downstream part (its reader side,
// run(false)).
//
// Between two running threads the junction is a bounded queue of frames that moves frames, not
// their data: the writer puts the frame its part has just produced into the queue and gives the
// upstream module a free frame of the same class to write the next one into (with the time
// bookkeeping of the frame just produced, as a single hand-off does); the reader takes the
// oldest queued frame as its output frame, re-points the downstream modules at it and keeps the
// frame they read before as a free one. The writer waits only when every frame of the queue is
// in use, the reader only when none is queued; a waiting side is woken once the queue is half
// emptied (or half filled, or at end of data), so the threads meet a few times per queue rather
// than once per frame. Frames leave in the order they came, so what the downstream part
// computes does not depend on how the threads are scheduled.
//
// Without live threads (a graph run on one thread) the writer hands its frame over by
// exchanging the input and output frames, together with their readers and writers.
//
// Threads: mThreaded is atomic (isThreaded reads it without the mutex); the counters, the queue,
// the free frames, the pending end-of-data mark and the exchanges are guarded by mMutex once the
// junction is live.
class ThreadConnect : public Module {
 public:
  ThreadConnect(P_handle* handle, int channel, int track);
  // Destroys the mutex and condition variable when they were made.
  ~ThreadConnect() override;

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
  // live, the mutex, condition variable and the queue's free frames made. Raises InternalError when
  // they cannot be made; the connector is then left as it was.
  void startThreading();

  // Stop step of a part that ends, with the threads possibly running: under the mutex the
  // junction stops being live and a waiting side is woken; it then returns without an exchange.
  // With `markEndOfData` (the upstream part stops) the frames still queued stay for the reader,
  // which takes them first; then its output frame is marked at end of data. The mark is recorded
  // under the mutex and set by the connector's next call, on the downstream thread that reads
  // that frame, so the frame is never written from the upstream thread. Without it (the
  // downstream part stops) the queued frames become free frames and both counters go to 0.
  // Without a live junction the mark is set at once.
  void stopThreading(bool markEndOfData);

  // Number of frames the queue between two threads holds.
  static constexpr int kQueueDepth = 16;

  // Whether the part that writes into the junction may end on a stop request (its mayStop
  // flag); null while no part is known. A writer that waits for a free slot while an interrupt
  // has been received and its part may stop returns without queuing its frame: the downstream
  // part may not take frames for a long time (a freeze it holds on its own), and the
  // interrupt must reach the writer's part at once, not when the hold is over.
  const std::atomic<bool>* mWriterMayStop = nullptr;

  std::atomic<bool> mThreaded{false};  // live junction between two running threads
  int mReaderCount = 0;                // frames taken by the reader since the counters were reset
  int mWriterCount = 0;                // frames queued by the writer since the counters were reset
  bool mSyncReady = false;             // mMutex and mCond exist
  bool mPendingEof = false;            // end of data to set on the output frame
  bool mWriterWaiting = false;         // the writer waits for a free slot
  bool mReaderWaiting = false;         // the reader waits for a queued frame
  pthread_mutex_t mMutex;
  pthread_cond_t mCond;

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
  // Frames queued and not yet taken.
  int queued() const { return mWriterCount - mReaderCount; }

  // The queue: entry k holds the frame counted k-th modulo their number while it is queued.
  std::vector<std::unique_ptr<DataFrame>> mRing;
  // The frames neither written upstream, nor queued, nor read downstream; at first clones of the
  // output frame made by startThreading.
  std::vector<std::unique_ptr<DataFrame>> mFree;

  static inline const char kTag = 0;
};

// A new connector of the channel and track. Out of memory is fatal.
ThreadConnect* new_thread_connect(P_handle* handle, int channel, int track);

}  // namespace trv_2_99_115
