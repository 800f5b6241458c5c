#pragma once

#include <pthread.h>

#include <atomic>

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// Kind code of the thread connector.
constexpr int kThreadConnectKind = 2048;

// The junction between two consecutive thread parts of a patch: the last module of the upstream
// part (its writer side, run(true)) and the first of the downstream part (its reader side,
// run(false)). Each time both sides have reached it, it hands the frame the upstream part has
// just produced to the downstream part by exchanging its input and output frames, together
// with their readers and writers; the spectra are never copied. The side that arrives first
// waits on mCond; the second performs the exchange and wakes it.
//
// Threads: mThreaded is atomic (isThreaded reads it without the mutex); the counters, the
// pending end-of-data mark and the exchange are guarded by mMutex once the junction is live.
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

  // Thread set-up, before the two threads start: both counters 0, the junction live, the mutex
  // and condition variable made (default attributes). Raises InternalError when they cannot be
  // made; the connector is then left as it was.
  void startThreading();

  // Stop step of a part that ends, with the threads possibly running: under the mutex the
  // junction stops being live, both counters go to 0 and a waiting side is woken; it then
  // returns without an exchange. With `markEndOfData` (the upstream part stops) the output frame
  // is marked at end of data: the mark is recorded under the mutex and set on the output frame
  // by the connector's next call, on the downstream thread that reads that frame, so the frame
  // is never written from the upstream thread outside an exchange. Without a live junction the
  // mark is set at once.
  void stopThreading(bool markEndOfData);

  std::atomic<bool> mThreaded{false};  // live junction between two running threads
  int mReaderCount = 0;                // downstream calls since the counters were reset
  int mWriterCount = 0;                // upstream calls since the counters were reset
  bool mSyncReady = false;             // mMutex and mCond exist
  bool mPendingEof = false;            // end of data to set on the output frame
  pthread_mutex_t mMutex;
  pthread_cond_t mCond;

 private:
  // Copies the time bookkeeping of the input frame into the output frame, exchanges the two
  // frames with their readers and writers, and re-points the modules on both sides.
  void handOff();
  // Sets a recorded end-of-data mark on the output frame.
  void applyPendingEof();

  static inline const char kTag = 0;
};

// A new connector of the channel and track. Out of memory is fatal.
ThreadConnect* new_thread_connect(P_handle* handle, int channel, int track);

}  // namespace trv_2_99_115
