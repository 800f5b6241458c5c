#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

class P_handle;
class ThreadConnect;

// Run state of one channel inside a thread part: the last module status, the stack of restart
// points (module positions) of the scheduler, and how far the channel's mixer has come.
struct PartChannelState {
  PartChannelState();
  // A copy keeps the source's status and restart points and reserves at least the source's
  // capacity, so that the copy grows its stack as far as the source could without allocating.
  PartChannelState(const PartChannelState& other);
  PartChannelState& operator=(const PartChannelState& other);
  ~PartChannelState() = default;

  int status = 0;
  std::vector<std::size_t> restartPoints;
  // Frames the channel's mixer has mixed in this part (a channel that runs a second input's
  // chain for later channels thereby counts the frames the chain delivered).
  long long mixes = 0;
  // The top restart point waits for a second input's chain: the channel's own (its analysis
  // looks ahead, or decides its frames with the other channels'), or, at the channel's mixer, the
  // next frame of a chain that an earlier channel runs.
  bool chainWait = false;
  // In the current pass the channel's walk stopped at its own second input's chain, which had
  // no frame for the mixer yet.
  bool ownChainWaited = false;
  // Consecutive passes the channel was held to keep the channels' mixes in step (its mixer
  // waited for an earlier channel's chain, or its walk for a later channel's); past a bound the
  // channel goes on.
  int stepHolds = 0;

  // Room every new stack starts with.
  static constexpr std::size_t kReservedRestartPoints = 20;
};

// One thread part of a handle's module graph: per channel, the half-open range of module slots
// of the channel's Patch that the part runs, and the part's run state. Part 0 runs on the thread
// that drives the handle, each later part on a worker thread of its own.
//
// A module position is the index of a slot in the channel's Patch module sequence.
//
// The worker thread of a part is joined exactly once, through joinThread: by the end sequence of
// the part before it, or by the handle's teardown when no end sequence ran.
class PartPatch {
 public:
  using Position = std::size_t;

  PartPatch() = default;
  // Copies replace the channel states and ranges with copies and take every other field as it
  // is, except that a stored error is cloned, so that each record owns its own. Records are
  // copied only while no thread runs them.
  PartPatch(const PartPatch& other);
  PartPatch& operator=(const PartPatch& other);
  // Deletes the stored error. The part's worker thread must have been joined.
  ~PartPatch() = default;

  // Runs at most `passes` passes over the part's module ranges (no limit when negative, none
  // with 0) and records the outcome in `result`: -1 every channel ended, 1 output pending, 2
  // stopped on request, 0 waiting for more input. When the part ends or stops, its end sequence
  // releases the junctions to its neighbours and joins the next part's thread. An exception of a
  // module is kept in `error` and requests a stop; part 0 rethrows the error of the chain (as a
  // plain TRVError) after it has joined the other parts, later parts never throw.
  PartPatch& run(int passes);

  // The next walk of some channel resumes at the head of the second input's chain, run on alone
  // while the first chain's frame waits for it.
  bool resumesSecondChain() const;

  // Start routine of the worker thread of parts 1 to n-1; `part` is the PartPatch. Runs the part
  // until it ends or stops.
  static void* threadEntry(void* part);

  // Joins the part's worker thread if it was started and not joined yet; true when this call
  // joined it. Part 0 has no worker thread of its own and is never joined.
  bool joinThread();
  // The part's worker thread was started and has not been joined.
  bool threadRunning() const;

  std::vector<PartChannelState> channelStates;  // one per channel
  P_handle* handle = nullptr;                   // not owned
  std::unique_ptr<TRVError> error;              // error of this part or taken over from the next
  std::vector<Position> rangeBegin;             // first module slot, one per channel
  std::vector<Position> rangeEnd;               // one past the last module slot, one per channel
  ThreadConnect* outConnector = nullptr;        // junction ending the part; not owned
  pthread_t thread{};                           // worker thread (parts 1 to n-1)
  pthread_t ownThread{};                        // the running thread as it recorded itself
  int index = 0;                                // part index, 0 to n-1
  std::atomic<bool> started{false};             // the part's thread exists (or part 0 taken over)
  std::atomic<bool> mayStop{false};             // the part may end on a stop request
  int result = 0;  // last run: -1 ended, 1 pending output, 2 stopped, 0 otherwise
  std::atomic<bool> threadJoined{false};  // the worker thread was joined
  // This part or a later one failed; `error` is null when no memory was left to keep it in.
  bool failed = false;

 private:
  // Ends or stops the part: releases the junctions to both neighbours, joins the next part and
  // takes over its error, rethrows on part 0, and records the result.
  PartPatch& endSequence(int endedCount, int resumedCount, int pendingCount);
};

}  // namespace trv_2_99_115
