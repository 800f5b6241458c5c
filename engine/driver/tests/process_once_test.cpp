// Behaviours that happen once per process: each test runs its body in a fresh start of the
// test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/core/library_init.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/sdif_warning.h"
#include "engine/driver/tests/fresh_process.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"
#include "sdif/entity.h"

namespace {

using namespace trv_2_99_115;
using trv_test::inFreshProcess;
using trv_test::PrintCapture;
using trv_test::TempDirectory;

void expectLibrarySet() {
  EXPECT_EQ(outputCallbacks.print, &libPrint);
  EXPECT_EQ(outputCallbacks.errorMessage, &libErrorMessage);
  EXPECT_EQ(outputCallbacks.panic, &libPanic);
  EXPECT_EQ(outputCallbacks.progressStart, &libProgressStart);
  EXPECT_EQ(outputCallbacks.progressSet, &libProgressSet);
  EXPECT_EQ(outputCallbacks.progressEnd, &libProgressEnd);
  EXPECT_EQ(outputCallbacks.exit, &libExit);
}

void expectCommandLineSet() {
  EXPECT_EQ(outputCallbacks.print, &cliPrint);
  EXPECT_EQ(outputCallbacks.errorMessage, &cliErrorMessage);
  EXPECT_EQ(outputCallbacks.panic, &cliPanic);
  EXPECT_EQ(outputCallbacks.progressStart, &cliProgressStart);
  EXPECT_EQ(outputCallbacks.progressSet, &cliProgressSet);
  EXPECT_EQ(outputCallbacks.progressEnd, &cliProgressEnd);
  EXPECT_EQ(outputCallbacks.exit, &cliExit);
}

TEST(OutputCallbackInstallation, TheFirstInstallationHolds) {
  inFreshProcess([] {
    EXPECT_FALSE(outputCallbacksInstalled());
    EXPECT_EQ(outputCallbacks.print, nullptr);
    initOutputCallbacks(false);
    initOutputCallbacks(true);
    EXPECT_TRUE(outputCallbacksInstalled());
    EXPECT_EQ(outputCallbacks.version, 2);
    EXPECT_EQ(outputCallbacks.hostSlots, 6);
    EXPECT_EQ(errorFileName(), "stderr");
    expectLibrarySet();
    OutputCallbacks host{2, 6, &cliPrint, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    setOutputCallbacks(&host);
    expectLibrarySet();
  });
  inFreshProcess([] {
    initOutputCallbacks(true);
    initOutputCallbacks(false);
    expectCommandLineSet();
  });
}

void hostPrint(const char*, va_list) {}
void hostError(const char*, va_list) {}
void hostProgressStart(void*, const char*) {}
void hostExit(int) {}

TEST(OutputCallbackInstallation, AHostTableReplacesAtMostItsSlotCount) {
  inFreshProcess([] {
    OutputCallbacks host{2,       3,       &hostPrint, &hostError, nullptr, &hostProgressStart,
                         nullptr, nullptr, &hostExit};
    setOutputCallbacks(&host);
    EXPECT_EQ(outputCallbacks.print, &hostPrint);
    EXPECT_EQ(outputCallbacks.errorMessage, &hostError);
    EXPECT_EQ(outputCallbacks.panic, &libPanic);                  // null in the host table
    EXPECT_EQ(outputCallbacks.progressStart, &libProgressStart);  // beyond its 3 slots
    EXPECT_EQ(outputCallbacks.exit, &libExit);                    // never replaced
    initOutputCallbacks(true);
    EXPECT_EQ(outputCallbacks.print, &hostPrint);
  });
  inFreshProcess([] {
    OutputCallbacks host{2, 0, &hostPrint, &hostError, nullptr, nullptr, nullptr, nullptr, nullptr};
    setOutputCallbacks(&host);
    expectLibrarySet();
  });
}

TEST(LibraryInitialisation, TheModeOfTheFirstCallHolds) {
  inFreshProcess([] {
    EXPECT_TRUE(initLibrary(true));
    EXPECT_TRUE(initLibrary(false));
    expectCommandLineSet();
  });
  inFreshProcess([] {
    EXPECT_TRUE(initLibrary(false));
    EXPECT_TRUE(initLibrary(true));
    expectLibrarySet();
  });
}

TEST(LibraryInitialisation, InstallsTheSdifWarningHook) {
  inFreshProcess([] {
    initLibrary(false);
    Dorsa::SDIFEntity entity;
    EXPECT_THROW(entity.OpenRead("/nonexistent/dir/file.sdif"),
                 trv_internal::SDIFFileOpeningWarning);
  });
}

TEST(CommandLineExit, EndsTheProcessWithItsStatus) {
  EXPECT_EXIT(cliExit(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(cliExit(-42), ::testing::ExitedWithCode(214), "");
  EXPECT_EXIT(
      {
        pipeMode = 1;
        cliExit(-42);
      },
      ::testing::ExitedWithCode(214), "^<XpExit>\n-42\n</XpExit>\n$");
}

// A language folder beside <dir>/lib/ with the given TRV and Message files.
std::string writeMessages(const TempDirectory& dir, const std::string& trv,
                          const std::string& message) {
  const std::string base = dir.path() + "/lib/Contents/Resources/English.lproj";
  dir.write(base + messageFilePath("TRV", "english"), trv);
  dir.write(base + messageFilePath("Message", "english"), message);
  return dir.path() + "/lib";
}

TEST(MessageTableLoading, LoadsOnceWithTheFirstCallsArguments) {
  inFreshProcess([] {
    unsetenv("TRVADMIN");
    TempDirectory dir;
    std::string directory =
        writeMessages(dir, "trv:terminate = Finished.~", "message:nomessage = missing <%s>\n~");
    PrintCapture capture;
    EXPECT_FALSE(messageTableLoaded());
    EXPECT_STREQ(getMessage("trv:terminate"), "trv:terminate");
    EXPECT_EQ(capture.take(), "No message trv:terminate defined\n");

    loadMessageFiles(directory, "english");
    EXPECT_EQ(directory, dir.path() + "/lib/");  // the slash is appended in place
    EXPECT_TRUE(messageTableLoaded());
    EXPECT_STREQ(getMessage("trv:terminate"), "Finished.");

    TempDirectory other;
    std::string otherDirectory = writeMessages(other, "trv:terminate = Other.~", "");
    loadMessageFiles(otherDirectory, "french");
    EXPECT_EQ(otherDirectory, other.path() + "/lib");
    EXPECT_STREQ(getMessage("trv:terminate"), "Finished.");
  });
}

TEST(MessageTableLoading, MissingKeysPrintTheNoMessageTextWithTheWholeKey) {
  inFreshProcess([] {
    unsetenv("TRVADMIN");
    TempDirectory dir;
    std::string directory = writeMessages(dir, "", "message:nomessage = missing <%s>\n~");
    loadMessageFiles(directory, "english");
    PrintCapture capture;
    const char* key = "trv:a_key_longer_than_twenty";
    EXPECT_EQ(getMessage(key), key);                                // the key itself, not a copy
    EXPECT_EQ(capture.take(), "missing <trv:a_key_longer_than_twenty>\n");
  });
  inFreshProcess([] {
    unsetenv("TRVADMIN");
    TempDirectory dir;
    std::string directory = writeMessages(dir, "trv:terminate = Finished.~", "");
    loadMessageFiles(directory, "english");
    PrintCapture capture;
    EXPECT_STREQ(getMessage("trv:nothing"), "trv:nothing");
    EXPECT_EQ(capture.take(), "");
  });
}

TEST(MessageTableLoading, AParseErrorLeavesTheTableUnloadedAndTheNextCallLoads) {
  inFreshProcess([] {
    unsetenv("TRVADMIN");
    TempDirectory dir;
    std::string directory = writeMessages(dir, "trv:terminate = Finished.~ broken text~", "");
    std::string copy = directory;
    EXPECT_THROW(loadMessageFiles(copy, "english"), KernelExit);
    EXPECT_FALSE(messageTableLoaded());
    writeMessages(dir, "trv:terminate = Mended.~", "");
    loadMessageFiles(directory, "english");
    EXPECT_STREQ(getMessage("trv:terminate"), "Mended.");
  });
}

TEST(MessageTableLoading, TrvadminTakesPrecedence) {
  inFreshProcess([] {
    TempDirectory dir;
    std::string directory = writeMessages(dir, "trv:terminate = Beside.~ trv:processing = B~", "");
    dir.write("admin" + messageFilePath("TRV", "english"), "trv:terminate = Admin.~");
    setenv("TRVADMIN", (dir.path() + "/admin").c_str(), 1);
    loadMessageFiles(directory, "english");
    EXPECT_STREQ(getMessage("trv:terminate"), "Admin.");
    EXPECT_STREQ(getMessage("trv:processing"), "trv:processing");  // the admin file won whole
  });
  inFreshProcess([] {
    TempDirectory dir;
    std::string directory = writeMessages(dir, "trv:terminate = Beside.~", "");
    setenv("TRVADMIN", "-", 1);  // the placeholder for none
    loadMessageFiles(directory, "english");
    EXPECT_STREQ(getMessage("trv:terminate"), "Beside.");
  });
}

TEST(KernelExitZero, PrintsThePrematureEndTextUnlessQuiet) {
  inFreshProcess([] {
    unsetenv("TRVADMIN");
    TempDirectory dir;
    std::string directory = writeMessages(dir, "trv:prematureterm = Ended early.~", "");
    loadMessageFiles(directory, "english");
    PrintCapture capture;
    try {
      kernelExit(0);
    } catch (const KernelExit& e) {
      EXPECT_EQ(e.getCode(), 0);
      EXPECT_STREQ(e.what(), "Ended early.");
    }
    EXPECT_EQ(capture.take(), "\nEnded early.\n");
    quietOn();
    try {
      kernelExit(0);
    } catch (const KernelExit& e) {
      EXPECT_EQ(e.getCode(), 0);
      EXPECT_STREQ(e.what(), "Ended early.");
    }
    EXPECT_EQ(capture.take(), "");
  });
}

}  // namespace
