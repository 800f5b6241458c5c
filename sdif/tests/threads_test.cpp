// Entities on different threads, concurrent starts of the library and warnings raised on
// several threads at once. A watchdog turns a deadlock into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "sdif/entity.h"
#include "sdif/init.h"
#include "sdif/tests/test_files.h"
#include "sdif/warning.h"

namespace {

// Atomic because a warning runs on the thread that raised it, so several workers may count at
// once.
std::atomic<int> gWarnings{0};

void countWarning(int, int, const char*, SdifFileT*, SdifErrorT*, const char*, int) {
  gWarnings.fetch_add(1);
}

// Starts a thread that waits for the destructor's signal. The thread member is declared last so
// that the mutex, condition and flag it uses exist before it starts.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : mThread([this, limit] {
          std::unique_lock<std::mutex> lock(mMutex);
          // The predicate makes the wait ignore spurious wake-ups and return at once if the flag
          // was set before the waiting began.
          if (!mDone.wait_for(lock, limit, [this] { return mFinished; })) {
            std::fprintf(stderr, "threaded SDIF test deadlocked\n");
            // A stuck worker can't be joined, so the process is ended instead of recording a
            // failed check.
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // The lock is released before the join; holding it would keep the waiting thread from
      // returning.
      std::lock_guard<std::mutex> lock(mMutex);
      mFinished = true;
    }
    mDone.notify_one();
    mThread.join();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mDone;
  bool mFinished = false;
  std::thread mThread;
};

// Writes a file of `frames` frames on stream `id`, reads it back and returns the sum of the
// values read (or -1 on any difference).
double writeAndRead(int id, int frames) {
  Dorsa::DorsaInit("");
  const std::string path = sdif_test::tempPath("thread" + std::to_string(id));
  {
    Dorsa::SDIFEntity writer;
    Dorsa::SDIFNameValueTable table;
    table.AddNameValue("Thread", std::to_string(id));
    writer.AddNVT(table);
    writer.AddMatrixType("XVAL", "value");
    if (!writer.OpenWrite(path)) return -1;
    Dorsa::SDIFFrame frame;
    frame.SetHeader("XVAL", static_cast<SdifUInt4>(id), 0.0);
    frame.AddMatrix(Dorsa::SDIFMatrix("XVAL", 1, 1, eFloat8));
    for (int i = 0; i < frames; ++i) {
      frame.SetTime(i);
      // Distinct for each thread and frame: thread 2 writes 2003 in frame 3, so mixed-up data
      // changes the sum.
      frame.GetMatrix(0).Set(0, 0, id * 1000 + i);
      writer.WriteFrame(frame);
    }
    writer.Close();
  }
  Dorsa::SDIFEntity reader;
  if (!reader.OpenRead(path + "::#" + std::to_string(id))) return -1;
  if (reader.GetNVT(0).GetValue("Thread") != std::to_string(id)) return -1;
  reader.EnableFrameDir();
  double sum = 0;
  for (Dorsa::SDIFEntity::FRIterator it = reader.begin(); !it.IsAtEnd(); ++it) {
    sum += it.GetFrame().GetMatrix(0).GetDouble(0, 0);
  }
  Dorsa::SDIFEntity missing;
  // Opening a path that does not exist is meant to raise one warning per worker; an early return
  // above skips it and the final count falls short.
  missing.OpenRead(path + ".missing");
  return sum;
}

TEST(SdifThreads, EntitiesOnSeveralThreads) {
  Watchdog watchdog(std::chrono::seconds(60));
  SdifSetWarningFunc(countWarning);
  gWarnings = 0;
  const int threads = 6;
  const int frames = 200;
  std::vector<double> sums(threads, 0.0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it. Each worker writes its own element of a
    // vector that is already full size, so no lock is needed.
    workers.emplace_back([t, &sums] { sums[t] = writeAndRead(t, frames); });
  }
  for (std::thread& worker : workers) worker.join();
  SdifSetWarningFunc(nullptr);
  for (int t = 0; t < threads; ++t) {
    // Whole numbers this small add up exactly in a double, so equality holds: thread 2 gives
    // 400000 + 19900 = 419900.
    EXPECT_EQ(sums[t], t * 1000.0 * frames + frames * (frames - 1) / 2.0) << "thread " << t;
  }
  EXPECT_EQ(gWarnings.load(), threads);
  EXPECT_TRUE(Dorsa::DorsaIsInitialised());
}

}  // namespace
