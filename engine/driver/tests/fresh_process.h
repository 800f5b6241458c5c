#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace trv_test {

// Runs `body` in a new start of the test program, so that what the engine sets up once per
// process starts fresh whatever other tests ran before. The child collects its failed
// assertions, writes them to stderr (which the parent shows) and exits with status 1 when there
// are any, which fails the test here.
template <class Body>
void inFreshProcess(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        int failures = 0;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& result = results.GetTestPartResult(i);
          if (!result.failed()) continue;
          ++failures;
          std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                       result.file_name() != nullptr ? result.file_name() : "?",
                       result.line_number(), result.message());
        }
        std::fflush(nullptr);
        std::exit(failures > 0 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace trv_test
