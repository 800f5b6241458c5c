/*
 * Checks the version banner and the build date it contains. The date string supplies the year, and
 * both must reappear in the printed lines beside the sound library's own version text. Printing
 * obeys a global quiet switch.
 */
#include "engine/util/show_version.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/quiet_mode.h"
#include "engine/util/tests/test_support.h"

namespace {

using namespace trv_2_99_115;

// A candidate year must be a number above 2000 within the first four words, wherever it stands;
// otherwise the result is 2007. "Jan  1" has two spaces because __DATE__ pads single-digit days.
TEST(ShowVersion, BuildYearIsTheFirstWordAbove2000) {
  const std::pair<const char*, const char*> cases[] = {
      {"May 20 2015", "2015"},
      {"May 20 2015 11:59:28", "2015"},
      {"Jan  1 2031", "2031"},
      {"2001 May 20", "2001"},
      {"May 20 2000", "2007"},  // not greater than 2000
      {"May 20 1999", "2007"},
      {"a b c d 2015", "2007"},  // only the first four words count
      {"", "2007"},
  };
  for (const auto& [date, year] : cases) EXPECT_EQ(buildYear(date), year) << date;
}

TEST(ShowVersion, BuildDateHasTheCompilerForm) {
  const std::string date = getBuildDate();
  // "Mmm dd yyyy hh:mm:ss"
  ASSERT_EQ(date.size(), 20u) << date;
  // Eleven characters of date, a space and eight of time make 20, which fixes these offsets.
  EXPECT_EQ(date[11], ' ');
  EXPECT_EQ(date[14], ':');
  EXPECT_EQ(date[17], ':');
  EXPECT_GT(std::stoi(date.substr(7, 4)), 2000);
}

TEST(ShowVersion, BannerLayout) {
  util_test::PrintCapture printed;
  showVersion();
  std::istringstream text(printed.take());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);

  char library[256] = {0};
  // This query needs no open sound file, hence the null handle.
  sf_command(nullptr, SFC_GET_LIB_VERSION, library, sizeof library);
  const std::string year = buildYear(std::string(getBuildDate()).substr(0, 11).c_str());

  // Stops the test before the fixed indices below could run past the end.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(70, '='));
  EXPECT_NE(lines[2].find(year), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("2.99.115 ("), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("Clayform"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(getBuildDate()), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], " Prec=Float");
  EXPECT_EQ(lines[5], std::string(70, '-'));
  EXPECT_NE(lines[6].find(library), std::string::npos);
  EXPECT_NE(lines[7].find(library), std::string::npos);
  EXPECT_EQ(lines.back(), std::string(70, '='));
}

TEST(ShowVersion, QuietEnginePrintsNothing) {
  util_test::PrintCapture printed;
  quietOn();
  showVersion();
  // The switch outlives this test, so it must be turned back for later ones that expect output.
  quietOff();
  EXPECT_EQ(printed.take(), "");
}

}  // namespace
