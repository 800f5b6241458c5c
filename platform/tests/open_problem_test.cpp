// Why the system would refuse a file: its own text for each kind of refusal, nothing for a file
// it would open, and never a wait on a FIFO nobody holds open.
#include "platform/open_problem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(OpenProblem, TheSystemsTextForEachRefusalAndNothingForAFileThatOpens) {
  char pattern[] = "/tmp/open-problem-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/sound.wav";
  std::ofstream(file) << "data";
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = "No such file or directory";
  const struct {
    std::string path;
    bool forWriting;
    std::string problem;
  } cases[] = {
      {file, false, ""},
      {file, true, ""},
      {dir + "/absent.wav", false, missing},
      {dir + "/new.wav", true, ""},                  // made in a folder that exists
      {dir + "/no/new.wav", true, missing},          // its folder does not exist
      {file + "/new.wav", true, "Not a directory"},  // its "folder" is a file
      {dir, false, "Is a directory"},
      {dir, true, "Is a directory"},
      {fifo, false, ""},  // opened without waiting for a writer
      {fifo, true, ""},   // nobody reads it yet: not a refusal
      {"", false, missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::openProblem(c.path, c.forWriting), c.problem)
        << c.path << (c.forWriting ? " for writing" : " for reading");
  }
  // Nothing was made.
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.wav"));
  std::filesystem::remove_all(dir);
}

}  // namespace
