#include "platform/cpu_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(CpuTime, GrowsWithWorkAndStaysWithinTheProcessTotal) {
  const double userBefore = platform::userCpuTime();
  const std::clock_t totalBefore = std::clock();
  ASSERT_GE(userBefore, 0.0);
  // Work until the process has used 50 ms of processor time by the C library's count.
  volatile double sink = 0.0;
  while (static_cast<double>(std::clock() - totalBefore) / CLOCKS_PER_SEC < 0.05) {
    for (int i = 0; i < 10000; ++i) sink = sink + 1e-9 * i;
  }
  const double userSpent = platform::userCpuTime() - userBefore;
  const double totalSpent = static_cast<double>(std::clock() - totalBefore) / CLOCKS_PER_SEC;
  EXPECT_GT(userSpent, 0.0);
  // User time is part of the total (user plus system); allow for the two clocks' granularity.
  EXPECT_LE(userSpent, totalSpent + 0.02);
}

}  // namespace
