// Concurrent transforms: bit-identical results from many threads on one size, and freemem racing
// running transforms. A watchdog fails the test instead of letting a deadlock hang it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "fft/libfft.h"
#include "tests/support/watchdog.h"

namespace {

using trv_test::Watchdog;

// Repeatable values from -1 to 1 without a random generator. For i = 0 and seed 1 the remainder is
// 677, which gives -0.323.
std::vector<float> signal(int count, int seed) {
  std::vector<float> x(count);
  for (int i = 0; i < count; i++)
    x[i] = static_cast<float>(((i * 7919 + seed * 104729) % 2001) - 1000) / 1000.0f;
  return x;
}

TEST(FftThreads, EightThreadsOnOneSizeGiveIdenticalResults) {
  Watchdog watchdog(std::chrono::seconds(60));
  const int n = 1024;
  const std::vector<float> x = signal(2 * n, 1);
  std::vector<float> realRef(n), complexRef(2 * n);
  // The references are made before any thread starts, so the threads find the set-up for this size
  // already cached. Direction 1 only reads its first array, which is what permits the const_cast.
  ASSERT_TRUE(libfft::realfft(const_cast<float*>(x.data()), realRef.data(), n, 1));
  ASSERT_TRUE(libfft::complexfft(const_cast<float*>(x.data()), complexRef.data(), n, 1));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      std::vector<float> X(2 * n);
      std::vector<float> in = x;
      for (int iteration = 0; iteration < 200; iteration++) {
        // Neighbouring threads start on different transforms, so real and complex calls overlap on
        // the cache entry they share.
        if ((iteration + t) % 2 == 0) {
          // realfft fills only the first n of the 2n values in X, so just those are compared; the
          // complex result fills the whole vector.
          if (!libfft::realfft(in.data(), X.data(), n, 1) ||
              !std::equal(realRef.begin(), realRef.end(), X.begin())) {
            mismatches++;
          }
        } else if (!libfft::complexfft(in.data(), X.data(), n, 1) || X != complexRef) {
          mismatches++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(FftThreads, FreememRacingTransformsIsClean) {
  Watchdog watchdog(std::chrono::seconds(60));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++) {
    workers.emplace_back([&, t] {
      // The sizes are 64, 128, 256 and 64 again, so workers 0 and 3 share entries while the others
      // have their own.
      const int n = 64 << (t % 3);
      const std::vector<float> x = signal(2 * n, t);
      std::vector<float> reference(2 * n), X(2 * n);
      libfft::complexfft(const_cast<float*>(x.data()), reference.data(), n, 1);
      std::vector<double> xd(x.begin(), x.end()), Xd(2 * n);
      std::vector<double> back(2 * n);
      while (!stop.load()) {
        // The result must match bit for bit, whether the set-up was reused or built again after a
        // purge.
        if (!libfft::complexfft(const_cast<float*>(x.data()), X.data(), n, 1) || X != reference) {
          failures++;
        }
        if (!libfft::realdct(xd.data(), Xd.data(), n, 1) ||
            !libfft::realdct(back.data(), Xd.data(), n, -1)) {
          failures++;
        }
        if (!libfft::realfft(xd.data(), Xd.data(), n, 1)) failures++;
      }
    });
  }
  std::thread purger([&] {
    for (int i = 0; i < 300; i++) {
      libfft::freemem();
      std::this_thread::yield();
    }
    // Set after the last purge, which keeps the workers transforming while the purger runs.
    // Without it their loops would not end and the joins below would wait.
    stop = true;
  });
  purger.join();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  // All threads are joined, so no transform holds an entry any longer.
  libfft::freemem();
}

}  // namespace
