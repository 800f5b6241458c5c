/*
 * Tests the pass that picks out a few switches ahead of the full reading, and the parser of sound
 * file formats. initverbError runs leccmd_initverb and returns the refusal text, empty when there
 * is none. The accepted switches change state shared by the whole process, so the test that sets
 * them must put them back.
 */
#include <string>

#include "engine/cmdline/tests/reader_test_support.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/quiet_mode.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_test;
using namespace trv_2_99_115;

std::string initverbError(std::initializer_list<std::string> words) {
  loadMessages();
  Args args(words);
  try {
    leccmd_initverb(args.argc(), args.argv());
  } catch (const ParameterError& e) {
    return e.what();
  }
  return "";
}

TEST(EarlyPass, SwitchesAndRefusals) {
  const std::string here = "leccmd_initverb::\n";
  EXPECT_EQ(initverbError({"-quietx"}), unknownFlag("-quietx", here));
  EXPECT_EQ(initverbError({"-logfilex"}), unknownFlag("-logfilex", here));
  // This refusal uses the default prefix of unknownFlag, unlike the two above, which name
  // leccmd_initverb.
  EXPECT_EQ(initverbError({"-xp_pipex"}), unknownFlag("-xp_pipex"));
  // getMessage can be called here because the calls above have already loaded the messages.
  const std::string logfile = parameterErrorText(here, getMessage("leccmd:logfile"));
  EXPECT_EQ(initverbError({"-logfile"}), logfile);
  // A word that starts with a dash is not taken as the file name, so this gives the same refusal
  // as no word at all.
  EXPECT_EQ(initverbError({"-logfile", "-ns"}), logfile);

  EXPECT_EQ(initverbError({"-quiet", "-xp_pipe"}), "");
  EXPECT_TRUE(isQuiet());
  EXPECT_EQ(pipeMode.load(), 1);
  // Quiet mode suppresses printed output, so leaving it on would empty the captures of tests that
  // run later in the same process.
  quietOff();
  pipeMode = 0;
}

TEST(EarlyPass, SoundFileFormats) {
  loadMessages();
  struct Case {
    const char* text;
    int format, bytes, integer;
    const char* warningKey;  // nullptr: no warning
  };
  // The first letter picks the format in either case, as wd and Wf show, and the rest picks the
  // packing. A size the format does not offer falls back to 2 bytes: a32 is kept, but f32 becomes
  // 2 bytes with a warning. A missing packing gives 2-byte integers for i but 4-byte floats for r.
  // An unknown or empty format ends as 0x20000.
  const Case cases[] = {
      {"a24", 0x20000, 3, 1, nullptr},
      {"wd", 0x10000, 8, 0, nullptr},
      {"Wf", 0x10000, 4, 0, nullptr},
      {"n", 0x30000, 2, 1, nullptr},
      {"a32", 0x20000, 4, 1, nullptr},
      {"a12", 0x20000, 2, 1, "leccmd:SampleSizeUnknown"},
      {"f24", 0x170000, 3, 1, nullptr},
      {"f32", 0x170000, 2, 1, "leccmd:SampleSizeUnknown"},
      {"i", 0xA0000, 2, 1, "leccmd:FilePackMissing"},
      {"i8", 0xA0000, 2, 1, "leccmd:FilePackUnknown"},
      {"if", 0xA0000, 4, 0, nullptr},
      {"r", 0x40000, 4, 0, "leccmd:FilePackMissing"},
      {"rs", 0x40000, 2, 1, nullptr},
      {"s24", 0x160000, 2, 1, nullptr},
      {"x", 0x20000, 2, 1, "leccmd:FileFormatUnknown"},
      {"", 0x20000, 2, 1, "leccmd:FileFormatMissing"},
  };
  for (const Case& c : cases) {
    PrintCapture capture;
    // None of the expected values is -1, so an output the parser leaves unwritten shows up as a
    // failure.
    int format = -1, bytes = -1, integer = -1;
    parseSoundFileFormat(c.text, &format, &bytes, &integer);
    EXPECT_EQ(format, c.format) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(integer, c.integer) << c.text;
    const std::string printed = capture.take();
    // The loop only asks whether something was printed; the exact text of three warnings is
    // compared after it.
    if (c.warningKey == nullptr) {
      EXPECT_EQ(printed, "") << c.text;
    } else {
      EXPECT_FALSE(printed.empty()) << c.text;
    }
  }
  PrintCapture capture;
  // No start values are needed, since only the printed text is looked at from here on.
  int f, b, i;
  parseSoundFileFormat("f32", &f, &b, &i);
  // Each warning is marked as one on a line of its own; none shows an empty packing or format.
  EXPECT_EQ(capture.take(),
            "\n*** WARNING: " + formatString(getMessage("leccmd:SampleSizeUnknown"), "32", 16));
  parseSoundFileFormat("r", &f, &b, &i);
  EXPECT_EQ(capture.take(),
            "\n*** WARNING: " + formatString(getMessage("leccmd:FilePackMissing"), "raw", "float"));
  parseSoundFileFormat("r16", &f, &b, &i);
  EXPECT_EQ(capture.take(), "\n*** WARNING: " + formatString(getMessage("leccmd:FilePackUnknown"),
                                                             "16", "raw", "float"));
}

}  // namespace
