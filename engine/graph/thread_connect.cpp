#include "engine/graph/thread_connect.h"

#include <time.h>

#include <new>
#include <string>
#include <utility>

#include "engine/core/abort_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"

namespace trv_2_99_115 {

namespace {

// How long a writer waits for a free slot before it looks again whether an interrupt came.
constexpr long kInterruptPollNanoseconds = 20L * 1000 * 1000;

// Holds a POSIX mutex for a scope when there is one to hold.
class MutexHold {
 public:
  explicit MutexHold(pthread_mutex_t* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) pthread_mutex_lock(mutex_);
  }
  ~MutexHold() {
    if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace

JunctionSync::JunctionSync() {
  if (pthread_mutex_init(&mutex, nullptr) != 0) {
    throw InternalError("ThreadConnect::startThreading::", "cannot make the mutex\n", -1);
  }
  // The writer's waits are timed on the monotonic clock, which a change of the date leaves
  // alone.
  pthread_condattr_t attributes;
  bool made = false;
  if (pthread_condattr_init(&attributes) == 0) {
    made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
           pthread_cond_init(&cond, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
  }
  if (!made) {
    pthread_mutex_destroy(&mutex);
    throw InternalError("ThreadConnect::startThreading::", "cannot make the condition variable\n",
                        -1);
  }
}

JunctionSync::~JunctionSync() {
  pthread_mutex_destroy(&mutex);
  pthread_cond_destroy(&cond);
}

ThreadConnect::ThreadConnect(P_handle* handle, int channel, int track)
    : Module(handle, kThreadConnectKind, channel, track) {
  mName = "thread connector module";
  mSex = eBi;
  mFormat = kModuleFormat;
}

Module* ThreadConnect::castTo(ClassTag tag) {
  return tag == classTag() ? this : nullptr;
}

void ThreadConnect::printInfo() {
  printMessage("\n%s\n", getMessage("patch:thread_connect_modtype"));
}

DataFrame* ThreadConnect::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Module::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  DataFrame* out = in->clone();
  // The downstream modules become the readers of the new frame when they connect to it.
  out->mReaders.clear();
  out->mWriter = this;
  delete mOutput;
  mOutput = out;
  return Module::connect(in);
}

bool ThreadConnect::isThreaded() const {
  return mThreaded.load();
}

void ThreadConnect::startThreading(std::shared_ptr<JunctionSync> sync) {
  std::vector<std::unique_ptr<DataFrame>> spare;
  if (mOutput != nullptr) {
    try {
      spare.reserve(kQueueDepth);
      for (int k = 0; k < kQueueDepth; ++k) spare.emplace_back(mOutput->clone());
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(formatString(getMessage("general:bad_alloc"),
                                     "the frame queue between two processing threads (its frames "
                                     "grow with the FFT size, -N; -nmt runs on one thread)")
                            .c_str());
    }
  }
  if (sync == nullptr) sync = mSync != nullptr ? mSync : std::make_shared<JunctionSync>();
  mSync = std::move(sync);
  mQueue.clear();
  mFree = std::move(spare);
  mCapacity = static_cast<int>(mFree.size());
  mReaderCount = 0;
  mWriterCount = 0;
  mPendingEof = false;
  mWriterWaiting = false;
  mReaderWaiting = false;
  mThreaded.store(true);
}

void ThreadConnect::stopThreading(bool markEndOfData) {
  if (mSync == nullptr) {
    if (markEndOfData && mOutput != nullptr) mOutput->fhead.eof = true;
    mThreaded.store(false);
    mReaderCount = 0;
    mWriterCount = 0;
    return;
  }
  pthread_mutex_lock(&mSync->mutex);
  if (markEndOfData) {
    mPendingEof = true;
  } else {
    for (; !mQueue.empty(); mQueue.pop_front()) mFree.push_back(std::move(mQueue.front()));
    mReaderCount = 0;
    mWriterCount = 0;
  }
  mThreaded.store(false);
  pthread_cond_broadcast(&mSync->cond);
  pthread_mutex_unlock(&mSync->mutex);
}

void ThreadConnect::applyPendingEof() {
  if (!mPendingEof) return;
  mPendingEof = false;
  if (mOutput != nullptr) mOutput->fhead.eof = true;
}

int ThreadConnect::run(bool last) {
  // Once the junction has its cut's mutex, every call runs under it: the two threads meet here.
  MutexHold hold(mutex());
  if (mInput == nullptr || mOutput == nullptr) {
    throw InternalError("ThreadConnector::run::", "the connector is not connected\n", -1);
  }
  if (mInput->mFrameTag != mOutput->mFrameTag) {
    mErrorText =
        formatString("a thread connection cannot pass frames of kind %d on as frames of kind %d\n",
                     mInput->mFrameTag, mOutput->mFrameTag);
    throw InternalError(mErrorText, -1);
  }
  if (last) return runWriter();
  return runReader();
}

bool ThreadConnect::readerStarvedElsewhere() const {
  const ThreadConnect* reader = mSync->readerWaitsAt;
  return reader != nullptr && reader != this && reader->isThreaded() && reader->queued() == 0;
}

void ThreadConnect::growQueue() {
  try {
    mFree.emplace_back(mInput->clone());
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(formatString(getMessage("general:bad_alloc"),
                                   "the frame queue between two processing threads (its frames "
                                   "grow with the FFT size, -N; -nmt runs on one thread)")
                          .c_str());
  }
  ++mCapacity;
}

int ThreadConnect::runWriter() {
  const int result = mInput->fhead.eof ? -1 : 0;
  if (!isThreaded()) {
    if (mInput->fhead.eof && mOutput->fhead.eof) return -1;
    // Frames a stopped reader left queued are of no use once the writer hands over directly.
    if (queued() > 0) return result;
    handOff();
    return mOutput->fhead.eof ? -1 : 0;
  }
  JunctionSync& sync = *mSync;
  while (isThreaded() && mFree.empty() && mCapacity > 0) {
    // The reader waits for another channel's frames, which this part writes only after this
    // one: the queue takes one more frame.
    if (readerStarvedElsewhere()) {
      growQueue();
      break;
    }
    // A reader waiting at a queue that holds frames takes them before this side waits.
    if (sync.readerWaitsAt != nullptr) pthread_cond_broadcast(&sync.cond);
    // A signal handler cannot wake the wait: it is checked between waits of a bounded time.
    const bool interrupted = mHandle != nullptr ? mHandle->interrupted() : abortRequested();
    if (interrupted && mWriterMayStop != nullptr && mWriterMayStop->load()) return result;
    mWriterWaiting = true;
    sync.writerWaitsAt = this;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += kInterruptPollNanoseconds;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&sync.cond, &sync.mutex, &until);
    mWriterWaiting = false;
    sync.writerWaitsAt = nullptr;
  }
  if (!isThreaded() || mCapacity == 0) return result;
  DataFrame* produced = mInput;
  DataFrame* fresh = mFree.back().release();
  mFree.pop_back();
  giveWriterFrame(produced, fresh);
  mQueue.emplace_back(produced);
  ++mWriterCount;
  if (mReaderWaiting && (queued() * 2 >= mCapacity || result == -1)) {
    pthread_cond_broadcast(&sync.cond);
  }
  return result;
}

int ThreadConnect::runReader() {
  // A stop mark is set by the downstream side, the one thread that reads the output frame; the
  // frames queued before the upstream part stopped come first.
  if (queued() == 0) applyPendingEof();
  if (isThreaded()) {
    JunctionSync& sync = *mSync;
    while (isThreaded() && queued() == 0) {
      // A writer waiting at a full queue of another channel goes on once it sees this wait.
      if (sync.writerWaitsAt != nullptr) pthread_cond_broadcast(&sync.cond);
      mReaderWaiting = true;
      sync.readerWaitsAt = this;
      pthread_cond_wait(&sync.cond, &sync.mutex);
      mReaderWaiting = false;
      sync.readerWaitsAt = nullptr;
    }
  }
  if (queued() > 0) {
    DataFrame* frame = mQueue.front().release();
    mQueue.pop_front();
    ++mReaderCount;
    mFree.emplace_back(takeReaderFrame(frame));
    if (mWriterWaiting && queued() * 2 <= mCapacity) pthread_cond_broadcast(&mSync->cond);
    // Keeps the counters far from overflow on very long runs.
    if (queued() == 0 && mReaderCount >= (1 << 30)) {
      mReaderCount = 0;
      mWriterCount = 0;
    }
  } else {
    // A stop that woke this side may have left an end-of-data mark for its frame.
    applyPendingEof();
  }
  return mOutput->fhead.eof ? -1 : 0;
}

void ThreadConnect::handOff() {
  DataFrame* in = mInput;
  DataFrame* out = mOutput;

  // The frame that goes back upstream carries the time bookkeeping of the one just produced.
  out->fhead.origTimes = in->fhead.origTimes;
  out->fhead.vSegEndTime = in->fhead.vSegEndTime;

  mOutput = in;
  mInput = out;
  std::swap(in->mReaders, out->mReaders);
  std::swap(in->mWriter, out->mWriter);

  repointReaders(mOutput, out);
  publishOutputHeader();

  if (mInput->mWriter != nullptr) mInput->mWriter->mOutput = mInput;
  mInput->fhead.eof = mOutput->fhead.eof;
}

void ThreadConnect::giveWriterFrame(DataFrame* produced, DataFrame* fresh) {
  Module* upstream = produced->mWriter;
  // The upstream module goes on in a copy of the frame it produced: a module that leaves part of
  // its output frame as it was, or reads it back, finds what it wrote last, as it does where no
  // junction cuts the chain. A free frame as it stands holds some older frame, the one the
  // threads' timing left there, and the result would change from run to run. The copy takes the
  // produced frame's writer and its reader (this connector); the queued frame takes the
  // downstream readers when it is read.
  fresh->assignTo(*produced);
  mInput = fresh;
  if (upstream != nullptr) upstream->mOutput = fresh;
}

DataFrame* ThreadConnect::takeReaderFrame(DataFrame* frame) {
  DataFrame* old = mOutput;
  frame->mReaders.swap(old->mReaders);
  frame->mWriter = this;
  mOutput = frame;
  repointReaders(frame, old);
  publishOutputHeader();
  return old;
}

void ThreadConnect::repointReaders(DataFrame* frame, DataFrame* old) {
  // The downstream modules read (and those working in place also write) the frame they read
  // before; a two-input reader is re-pointed on the input that held it.
  for (Module* reader : frame->mReaders) {
    if (reader == nullptr) continue;
    if (reader->mInput == old) {
      if (reader->mOutput == old) reader->mOutput = frame;
      reader->mInput = frame;
    } else if (reader->mInput2 == old) {
      reader->mInput2 = frame;
    }
  }
}

void ThreadConnect::publishOutputHeader() {
  if (mPublishedHeader == nullptr) return;
  if (!mOutput->fhead.eof) {
    *mPublishedHeader = mOutput->fhead;
  } else {
    mPublishedHeader->origTimes.clear();
  }
}

ThreadConnect* new_thread_connect(P_handle* handle, int channel, int track) {
  try {
    return new ThreadConnect(handle, channel, track);
  } catch (const std::bad_alloc&) {
    fatalMessage("internal error: %s", getMessage("general:dynamiccast"));
  }
}

}  // namespace trv_2_99_115
