#pragma once

#include <cstdint>
#include <string>

namespace trv_2_99_115 {

// One filter the command line asks to insert (-F for the first track, -f for the second): the
// kind text, the parameter word, five further texts filled after the last word from the -av
// options, and their int.
struct FilterRequest {
  std::string kind;
  std::string parameter;
  std::string texts[5];
  std::int32_t value = 1;
};

}  // namespace trv_2_99_115
