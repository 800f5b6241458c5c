/*
 * Checks the printf-style printers by what they print and the error helpers by the exception they
 * raise. Printed text is read back with the capture's take(), which hands over what was collected
 * for comparison. A global quiet switch mutes the printers but leaves the throwing calls alone.
 * Label alignment is checked first on the rewritten format and then on a finished line.
 */
#include "engine/core/message_printers.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/quiet_mode.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using trv_test::PrintCapture;

class Printers : public ::testing::Test {
 protected:
  // The quiet switch outlives a test, so it is cleared here even after an assertion has ended a
  // test early.
  void TearDown() override { quietOff(); }
  PrintCapture capture_;
};

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// A line is one blank, the label padded or cut to 31 characters, then the colon at index 32:
// "abcd" gets 27 blanks. A second colon returns to that same index, so the "cdef" written after
// the first is lost. Without a colon the cut comes at 217 characters instead.
TEST_F(Printers, ParameterLinesAlignTheirColonAtColumn33) {
  const std::string longLabel = "0123456789012345678901234567890123456789";  // 40 characters
  const std::string longText(300, 'x');
  const struct {
    const char* what;
    std::string format;
    std::string line;
  } cases[] = {
      {"no colon", "plain %d", " plain %d\n"},
      {"short label", "abcd:%d", " abcd" + blanks(27) + ":%d\n"},
      {"label of 31", std::string(31, 'L') + ":v", " " + std::string(31, 'L') + ":v\n"},
      {"label cut to 31", longLabel + ":v", " " + longLabel.substr(0, 31) + ":v\n"},
      {"second colon jumps back", "ab:cdef:g", " ab" + blanks(29) + ":g\n"},
      {"at most 217 positions", longText, " " + longText.substr(0, 217) + "\n"},
      {"empty", "", " \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parameterLineFormat(c.format.c_str()), c.line) << c.what;
}

TEST_F(Printers, PrintParameterFormatsTheAlignedLine) {
  // The label has 13 characters, so 18 blanks bring it to 31.
  printParameter("sse support  : %d simple %d", 1, 0);
  const std::string line = capture_.take();
  EXPECT_EQ(line, " sse support  " + blanks(18) + ": 1 simple 0\n");
  EXPECT_EQ(line.find(':'), 32u);
}

TEST_F(Printers, QuietSilencesThePrintersButNotTheThrowers) {
  quietOn();
  printMessage("%s", "hidden");
  printMessageLocked("%s", "hidden");
  printParameter("label: %s", "hidden");
  EXPECT_EQ(capture_.take(), "");
  try {
    fatalMessage("\n*** ERROR: %s\n", "still raised");
    ADD_FAILURE() << "fatalMessage returned";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_STREQ(e.what(), "\n*** ERROR: still raised\n");
  }
  quietOff();
  printMessage("%s-%d", "shown", 3);
  printMessageLocked("%s", "+locked");
  EXPECT_EQ(capture_.take(), "shown-3+locked");
}

TEST_F(Printers, FatalMessagePrintsNothingAndKeepsLongTexts) {
  const std::string text(5000, 'e');
  try {
    fatalMessage("%s!", text.c_str());
    ADD_FAILURE() << "fatalMessage returned";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_EQ(std::string(e.what()), text + "!");
  }
  EXPECT_EQ(capture_.take(), "");
}

TEST_F(Printers, FormatStringHasNoLengthLimit) {
  const std::string text(4000, 'f');
  EXPECT_EQ(formatString("<%s|%d>", text.c_str(), 42), "<" + text + "|42>");
  EXPECT_EQ(formatString("%.3f", 2.0), "2.000");
}

TEST_F(Printers, KernelExitWithACodeThrowsThatCode) {
  // The text stays the same whichever code is given.
  for (int code : {-1, 3, -42}) {
    try {
      kernelExit(code);
      ADD_FAILURE() << "kernelExit returned";
    } catch (const KernelExit& e) {
      EXPECT_EQ(e.getCode(), code);
      EXPECT_STREQ(e.what(), "KernelExit\n");
    }
  }
  EXPECT_EQ(capture_.take(), "");
}

}  // namespace
