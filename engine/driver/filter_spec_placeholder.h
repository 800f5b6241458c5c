#pragma once

#include <string>

// Placeholder of the record of one filter option, holding only its first member. Graph
// construction replaces this header with the full record.

namespace trv_2_99_115 {

struct FilterSpec {
  std::string option;  // the option text as given on the command line
};

}  // namespace trv_2_99_115
