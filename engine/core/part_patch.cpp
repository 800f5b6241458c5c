/*
 * Copies the run records of thread parts and joins their worker threads. Copying a part copies its
 * channel states through their own copy operations, which also carry over the stack room. The
 * started and joined flags are copied as values and change separately in each record afterwards.
 */
#include "engine/core/part_patch.h"

namespace trv_2_99_115 {

PartChannelState::PartChannelState() {
  restartPoints.reserve(kReservedRestartPoints);
}

PartChannelState::PartChannelState(const PartChannelState& other)
    : status(other.status),
      mixes(other.mixes),
      chainWait(other.chainWait),
      ownChainWaited(other.ownChainWaited),
      stepHolds(other.stepHolds) {
  // Copying a vector need not keep its spare capacity, so the room is reserved first: 3 points
  // with room for 20 give a copy with room for at least 20.
  restartPoints.reserve(other.restartPoints.capacity());
  restartPoints.assign(other.restartPoints.begin(), other.restartPoints.end());
}

PartChannelState& PartChannelState::operator=(const PartChannelState& other) {
  // assign must not read from its own vector, so self-assignment leaves here.
  if (this == &other) return *this;
  status = other.status;
  mixes = other.mixes;
  chainWait = other.chainWait;
  ownChainWaited = other.ownChainWaited;
  stepHolds = other.stepHolds;
  restartPoints.reserve(other.restartPoints.capacity());
  restartPoints.assign(other.restartPoints.begin(), other.restartPoints.end());
  return *this;
}

PartPatch::PartPatch(const PartPatch& other)
    : channelStates(other.channelStates),
      handle(other.handle),
      error(other.error ? other.error->clone() : nullptr),
      rangeBegin(other.rangeBegin),
      rangeEnd(other.rangeEnd),
      outConnector(other.outConnector),
      thread(other.thread),
      ownThread(other.ownThread),
      index(other.index),
      started(other.started.load()),
      mayStop(other.mayStop.load()),
      result(other.result),
      threadJoined(other.threadJoined.load()),
      failed(other.failed) {}

PartPatch& PartPatch::operator=(const PartPatch& other) {
  if (this == &other) return *this;
  // Everything that can throw first, so that a failure leaves this record unchanged.
  std::vector<PartChannelState> states(other.channelStates);
  std::vector<Position> begins(other.rangeBegin);
  std::vector<Position> ends(other.rangeEnd);
  std::unique_ptr<TRVError> copiedError(other.error ? other.error->clone() : nullptr);
  // The swaps only exchange buffers; the old contents are freed with the locals on return.
  channelStates.swap(states);
  rangeBegin.swap(begins);
  rangeEnd.swap(ends);
  error = std::move(copiedError);
  failed = other.failed;
  handle = other.handle;
  outConnector = other.outConnector;
  thread = other.thread;
  ownThread = other.ownThread;
  index = other.index;
  started.store(other.started.load());
  mayStop.store(other.mayStop.load());
  result = other.result;
  threadJoined.store(other.threadJoined.load());
  return *this;
}

bool PartPatch::threadRunning() const {
  // The index test excludes part 0, whose started flag can be set without a worker.
  return index > 0 && started.load() && !threadJoined.load();
}

bool PartPatch::joinThread() {
  if (!threadRunning()) return false;
  pthread_join(thread, nullptr);
  // Makes threadRunning false, so a later call returns false; joining one pthread twice is
  // undefined.
  threadJoined.store(true);
  return true;
}

}  // namespace trv_2_99_115
