/*
 * Switches the engine's error file between stderr and log files in a temporary directory, then
 * judges the switch by the file contents, the reported name and the number of open descriptors.
 * The current error file outlives a single test, so the fixture sets it back after each one. The
 * last test goes through a callback table instead of the error file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/output_callbacks.h"
#include "engine/core/string_format.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/stderr_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace {

using namespace trv_2_99_115;
using trv_test::readFile;
using trv_test::TempDirectory;

// The directory iterator holds a descriptor of its own while it counts, so only the difference
// between two calls has a meaning.
int openDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class ErrorFile : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so the log is no longer the current error file when the
  // directory object goes.
  void TearDown() override { changeErrorFile("stderr"); }
  TempDirectory dir_;
};

TEST_F(ErrorFile, ANewNameAppendsToTheFile) {
  const std::string log = dir_.write("log", "earlier\n");
  changeErrorFile(log.c_str());
  EXPECT_EQ(errorFileName(), log);
  EXPECT_FALSE(errorFileIsStderr());
  printToErrorFile(true, "later %d\n", 2);
  EXPECT_EQ(readFile(log), "earlier\nlater 2\n");
}

TEST_F(ErrorFile, TheCurrentNameIsNeitherReopenedNorTruncated) {
  const std::string log = dir_.path() + "/log";
  changeErrorFile(log.c_str());
  printToErrorFile(true, "kept\n");
  // Once the path is gone, reopening would create a new file there.
  std::filesystem::remove(log);
  changeErrorFile(log.c_str());
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(ErrorFile, SwitchingBackToStderrClosesTheLogFile) {
  // Starts from stderr so that the count below includes no log file.
  changeErrorFile("stderr");
  const int before = openDescriptors();
  const std::string log = dir_.path() + "/log";
  changeErrorFile(log.c_str());
  EXPECT_EQ(openDescriptors(), before + 1);
  changeErrorFile("stderr");
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(errorFileIsStderr());
  trv_test::StderrCapture err;
  printToErrorFile(true, "to stderr");
  EXPECT_EQ(err.finish(), "to stderr");
  EXPECT_EQ(readFile(log), "");
}

TEST_F(ErrorFile, AFileThatCannotBeOpenedIsReportedAndTheCurrentOneStays) {
  const std::string log = dir_.path() + "/log";
  changeErrorFile(log.c_str());
  trv_test::PrintCapture capture;
  const std::string bad = dir_.path() + "/no/such/dir/log";
  changeErrorFile(bad.c_str());
  EXPECT_EQ(errorFileName(), log);
  // Without a loaded table the key stands for its text.
  EXPECT_NE(capture.take().find("general:changerrfile"), std::string::npos);
  printToErrorFile(true, "still here");
  EXPECT_EQ(readFile(log), "still here");
}

TEST_F(ErrorFile, ReportErrorForwardsToTheTablesErrorSlot) {
  // Static, because a lambda that becomes a plain function pointer cannot capture a local
  // variable.
  static std::string received;
  OutputCallbacks table{};
  table.errorMessage = [](const char* format, va_list arguments) {
    received = vformatToString(format, arguments);
  };
  reportError(&table, "%s <%d>", "code", -42);
  EXPECT_EQ(received, "code <-42>");
  // The empty braces zero the table, so its errorMessage slot is null.
  OutputCallbacks empty{};
  reportError(&empty, "%s", "ignored");  // no slot: nothing happens
}

}  // namespace
