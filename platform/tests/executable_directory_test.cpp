/*
 * Compares the directories reported for the running program and for loaded objects with what the
 * build, the dynamic linker and the file system say. The comparisons are on plain strings, so the
 * build's directory is first made canonical and given a closing slash.
 */
#include "platform/executable_directory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::string withSlash(const std::string& directory) {
  // An empty directory stays empty; a slash added to it would name the root.
  return directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

// Only its address is used: it lies in the test program's own code, so the lookup must lead to the
// program's file.
int functionOfThisProgram() {
  return 7;
}

TEST(ExecutableDirectory, IsTheDirectoryTheBuildPutTheProgramIn) {
  const std::string expected = withSlash(std::filesystem::canonical(TRV_TEST_BINARY_DIR).string());
  EXPECT_EQ(platform::executableDirectory(), expected);
  // Searching backwards from position 0 can match only at the front, so 0 means the path begins
  // with the directory.
  EXPECT_EQ(platform::executablePath().rfind(expected, 0), 0u);
}

TEST(ExecutableDirectory, ObjectDirectoryOfOwnCodeIsTheProgramDirectory) {
  const std::string expected = withSlash(std::filesystem::canonical(TRV_TEST_BINARY_DIR).string());
  EXPECT_EQ(
      platform::directoryOfObjectContaining(reinterpret_cast<const void*>(&functionOfThisProgram)),
      expected);
}

TEST(ExecutableDirectory, ObjectDirectoryOfASharedLibraryHoldsThatLibrary) {
  // dlsym gives the address of a function that lives in the C library's own file.
  void* symbol = dlsym(RTLD_DEFAULT, "getpid");
  ASSERT_NE(symbol, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(symbol, &info), 0);
  // Only the file name is taken from dladdr; the directory comes from the function under test, so
  // finding the joined path confirms it.
  const std::string library =
      std::filesystem::path(info.dli_fname).filename().string();  // e.g. libc.so.6
  const std::string directory = platform::directoryOfObjectContaining(symbol);
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(directory + library)) << directory << library;
}

TEST(ExecutableDirectory, AddressesOutsideLoadedObjectsHaveNoDirectory) {
  int onTheStack = 0;
  EXPECT_EQ(platform::directoryOfObjectContaining(nullptr), "");
  EXPECT_EQ(platform::directoryOfObjectContaining(&onTheStack), "");
}

TEST(ExecutableDirectory, DirectoryPartKeepsTheLastSlash) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {{"/usr/bin/trv", "/usr/bin/"},
               {"trv", ""},
               {"/trv", "/"},
               {"a/b/", "a/b/"},
               {"", ""},
               {"./x", "./"}};
  for (const auto& c : cases) EXPECT_EQ(platform::directoryPart(c.path), c.directory) << c.path;
}

}  // namespace
