#pragma once

// The message texts of the parameter handler's and the template writer's keys, loaded once per
// test program: each text shows its arguments between angle brackets.

#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/driver/message_table.h"
#include "engine/util/tests/test_support.h"

namespace util_test {

inline void loadHandlerMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    static TempDir directory;
    const std::string base = "Contents/Resources/English.lproj/english.messages/trv2.99/trv";
    directory.write(base + "General.english.msg",
                    "general:bpffilereaderror = cannot read <%s> stream <%d>~\n"
                    "general:badtimeorder = times decrease in <%s>~\n"
                    "general:paramfileempty = no point in <%s>~\n"
                    "general:paramnotfinite = not finite in <%s>~\n"
                    "general:badparamvalue = not a number <%s>~\n"
                    "general:rtslotrange = slot of <%s> beyond <%d>~\n");
    directory.write(base + "Util.english.msg",
                    "util:gabaritopenerror = cannot write template <%s>~\n");
    unsetenv("TRVADMIN");
    std::string where = directory.path() + "/";
    trv_2_99_115::loadMessageFiles(where, "english");
  });
}

}  // namespace util_test
