/*
 * Checks the processor count and feature flags against independent sources, the standard library
 * and the compiler's built-in probe. Off x86 the three instruction set flags must be false.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/processor_count.h"
#include "platform/processor_features.h"

namespace {

TEST(ProcessorCount, MatchesTheStandardLibrarysCount) {
  const int count = platform::logicalProcessorCount();
  EXPECT_GE(count, 1);
  const unsigned int reference = std::thread::hardware_concurrency();
  // The standard library may return 0 when it cannot tell the count, which leaves nothing to
  // compare with.
  if (reference != 0) {
    EXPECT_EQ(static_cast<unsigned int>(count), reference);
  }
}

TEST(ProcessorFeatures, AgreeWithTheCompilersProbe) {
  const platform::ProcessorFeatures features = platform::probeProcessorFeatures();
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  EXPECT_TRUE(features.identificationAvailable);
  // The built-in returns some nonzero int for yes, so it is reduced to a bool before the
  // comparison.
  EXPECT_EQ(features.sse, __builtin_cpu_supports("sse") != 0);
  EXPECT_EQ(features.sse2, __builtin_cpu_supports("sse2") != 0);
  // The compiler's probe also asks the operating system whether it saves the 256-bit registers.
  EXPECT_EQ(features.avx2, __builtin_cpu_supports("avx2") != 0);
#if defined(__x86_64__)
  EXPECT_TRUE(features.sse2);  // part of the x86-64 baseline
#endif
#else
  EXPECT_FALSE(features.sse);
  EXPECT_FALSE(features.sse2);
  EXPECT_FALSE(features.avx2);
#endif
}

}  // namespace
