#include "engine/core/engine_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(EngineDirectory, IsTheDirectoryOfTheObjectHoldingTheEngine) {
  // Linked statically, the engine's code is part of this test program.
  const std::string expected = std::filesystem::canonical(TRV_TEST_BINARY_DIR).string() + "/";
  EXPECT_EQ(trv_2_99_115::engineDirectory(), expected);
}

}  // namespace
