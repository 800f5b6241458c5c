#pragma once

// The message texts of the parameter handler's and the template writer's keys, loaded once per
// test program: each text shows its arguments between angle brackets.

#include <mutex>

#include "engine/driver/tests/test_message_files.h"

namespace util_test {

inline void loadHandlerMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts({
        {"General",
         "general:bpffilereaderror = cannot read <%s> stream <%d>~\n"
         "general:badtimeorder = times decrease in <%s>~\n"
         "general:paramfileempty = no point in <%s>~\n"
         "general:paramnotfinite = not finite in <%s>~\n"
         "general:badparamvalue = not a number <%s>~\n"
         "general:rtslotrange = slot of <%s> beyond <%d>~\n"},
        {"Util", "util:gabaritopenerror = cannot write template <%s>~\n"},
    });
  });
}

}  // namespace util_test
