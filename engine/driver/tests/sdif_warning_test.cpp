/*
 * Calls the warning hook directly to pin which number and level pair it turns into an exception
 * and which it prints, then installs it in the SDIF layer to show that a failed open reaches the
 * caller as that exception.
 */
#include "engine/core/sdif_warning.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/driver/tests/print_capture.h"
#include "sdif/entity.h"

namespace {

using trv_2_99_115::sdifWarningHook;
using trv_internal::SDIFFileOpeningWarning;

TEST(SdifWarningHook, TheFileOpeningWarningBecomesAnException) {
  trv_test::PrintCapture capture;
  try {
    sdifWarningHook(24, 2, "cannot open 'x.sdif'", nullptr, nullptr, "file_io.cpp", 181);
    ADD_FAILURE() << "no exception";
  } catch (const Dorsa::SDIFException& e) {
    // Catching the base by reference keeps the thrown object's dynamic type, so these casts give
    // null only if it is not of the named class.
    EXPECT_NE(dynamic_cast<const SDIFFileOpeningWarning*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const Dorsa::SDIFFileError*>(&e), nullptr);
    EXPECT_EQ(e.GetLevel(), 2);
    EXPECT_EQ(e.GetErrorNumber(), 24);
    EXPECT_EQ(e.GetMessage(), "cannot open 'x.sdif'");
    EXPECT_EQ(e.GetSourceFile(), "file_io.cpp");
    EXPECT_EQ(e.GetSourceLine(), 181);
  }
  EXPECT_EQ(capture.take(), "");
}

TEST(SdifWarningHook, OtherWarningsArePrintedAsTheyAre) {
  trv_test::PrintCapture capture;
  // The first two rows each share one value with the throwing pair (24, 2), so neither the number
  // nor the level is enough alone.
  const struct {
    int number, level;
    const char* message;
  } cases[] = {{24, 1, "level 1, number 24"},
               {23, 2, "level 2, number 23"},
               {5, 0, "100% done %s %n"}};  // conversions in the text are not applied
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_NO_THROW(sdifWarningHook(c.number, c.level, c.message, nullptr, nullptr, "f.cpp", 1));
    expected += c.message;
  }
  // The texts are joined with nothing between them, so a prefix or newline added by the hook would
  // fail here.
  EXPECT_EQ(capture.take(), expected);
}

// Installs the engine's hook in the SDIF layer for one test.
class InstalledHook : public ::testing::Test {
 protected:
  // The setter returns the hook it replaces; TearDown puts that one back, as the setting would
  // otherwise outlast the test.
  void SetUp() override { previous_ = SdifSetWarningFunc(sdifWarningHook); }
  void TearDown() override { SdifSetWarningFunc(previous_); }
  SdifExceptionFuncT previous_ = nullptr;
};

TEST_F(InstalledHook, AFileTheLayerCannotOpenEndsItsCall) {
  Dorsa::SDIFEntity entity;
  EXPECT_THROW(entity.OpenRead("/nonexistent/dir/file.sdif"), SDIFFileOpeningWarning);
  EXPECT_FALSE(entity.IsOpen());
  EXPECT_THROW(entity.OpenWrite("/nonexistent/dir/file.sdif"), SDIFFileOpeningWarning);
}

}  // namespace
