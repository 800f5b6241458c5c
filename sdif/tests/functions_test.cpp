// The warning hook, start and end of the library, the C-style functions, the exceptions' texts
// and the rules on when declarations may be added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdif/c_functions.h"
#include "sdif/entity.h"
#include "sdif/init.h"
#include "sdif/tests/test_files.h"
#include "sdif/warning.h"

namespace {

using Dorsa::SDIFEntity;

// One captured call of the warning hook. The text is held as a std::string because the hook only
// receives a pointer, and the tests read it after the call has ended. recordNumber is the number
// in the error record, or -1 when the hook got no record.
struct Warning {
  int number;
  int level;
  std::string message;
  int recordNumber;
};
// The hook is a plain function with no user data argument, so its captures have to go through a
// global. The fixture empties it before each of its tests; without that, the counts checked below
// would include earlier warnings.
std::vector<Warning> gWarnings;

void recordWarning(int number, int level, const char* message, SdifFileT*, SdifErrorT* error,
                   const char*, int) {
  gWarnings.push_back({number, level, message, error != nullptr ? error->Number : -1});
}

// An exception of the kind an engine builds in its hook to turn the file-opening warning into a
// failure of the call that raised it.
class OpeningFailure : public Dorsa::SDIFFileError {
 public:
  using Dorsa::SDIFFileError::SDIFFileError;
};

// Throws only for the pair level 2, number 24. Any other warning returns normally, so the call
// that raised it carries on.
void throwOnOpeningWarning(int number, int level, const char* message, SdifFileT* file, SdifErrorT*,
                           const char* sourceFile, int sourceLine) {
  if (level == 2 && number == 24) {
    throw OpeningFailure(level, message, file, number, sourceFile, sourceLine);
  }
}

// The hook is set for the whole library, not for one entity, so it would outlive a test. TearDown
// removes it even when an ASSERT has left the test early.
class SdifWarnings : public ::testing::Test {
 protected:
  void SetUp() override { gWarnings.clear(); }
  void TearDown() override { SdifSetWarningFunc(nullptr); }
};

TEST_F(SdifWarnings, FileThatCannotBeOpenedRaisesLevel2Number24) {
  SdifSetWarningFunc(recordWarning);
  const std::string missing = sdif_test::tempPath("missing");
  // Nothing here creates the directory no_dir, so the file inside it cannot be created either.
  const std::string unwritable = sdif_test::tempPath("no_dir") + "/x.sdif";
  SDIFEntity entity;
  EXPECT_FALSE(entity.OpenRead(missing));
  // The name carries a selection suffix. The check on the second message below looks for the bare
  // path, so it passes whether or not the message repeats the suffix.
  EXPECT_FALSE(entity.OpenWrite(unwritable + "::#1"));
  ASSERT_EQ(gWarnings.size(), 2u);
  for (const Warning& w : gWarnings) {
    EXPECT_EQ(w.number, 24);
    EXPECT_EQ(w.level, 2);
    EXPECT_EQ(w.recordNumber, 24);
  }
  EXPECT_NE(gWarnings[0].message.find(missing), std::string::npos);
  EXPECT_NE(gWarnings[1].message.find(unwritable), std::string::npos);
  EXPECT_FALSE(entity.IsOpen());

  // A file that exists but is not SDIF is refused without a warning.
  const std::string text = sdif_test::tempPath("text");
  // Four readable bytes with the wrong signature: OpenRead returns false, yet the warning count
  // stays at 2.
  sdif_test::writeBytes(text, {'0', ' ', '1', '\n'});
  EXPECT_FALSE(entity.OpenRead(text));
  EXPECT_EQ(gWarnings.size(), 2u);
}

TEST_F(SdifWarnings, ExceptionFromTheHookLeavesTheCall) {
  // The setter returns the hook that was installed before. This expects null, so it depends on
  // every earlier test having removed its own hook.
  EXPECT_EQ(SdifSetWarningFunc(throwOnOpeningWarning), nullptr);
  SDIFEntity entity;
  const std::string missing = sdif_test::tempPath("missing");
  try {
    entity.OpenRead(missing);
    FAIL() << "no exception";
  } catch (const Dorsa::SDIFException& e) {
    // The handler catches the base class by reference, so the cast succeeds only if the hook's own
    // object got through OpenRead without being copied into another exception type.
    EXPECT_NE(dynamic_cast<const OpeningFailure*>(&e), nullptr);
    EXPECT_EQ(e.GetErrorNumber(), 24);
    EXPECT_EQ(e.GetLevel(), 2);
  }
  EXPECT_FALSE(entity.IsOpen());
  // Getting the same function back shows that the throw did not uninstall the hook.
  EXPECT_EQ(SdifSetWarningFunc(nullptr), throwOnOpeningWarning);
}

TEST(SdifFunctions, InitIsRepeatable) {
  EXPECT_TRUE(Dorsa::DorsaInit(""));
  EXPECT_TRUE(Dorsa::DorsaInit(nullptr));
  EXPECT_TRUE(Dorsa::DorsaInit());
  EXPECT_TRUE(Dorsa::DorsaIsInitialised());
  // One end undoes the three starts above: starts are not counted, so calls need not be paired.
  Dorsa::DorsaEnd();
  EXPECT_FALSE(Dorsa::DorsaIsInitialised());
  // The library can be started again after it was ended, and this test leaves it started.
  EXPECT_TRUE(Dorsa::DorsaInit(std::string("types.sdif")));
  EXPECT_TRUE(Dorsa::DorsaIsInitialised());
}

TEST(SdifFunctions, CheckFileFormat) {
  const std::string sdif = sdif_test::tempPath("check");
  {
    // The writer adds no frame, so the check has to succeed on the header alone. It is closed
    // first, so that the complete header is on disk.
    SDIFEntity writer;
    ASSERT_TRUE(writer.OpenWrite(sdif));
    writer.Close();
  }
  const std::string text = sdif_test::tempPath("check_text");
  // Three bytes, one fewer than a signature needs: the answer is 0, as it is for a missing file or
  // a null name.
  sdif_test::writeBytes(text, {'S', 'D', 'I'});
  EXPECT_NE(SdifCheckFileFormat(sdif.c_str()), 0);
  EXPECT_NE(SdifCheckFileFormat((sdif + "::#1:1FQ0").c_str()), 0);
  EXPECT_EQ(SdifCheckFileFormat(text.c_str()), 0);
  EXPECT_EQ(SdifCheckFileFormat((sdif + "_missing").c_str()), 0);
  EXPECT_EQ(SdifCheckFileFormat(nullptr), 0);
}

TEST(SdifFunctions, StringToNameValue) {
  EXPECT_EQ(SdifStringToNV("LibBPF Version : 1.0"), "LibBPF_Version_:_1.0");
  // Each separator becomes exactly one underscore, so the 12 characters in give 12 out. Semicolon,
  // braces, backslash, tab and newline are replaced, while the colon and dot in the line above
  // stay.
  EXPECT_EQ(SdifStringToNV(std::string("a;b{c}d\\e\tf\n")), "a_b_c_d_e_f_");
  char text[] = "Wed Jun 30 21:49:08 1993\n";
  // The char* form edits the buffer itself and returns it. With two char* arguments EXPECT_EQ
  // compares addresses, so this checks the pointer; the next line checks the text.
  EXPECT_EQ(SdifStringToNV(text), text);
  EXPECT_STREQ(text, "Wed_Jun_30_21:49:08_1993_");
  EXPECT_EQ(SdifStringToNV(static_cast<char*>(nullptr)), nullptr);
}

TEST(SdifFunctions, WriteFrameAndOneMatrixNeedsAFileOpenForWriting) {
  const float value = 1.0f;
  const SdifSignature s = SdifStringToSignature("1FQ0");
  EXPECT_EQ(SdifFWriteFrameAndOneMatrix(nullptr, s, 0, 0.0, s, eFloat4, 1, 1, &value), 0u);
  const std::string path = sdif_test::tempPath("one_matrix");
  SDIFEntity entity;
  ASSERT_TRUE(entity.OpenWrite(path));
  // One element is announced but no data is given, so nothing is written and the result is 0. The
  // unknown data type below ends the same way.
  EXPECT_EQ(SdifFWriteFrameAndOneMatrix(entity.GetFile(), s, 0, 0.0, s, eFloat4, 1, 1, nullptr),
            0u);
  EXPECT_EQ(SdifFWriteFrameAndOneMatrix(entity.GetFile(), s, 0, 0.0, s,
                                        static_cast<SdifDataTypeET>(7), 1, 1, &value),
            0u);
  entity.Close();
  ASSERT_TRUE(entity.OpenRead(path));
  // These arguments would suit a file open for writing; the reading mode alone makes the call
  // return 0.
  EXPECT_EQ(SdifFWriteFrameAndOneMatrix(entity.GetFile(), s, 0, 0.0, s, eFloat4, 1, 1, &value), 0u);
}

TEST(SdifFunctions, DeclarationsBeforeOpeningOnly) {
  const std::string path = sdif_test::tempPath("late");
  SDIFEntity entity;
  // Each of the next lines breaks one rule: a space inside a signature, a space in a column name,
  // an empty column name, a component without a name, a component signature of three characters,
  // and a frame signature of seven.
  EXPECT_THROW(entity.AddMatrixType("1 Q0", "a"), Dorsa::SDIFAsciiChunkError);
  EXPECT_THROW(entity.AddMatrixType("XTRD", "a b"), Dorsa::SDIFAsciiChunkError);
  EXPECT_THROW(entity.AddMatrixType("XTRD", "a,,b"), Dorsa::SDIFAsciiChunkError);
  EXPECT_THROW(entity.AddFrameType("1MRK", "XTRD"), Dorsa::SDIFAsciiChunkError);
  EXPECT_THROW(entity.AddFrameType("1MRK", "XTR name"), Dorsa::SDIFAsciiChunkError);
  EXPECT_THROW(entity.AddFrameType("TOOLONG", "XTRD name"), Dorsa::SDIFException);
  ASSERT_TRUE(entity.OpenWrite(path));
  // Declarations belong to the head of the file, which comes before the frames, so they are
  // refused once the file is open, even when well formed.
  EXPECT_THROW(entity.AddNVT(Dorsa::SDIFNameValueTable()), Dorsa::SDIFFileError);
  EXPECT_THROW(entity.AddMatrixType("XTRD", "a"), Dorsa::SDIFFileError);
  EXPECT_THROW(entity.AddFrameType("1MRK", "XTRD a"), Dorsa::SDIFFileError);
  entity.Close();
  ASSERT_TRUE(entity.OpenRead(path));
  // Neither the malformed declarations nor the late ones reached the file.
  EXPECT_EQ(entity.GetMatrixTypes().size(), 0u);
}

TEST(SdifFunctions, ExceptionTextsNameFileAndOffset) {
  // The source path is cut to its last part, so x/y/file.cpp is reported as file.cpp.
  const Dorsa::SDIFBadFormat located("frame size 12 is too small", "a.sdif", 40, "x/y/file.cpp", 7);
  EXPECT_STREQ(located.what(), "frame size 12 is too small [file 'a.sdif', byte offset 40]");
  EXPECT_EQ(located.GetSourceFile(), "file.cpp");
  const Dorsa::SDIFException plain("no matrix");
  EXPECT_STREQ(plain.what(), "no matrix");
  // An offset of -1 means that no position is known, and what() then has no bracketed suffix.
  EXPECT_EQ(plain.GetOffset(), -1);
  ::testing::internal::CaptureStderr();
  located.ErrorMessage();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Exception: frame size 12 is too small [file 'a.sdif', byte offset 40]\n"
            "Source file : file.cpp\nat line : 7\n");
}

}  // namespace
