/*
 * A run that throws leaves the object not done, so the next run calls its function again; after
 * one success, later calls are skipped, giving two runs here.
 */
#include "engine/core/once_unless_failed.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using trv_2_99_115::OnceUnlessFailed;

TEST(OnceUnlessFailed, AFailedSetUpIsTriedAgainAndASuccessfulOneNever) {
  OnceUnlessFailed once;
  int runs = 0;
  EXPECT_THROW(once.run([&] {
    ++runs;
    throw std::runtime_error("not yet");
  }),
               std::runtime_error);
  EXPECT_FALSE(once.done());
  once.run([&] { ++runs; });
  EXPECT_TRUE(once.done());
  once.run([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

}  // namespace
