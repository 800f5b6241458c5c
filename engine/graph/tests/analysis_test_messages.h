#pragma once

// A message table with known texts for the analysis host's and the window tables' keys, loaded
// once per test program.

#include <mutex>

#include "engine/driver/tests/test_message_files.h"

namespace analysis_test {

inline void loadAnalysisTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts({
        {"Zuzoror",
         "zuzoror:specnorm = specnorm: %s~\n"
         "zuzoror:modallocerror = <modallocerror>~\n"},
        {"General",
         "general:on = <on>~ general:off = <off>~\n"
         "general:bad_alloc = <bad_alloc %s>~\n"},
        {"Window", "window:unknown = <unknown window %s>~ window:string_zero = <no name>~\n"},
    });
  });
}

}  // namespace analysis_test
