#pragma once

// Message files with texts of a test's own: written where the loader looks for them, in a
// temporary directory, and loaded as the process-wide message table.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace trv_test {

// The text of the English message file of each category, by category ("General" is the file
// trvGeneral.english.msg).
using MessageFileTexts = std::vector<std::pair<std::string, std::string>>;

// Writes the English message file of each category below `directory`, where the loader looks
// for them.
inline void writeEnglishMessageFiles(const std::string& directory, const MessageFileTexts& files) {
  const std::filesystem::path folder = std::filesystem::path(directory) /
                                       "Contents/Resources/English.lproj/english.messages/trv2.99";
  std::filesystem::create_directories(folder);
  for (const auto& [category, text] : files) {
    std::ofstream(folder / ("trv" + category + ".english.msg"), std::ios::binary) << text;
  }
}

// Writes the files into a fresh temporary directory, loads the English table from it with
// TRVADMIN unset, and removes the directory. Only the first load of a process sets the table.
// With `quiet`, the announcements of the categories that have no file are kept out of the output.
inline void loadEnglishMessageTexts(const MessageFileTexts& files, bool quiet = false) {
  const TempDirectory directory;
  if (directory.path().empty()) std::abort();
  writeEnglishMessageFiles(directory.path(), files);
  unsetenv("TRVADMIN");
  std::string where = directory.path() + "/";
  if (quiet) {
    PrintCapture capture;
    trv_2_99_115::loadMessageFiles(where, "english");
  } else {
    trv_2_99_115::loadMessageFiles(where, "english");
  }
}

}  // namespace trv_test
