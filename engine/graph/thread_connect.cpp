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

// Holds a POSIX mutex for a scope when there is one to hold.
// How long a writer waits for a free slot before it looks again whether an interrupt came.
constexpr long kInterruptPollNanoseconds = 20L * 1000 * 1000;

class MutexHold {
 public:
  MutexHold(pthread_mutex_t* mutex, bool present) : mutex_(present ? mutex : nullptr) {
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

ThreadConnect::ThreadConnect(P_handle* handle, int channel, int track)
    : Module(handle, kThreadConnectKind, channel, track) {
  mName = "thread connector module";
  mSex = eBi;
  mFormat = kModuleFormat;
}

ThreadConnect::~ThreadConnect() {
  if (mSyncReady) {
    pthread_mutex_destroy(&mMutex);
    pthread_cond_destroy(&mCond);
    mSyncReady = false;
  }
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

void ThreadConnect::startThreading() {
  std::vector<std::unique_ptr<DataFrame>> ring;
  std::vector<std::unique_ptr<DataFrame>> spare;
  if (mOutput != nullptr) {
    try {
      ring.resize(kQueueDepth);
      spare.reserve(kQueueDepth);
      for (int k = 0; k < kQueueDepth; ++k) spare.emplace_back(mOutput->clone());
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(formatString(getMessage("general:bad_alloc"),
                                     "the frame queue between two processing threads (its frames "
                                     "grow with the FFT size, -N; -nmt runs on one thread)")
                            .c_str());
    }
  }
  if (!mSyncReady) {
    if (pthread_mutex_init(&mMutex, nullptr) != 0) {
      throw InternalError("ThreadConnect::startThreading::", "cannot make the mutex\n", -1);
    }
    // The writer's waits are timed on the monotonic clock, which a change of the date leaves
    // alone.
    pthread_condattr_t attributes;
    bool made = false;
    if (pthread_condattr_init(&attributes) == 0) {
      made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
             pthread_cond_init(&mCond, &attributes) == 0;
      pthread_condattr_destroy(&attributes);
    }
    if (!made) {
      pthread_mutex_destroy(&mMutex);
      throw InternalError("ThreadConnect::startThreading::", "cannot make the condition variable\n",
                          -1);
    }
    mSyncReady = true;
  }
  mRing = std::move(ring);
  mFree = std::move(spare);
  mReaderCount = 0;
  mWriterCount = 0;
  mPendingEof = false;
  mWriterWaiting = false;
  mReaderWaiting = false;
  mThreaded.store(true);
}

void ThreadConnect::stopThreading(bool markEndOfData) {
  if (!mSyncReady) {
    if (markEndOfData && mOutput != nullptr) mOutput->fhead.eof = true;
    mThreaded.store(false);
    mReaderCount = 0;
    mWriterCount = 0;
    return;
  }
  pthread_mutex_lock(&mMutex);
  if (markEndOfData) {
    mPendingEof = true;
  } else {
    for (; queued() > 0; ++mReaderCount) {
      mFree.push_back(std::move(mRing[mReaderCount % mRing.size()]));
    }
    mReaderCount = 0;
    mWriterCount = 0;
  }
  mThreaded.store(false);
  pthread_cond_broadcast(&mCond);
  pthread_mutex_unlock(&mMutex);
}

void ThreadConnect::applyPendingEof() {
  if (!mPendingEof) return;
  mPendingEof = false;
  if (mOutput != nullptr) mOutput->fhead.eof = true;
}

int ThreadConnect::run(bool last) {
  // Once the junction has its mutex, every call runs under it: the two threads meet here.
  MutexHold hold(&mMutex, mSyncReady);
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

int ThreadConnect::runWriter() {
  const int result = mInput->fhead.eof ? -1 : 0;
  if (!isThreaded()) {
    if (mInput->fhead.eof && mOutput->fhead.eof) return -1;
    // Frames a stopped reader left queued are of no use once the writer hands over directly.
    if (queued() > 0) return result;
    handOff();
    return mOutput->fhead.eof ? -1 : 0;
  }
  while (isThreaded() && mFree.empty() && !mRing.empty()) {
    // A signal handler cannot wake the wait: it is checked between waits of a bounded time.
    const bool interrupted = mHandle != nullptr ? mHandle->interrupted() : abortRequested();
    if (interrupted && mWriterMayStop != nullptr && mWriterMayStop->load()) return result;
    mWriterWaiting = true;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += kInterruptPollNanoseconds;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&mCond, &mMutex, &until);
    mWriterWaiting = false;
  }
  if (!isThreaded() || mRing.empty()) return result;
  DataFrame* produced = mInput;
  DataFrame* fresh = mFree.back().release();
  mFree.pop_back();
  giveWriterFrame(produced, fresh);
  mRing[mWriterCount % mRing.size()].reset(produced);
  ++mWriterCount;
  if (mReaderWaiting && (queued() * 2 >= static_cast<int>(mRing.size()) || result == -1)) {
    pthread_cond_signal(&mCond);
  }
  return result;
}

int ThreadConnect::runReader() {
  // A stop mark is set by the downstream side, the one thread that reads the output frame; the
  // frames queued before the upstream part stopped come first.
  if (queued() == 0) applyPendingEof();
  if (isThreaded()) {
    while (isThreaded() && queued() == 0) {
      mReaderWaiting = true;
      pthread_cond_wait(&mCond, &mMutex);
      mReaderWaiting = false;
    }
  }
  if (queued() > 0 && !mRing.empty()) {
    DataFrame* frame = mRing[mReaderCount % mRing.size()].release();
    ++mReaderCount;
    mFree.emplace_back(takeReaderFrame(frame));
    if (mWriterWaiting && queued() * 2 <= static_cast<int>(mRing.size())) {
      pthread_cond_signal(&mCond);
    }
    // Keeps the counters far from overflow on very long runs; the queue entries stay in step
    // because both counts move together.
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
