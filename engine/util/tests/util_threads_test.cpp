/*
 * Exercises parameter-file reading and the SDIF start from four threads at once. In the first test
 * each thread reads its own file and compares every line with the one written; the second counts
 * successful starts. The workers report only through atomic counters, which are checked after all
 * threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/util/bpflib.h"
#include "engine/util/tests/test_support.h"
#include "engine/util/util.h"

namespace {

using namespace trv_2_99_115;

// Threads reading different parameter files at the same time each get their own lines.
TEST(UtilThreads, ReadParamLineKeepsOneBufferPerThread) {
  util_test::TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    std::string content = "# thread " + std::to_string(t) + "\n";
    // The reader skips the empty line after each numbered one, and the comment at the top, so 2000
    // lines come back per file.
    for (int i = 0; i < kLines; ++i)
      content += std::to_string(t) + " " + std::to_string(i) + "\n\n";
    paths.push_back(dir.write("p" + std::to_string(t) + ".txt", content));
  }
  util_test::runWithWatchdog(std::chrono::seconds(60), [&] {
    std::atomic<int> mismatches{0};
    // Start gate: each thread adds one and yields until the count reaches 4, so that the reads
    // overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::FILE* file = std::fopen(paths[t].c_str(), "rb");
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        int i = 0;
        while (const char* line = readParamLine(file)) {
          const std::string expected = std::to_string(t) + " " + std::to_string(i);
          std::this_thread::yield();  // give the others a chance to overwrite a shared buffer
          if (expected != line) mismatches.fetch_add(1);
          ++i;
        }
        // A read that stops early yields no wrong line; this count is what shows it.
        if (i != kLines) mismatches.fetch_add(1);
        std::fclose(file);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
  });
}

// The SDIF start flag may be set and read from several threads.
TEST(UtilThreads, SdifStartFromSeveralThreads) {
  util_test::runWithWatchdog(std::chrono::seconds(60), [] {
    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
          if (bpf_SdifInit()) started.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads times 100 calls: repeated starts must report success too, not just the first.
    EXPECT_EQ(started.load(), 400);
    bpf_SdifEnd();
  });
}

}  // namespace
