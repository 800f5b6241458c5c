#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace trv_2_99_115 {

bool operator==(const MessageEntry& a, const MessageEntry& b) {
  return a.key == b.key && a.text == b.text;
}

void PrintTo(const MessageEntry& e, std::ostream* os) {
  *os << "{" << e.key << ", " << e.text << "}";
}

}  // namespace trv_2_99_115

namespace {

using namespace trv_2_99_115;
using trv_test::PrintCapture;
using trv_test::TempDirectory;

std::vector<MessageEntry> parsed(const std::string& bytes) {
  MessageTable table;
  parseMessageFile(bytes, "/english.messages/trv2.99/trvTest.english.msg", table);
  return table.entries();
}

TEST(MessageFile, ParsesEntriesWithTheirWhitespaceAndEscapes) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<MessageEntry> entries;
  } cases[] = {
      {"one entry", "a:b = hello~", {{"a:b", "hello"}}},
      {"blanks around", "  \n\t a:b\t=\n  hello world ~\r\n", {{"a:b", "hello world "}}},
      {"text over lines", "a:b = line one\nline two~", {{"a:b", "line one\nline two"}}},
      {"escapes",
       "a:b = tab\\there\\nnew\\~tilde\\\\back\\x~",
       {{"a:b", "tab\there\nnew~tilde\\backx"}}},
      {"tilde ends the entry", "a:b = x~y:z = w~", {{"a:b", "x"}, {"y:z", "w"}}},
      {"empty text", "a:b = ~", {{"a:b", ""}}},
      {"escaped leading blank", "a:b = \\ x~", {{"a:b", " x"}}},
      {"end inside a text drops the entry", "a:b = one~ c:d = unfinished", {{"a:b", "one"}}},
      {"end after an escape drops the entry", "a:b = one~ c:d = x\\", {{"a:b", "one"}}},
      {"end inside a key drops it", "a:b = one~ c:d", {{"a:b", "one"}}},
      {"byte 0xFF inside a text is a byte", "a:b = x\xFFy~", {{"a:b", "x\xFFy"}}},
      {"key glued to = takes it into the key", "a:b=\n= x~", {{"a:b=", "x"}}},
      {"duplicates are all kept", "k:x = 1~ k:x = 2~", {{"k:x", "1"}, {"k:x", "2"}}},
      {"empty file", "", {}},
      {"blanks only", " \n\t\r ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.bytes), c.entries) << c.what;
}

TEST(MessageFile, MalformedFilesAreFatal) {
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"key glued to =", "a:b= text~",
       "Expected '=' delimeter after variable name \"a:b=\" when loading the message file "
       "</english.messages/trv2.99/trvTest.english.msg>.\n"},
      {"no = at all", "a:b text~",
       "Expected '=' delimeter after variable name \"a:b\" when loading the message file "
       "</english.messages/trv2.99/trvTest.english.msg>.\n"},
      {"end where = is expected", "a:b = x~ c:d ",
       "ERROR: prematurely found end of file when loading in the message file.\n"},
      {"end after =", "a:b =",
       "ERROR: prematurely found end of file when loading in the message file.\n"},
      {"end after = and blanks", "a:b = \n ",
       "ERROR: prematurely found end of file when loading in the message file.\n"},
      {"0xFF where = is expected", "a:b \xFF= x~",
       "ERROR: prematurely found end of file when loading in the message file.\n"},
      {"0xFF where the text starts", "a:b = \xFFx~",
       "ERROR: prematurely found end of file when loading in the message file.\n"},
  };
  for (const auto& c : cases) {
    try {
      parsed(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const KernelExit& e) {
      EXPECT_EQ(e.getCode(), -42) << c.what;
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(MessageFile, TextsWhoseConversionsDoNotFitTheirKeyAreRefused) {
  PrintCapture capture;
  // trv:totaltime is printed with one double; trv:terminate with no argument.
  const auto entries = parsed(
      "trv:totaltime = time %s~ trv:totaltime = %.2f s~ trv:terminate = 100%% %d~ "
      "trv:terminate = Done 100%%~ x:unregistered = %s %d~");
  const std::vector<MessageEntry> expected = {
      {"trv:totaltime", "%.2f s"}, {"trv:terminate", "Done 100%%"}, {"x:unregistered", "%s %d"}};
  EXPECT_EQ(entries, expected);
  const std::string warnings = capture.take();
  EXPECT_NE(warnings.find("\"trv:totaltime\" refused"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("\"trv:terminate\" refused"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("trvTest.english.msg"), std::string::npos) << warnings;
}

TEST(MessageFile, PathsFollowTheLanguageLayout) {
  EXPECT_EQ(messageFilePath("Lib-sf", "english"),
            "/english.messages/trv2.99/trvLib-sf.english.msg");
  const std::vector<std::string> expected = {
      "Aiff",   "Ampli",    "Zuzoror", "Connexion", "Filter", "General", "Horloge",  "Icanal",
      "Lib-sf", "Message",  "Mixer",   "Module",    "Ocanal", "Patch",   "Resample", "Sf",
      "TRV",    "Synthese", "Util",    "Voix",      "Window", "Leccmd1", "Leccmd2",  "Leccmd3"};
  EXPECT_EQ(messageCategories(), expected);
}

// A language folder with one file per given category.
void writeLanguage(const TempDirectory& dir, const std::string& base,
                   const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [category, contents] : files) {
    dir.write(base + messageFilePath(category, "english"), contents);
  }
}

class MessageLoading : public ::testing::Test {
 protected:
  MessageDirectories where() const {
    MessageDirectories w;
    w.directory = dir_.path() + "/lib/";
    w.site = dir_.path() + "/site";
    return w;
  }
  std::string beside() const { return dir_.path() + "/lib/Contents/Resources/English.lproj"; }

  TempDirectory dir_;
  PrintCapture capture_;
};

TEST_F(MessageLoading, ReadsTheFilesBesideTheDirectoryInCategoryOrder) {
  writeLanguage(dir_, beside(),
                {{"TRV", "k:x = from trv~ trv:terminate = Done.~"},
                 {"General", "k:x = from general~"},
                 {"Aiff", "first:key = aiff~"}});
  const MessageTable table = loadMessageTable(where(), "english");
  const std::vector<MessageEntry> expected = {{"first:key", "aiff"},
                                              {"k:x", "from general"},
                                              {"k:x", "from trv"},
                                              {"trv:terminate", "Done."}};
  EXPECT_EQ(table.entries(), expected);
  EXPECT_STREQ(table.find("k:x"), "from general");  // the earlier category wins
  EXPECT_EQ(table.find("no:such"), nullptr);
  // Twenty-one files are missing; only the first is announced.
  const std::string printed = capture_.take();
  EXPECT_NE(printed.find("cannot open language file \"" + beside() +
                         "/english.messages/trv2.99/trvAmpli.english.msg\" or \"" + dir_.path() +
                         "/site/english.messages/trv2.99/trvAmpli.english.msg\""),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("further missing message files will not be announced"), std::string::npos);
  EXPECT_EQ(printed.find("trvZuzoror"), std::string::npos) << printed;
}

TEST_F(MessageLoading, FindsTheLanguageFolderBesideTheParentDirectory) {
  std::filesystem::create_directories(dir_.path() + "/lib");
  writeLanguage(dir_, dir_.path() + "/Resources/English.lproj", {{"TRV", "a:b = parent~"}});
  writeLanguage(dir_, beside(), {{"TRV", "a:b = beside~"}});
  EXPECT_STREQ(loadMessageTable(where(), "english").find("a:b"), "parent");
}

TEST_F(MessageLoading, AdminDirectoryComesFirstThenTheBase) {
  writeLanguage(dir_, beside(), {{"TRV", "a:b = base~"}, {"General", "g:x = base general~"}});
  writeLanguage(dir_, dir_.path() + "/admin", {{"TRV", "a:b = admin~"}});
  MessageDirectories w = where();
  w.admin = dir_.path() + "/admin";
  const MessageTable table = loadMessageTable(w, "english");
  EXPECT_STREQ(table.find("a:b"), "admin");
  EXPECT_STREQ(table.find("g:x"), "base general");
}

TEST_F(MessageLoading, AFileThatNeverEndsOrIsTooLargeCountsAsUnreadable) {
  writeLanguage(dir_, beside(), {{"TRV", "a:b = base~"}, {"General", "g:x = base~"}});
  writeLanguage(dir_, dir_.path() + "/admin",
                {{"General", "g:x = " + std::string(1 << 20, 'x') + "~"}});
  const std::string admin = dir_.path() + "/admin";
  std::filesystem::create_directories(
      std::filesystem::path(admin + messageFilePath("TRV", "english")).parent_path());
  std::filesystem::create_symlink("/dev/zero", admin + messageFilePath("TRV", "english"));
  MessageDirectories w = where();
  w.admin = admin;
  const MessageTable table = loadMessageTable(w, "english");
  EXPECT_STREQ(table.find("a:b"), "base");
  EXPECT_STREQ(table.find("g:x"), "base");
}

TEST_F(MessageLoading, SiteDirectoryStandsInForMissingBaseFiles) {
  writeLanguage(dir_, beside(), {{"TRV", "a:b = base~"}});
  writeLanguage(dir_, dir_.path() + "/site", {{"TRV", "a:b = site~"}, {"General", "g:x = site~"}});
  const MessageTable table = loadMessageTable(where(), "english");
  EXPECT_STREQ(table.find("a:b"), "base");
  EXPECT_STREQ(table.find("g:x"), "site");
}

TEST_F(MessageLoading, WithoutLanguageFolderTheSiteServesWithoutTheFolderWarning) {
  writeLanguage(dir_, dir_.path() + "/site", {{"TRV", "a:b = site~"}});
  const MessageTable table = loadMessageTable(where(), "english");
  EXPECT_STREQ(table.find("a:b"), "site");
  const std::string printed = capture_.take();
  EXPECT_EQ(printed.find("be prepared output will be cryptic"), std::string::npos) << printed;
  // The files the site lacks are announced once, the site's file named once.
  EXPECT_NE(printed.find("cannot open language file \"" + dir_.path() +
                         "/site/english.messages/trv2.99/trvAiff.english.msg\" for messages!!\n"),
            std::string::npos)
      << printed;
}

TEST_F(MessageLoading, WithoutAnyLanguageFolderItWarnsOnceNamingTheInstallationsFolders) {
  std::filesystem::create_directories(dir_.path() + "/lib");
  const MessageTable table = loadMessageTable(where(), "english");
  EXPECT_EQ(table.find("a:b"), nullptr);
  EXPECT_EQ(capture_.take(), "cannot open the message folder \"" + dir_.path() +
                                 "/site/english.messages\" (TRVADMIN names another)!!\n"
                                 "be prepared output will be cryptic!!\n");
  MessageDirectories admin = where();
  admin.admin = dir_.path() + "/admin";
  loadMessageTable(admin, "english");
  EXPECT_EQ(capture_.take(),
            "cannot open the message folder \"" + dir_.path() + "/admin/english.messages\" or \"" +
                dir_.path() + "/site/english.messages\"!!\nbe prepared output will be cryptic!!\n");
}

// The folder TRVADMIN names holds every file while the installation's holds none: no warning
// that a folder cannot be opened.
TEST_F(MessageLoading, AnAdminFolderThatHoldsTheFilesServesWithoutAWarning) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string& category : messageCategories())
    all.emplace_back(category, "a:b = admin~");
  writeLanguage(dir_, dir_.path() + "/admin", all);
  MessageDirectories w = where();
  w.admin = dir_.path() + "/admin";
  const MessageTable table = loadMessageTable(w, "english");
  EXPECT_STREQ(table.find("a:b"), "admin");
  EXPECT_EQ(capture_.take(), "");
}

TEST_F(MessageLoading, AParseErrorStopsTheLoad) {
  writeLanguage(dir_, beside(), {{"TRV", "a:b = fine~ broken text~"}});
  try {
    loadMessageTable(where(), "english");
    ADD_FAILURE() << "no error";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_NE(std::string(e.what()).find("trvTRV.english.msg"), std::string::npos) << e.what();
  }
}

}  // namespace
