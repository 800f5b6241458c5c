/*
 * Drives the output callbacks of the command line and of the library and compares the exact text
 * they leave in a log file, on stderr, in an exception or in a progress record. Three pieces of
 * shared state steer them: the error file, pipeMode and the quiet switch. The fixture points the
 * error file at a fresh log before a test and resets all three afterwards. In pipe mode the tagged
 * blocks go to stderr, so those checks use StderrCapture rather than logged().
 */
#include "engine/core/output_sinks.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "engine/core/output_callbacks.h"
#include "engine/core/progress_clock.h"
#include "engine/core/progress_context.h"
#include "engine/core/quiet_mode.h"
#include "engine/driver/tests/stderr_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using trv_test::readFile;
using trv_test::StderrCapture;
using trv_test::TempDirectory;

// Calls a sink of the (format, va_list) kind with printf-style arguments.
void call(void (*sink)(const char*, va_list), const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A sink may throw KernelExit, and va_end has to run before the function is left on that path
  // too.
  try {
    sink(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

class Clock : public ProgressClock {
 public:
  Clock(const char* label, bool plain) : label_(label), plain_(plain) {}
  const char* progressLabel() const override { return label_; }
  bool plainProgressOutput() const override { return plain_; }

 private:
  const char* label_;
  bool plain_;
};

// Every test writes its diagnostics to a log file of its own and leaves the switches clear.
class Sinks : public ::testing::Test {
 protected:
  void SetUp() override { changeErrorFile(log_.c_str()); }
  void TearDown() override {
    // Done while dir_ still exists: the members, and with them the temporary directory, go only
    // after TearDown.
    changeErrorFile("stderr");
    pipeMode = 0;
    quietOff();
  }
  std::string logged() {
    // A null argument flushes every open output stream, so text still buffered for the log reaches
    // the file before it is read.
    std::fflush(nullptr);
    return readFile(log_);
  }

  TempDirectory dir_;
  // Initialised from dir_.path(), so it must stay declared after dir_.
  std::string log_ = dir_.path() + "/log";
};

TEST_F(Sinks, CommandLinePrintGoesToTheErrorFileUnlessQuiet) {
  call(cliPrint, "a %d;", 1);
  // The run's error handling writes the report itself; the error sink adds no second copy.
  call(cliErrorMessage, "b %s;", "two");
  quietOn();
  call(cliPrint, "hidden");
  call(cliErrorMessage, "hidden");
  EXPECT_EQ(logged(), "a 1;");
}

TEST_F(Sinks, PipeModeErrorIsATaggedBlockEvenWhenQuiet) {
  pipeMode = 1;
  quietOn();
  StderrCapture err;
  call(cliErrorMessage, "Tarvel::Parameter Error::%s", "bad");
  EXPECT_EQ(err.finish(), "<XpSetErrorMsg>\nTarvel::Parameter Error::bad\n</XpSetErrorMsg>\n");
  EXPECT_EQ(logged(), "");
}

TEST_F(Sinks, ProgressStartWritesTheTitle) {
  cliProgressStart(nullptr, "Processing...");
  cliProgressStart(nullptr, nullptr);
  EXPECT_EQ(logged(), "Processing...\nComputing ...\n");

  pipeMode = 1;
  StderrCapture err;
  cliProgressStart(nullptr, "Processing...");
  EXPECT_EQ(err.finish(),
            "<XpProBarString>\nTarvel Processing...\n</XpProBarString>\n"
            "<XpProBarInit>\n1.000000\n</XpProBarInit>\n");
}

TEST_F(Sinks, PipeProgressIsTheFractionInSinglePrecision) {
  pipeMode = 1;
  // The fraction is the distance from start divided by end: 15 between 10 and 20 gives (15 - 10) /
  // 20 = 0.25. An end of zero or below writes no block at all.
  const struct {
    double start, end, current;
    const char* block;
  } cases[] = {
      {0, 4, 1, "<XpProBarSet>\n0.250000\n</XpProBarSet>\n"},
      {10, 20, 15, "<XpProBarSet>\n0.250000\n</XpProBarSet>\n"},
      // 0.1234564999 prints as 0.123456 in double but is 0.12345650047... in single precision.
      {0, 1, 0.1234564999, "<XpProBarSet>\n0.123457\n</XpProBarSet>\n"},
      {0, 0, 5, ""},
      {0, -1, 5, ""},
  };
  for (const auto& c : cases) {
    StderrCapture err;
    cliProgressSet(nullptr, c.start, c.end, c.current, nullptr);
    EXPECT_EQ(err.finish(), c.block) << c.current;
  }
}

// Into a file (the error file here is one) every report is a plain line of its own; the lines
// redrawn in place on a terminal are shown through the program (trv_host_tests).
TEST_F(Sinks, ConsoleProgressLines) {
  const Clock plain("\t\t", true);
  const Clock highlighted("clk ", false);
  // The percentage appears only for an end above zero: 2.5 of 10 is 25.0%. A negative time is
  // shown as 0, and without a clock no line is written.
  const struct {
    const Clock* clock;
    double start, end, current;
    const char* line;
  } cases[] = {
      {nullptr, 0, 10, 5, ""},
      {&plain, 0, 10, 2.5, "\t\tProgress: 2.5000 sec. 25.0%\n"},
      {&plain, 0, 10, -2, "\t\tProgress: 0.0000 sec. 0.0%\n"},
      {&plain, 0, 0, 1.5, "\t\tProgress: 1.5000 sec.\n"},
      {&highlighted, 0, 4, 1, "clk Progress: 1.0000 sec. 25.0%\n"},
      {&highlighted, 0, -1, 1, "clk Progress: 1.0000 sec.\n"},
  };
  // The log is compared once as a whole, so the order of the lines and the silent null row are
  // checked too.
  std::string expected;
  for (const auto& c : cases) {
    cliProgressSet(nullptr, c.start, c.end, c.current, c.clock);
    expected += c.line;
  }
  EXPECT_EQ(logged(), expected);
}

TEST_F(Sinks, ProgressEnd) {
  cliProgressEnd(nullptr);
  EXPECT_EQ(logged(), "\n\n");
  pipeMode = 1;
  StderrCapture err;
  cliProgressEnd(nullptr);
  EXPECT_EQ(err.finish(), "<XpProBarString>\n\n</XpProBarString>\n");
}

TEST_F(Sinks, CommandLinePanicPrintsEvenWhenQuietAndThrows) {
  // Quiet does not mute a panic here, in contrast to libPanic, which writes nothing when quiet.
  quietOn();
  try {
    cliPanic("boom");
    ADD_FAILURE() << "cliPanic returned";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_STREQ(e.what(), "KernelExit\n");
  }
  EXPECT_EQ(logged(), "**** PANIC: boom \n");
}

TEST_F(Sinks, LibraryErrorsBecomeKernelExitAndAreCopiedOnlyToALogFile) {
  try {
    call(libErrorMessage, "bad %s %d", "value", 7);
    ADD_FAILURE() << "libErrorMessage returned";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_STREQ(e.what(), "bad value 7");
  }
  EXPECT_THROW(libPanic("gone"), KernelExit);
  EXPECT_EQ(logged(), "bad value 7**** PANIC: gone \n");

  // Neither call adds to the log while quiet, nor to stderr when that is the error file; the
  // exception is raised in both cases.
  quietOn();
  EXPECT_THROW(call(libErrorMessage, "quiet"), KernelExit);
  EXPECT_THROW(libPanic("quiet"), KernelExit);
  quietOff();
  changeErrorFile("stderr");
  StderrCapture err;
  EXPECT_THROW(call(libErrorMessage, "to stderr"), KernelExit);
  EXPECT_THROW(libPanic("to stderr"), KernelExit);
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(logged(), "bad value 7**** PANIC: gone \n");
}

TEST_F(Sinks, LibraryErrorTextsHaveNoLengthLimit) {
  const std::string text(3000, 'z');
  try {
    call(libErrorMessage, "%s", text.c_str());
    ADD_FAILURE() << "libErrorMessage returned";
  } catch (const KernelExit& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST_F(Sinks, LibraryPrintFlushesUnlessQuiet) {
  call(libPrint, "line %d\n", 1);
  EXPECT_EQ(readFile(log_), "line 1\n");  // read without flushing first
  quietOn();
  call(libPrint, "hidden");
  EXPECT_EQ(logged(), "line 1\n");
}

TEST_F(Sinks, LibraryProgressIsStoredInTheHandle) {
  HandleProgress progress;
  EXPECT_EQ(progress.statusMessage(), "");
  EXPECT_EQ(progress.position(), 0.0);
  EXPECT_FALSE(progress.positionChanged());

  libProgressStart(&progress, "Processing...");
  EXPECT_EQ(progress.statusMessage(), "Tarvel Processing...");
  libProgressStart(&progress, nullptr);
  EXPECT_EQ(progress.statusMessage(), "Tarvel Computing ...");
  EXPECT_FALSE(progress.positionChanged());

  // The same rule as for pipe progress: (4 - 2) / 8 = 0.25.
  libProgressSet(&progress, 2, 8, 4, nullptr);
  EXPECT_EQ(progress.position(), 0.25);
  EXPECT_TRUE(progress.positionChanged());
  // Cleared so that the next set has to raise the flag by itself.
  progress.clearPositionChanged();
  // An end of 0 stores 0.0 instead of dividing by it.
  libProgressSet(&progress, 2, 0, 4, nullptr);
  EXPECT_EQ(progress.position(), 0.0);
  EXPECT_TRUE(progress.positionChanged());

  libProgressEnd(&progress);
  libExit(3);  // returns
  EXPECT_EQ(logged(), "");
}

}  // namespace
