#pragma once

// A message table with known texts for the analysis host's and the window tables' keys, loaded
// once per test program.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/driver/message_table.h"

namespace analysis_test {

inline void loadAnalysisTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "trv-ana-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string base =
        pattern + "/Contents/Resources/English.lproj/english.messages/trv2.99/trv";
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    const auto write = [&base](const char* category, const char* text) {
      std::ofstream(base + category + ".english.msg", std::ios::binary) << text;
    };
    write("Zuzoror",
          "zuzoror:specnorm = specnorm: %s~\n"
          "zuzoror:modallocerror = <modallocerror %s %s>~\n");
    write("General",
          "general:on = <on>~ general:off = <off>~\n"
          "general:bad_alloc = <bad_alloc %s %s>~\n");
    write("Window", "window:unknown = <unknown window %s>~ window:string_zero = <no name>~\n");
    unsetenv("TRVADMIN");
    std::string where = pattern + "/";
    trv_2_99_115::loadMessageFiles(where, "english");
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  });
}

}  // namespace analysis_test
