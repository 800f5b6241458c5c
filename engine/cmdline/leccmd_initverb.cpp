#include <cstring>

#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/option_context.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/quiet_mode.h"

namespace trv_2_99_115 {

void leccmd_initverb(int argc, const char* const* argv) {
  constexpr const char* kLocation = "leccmd_initverb::\n";
  // Only the last -logfile names the log: an earlier one is never opened, so that it is neither
  // created nor left behind empty.
  const char* logName = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strncmp(word, "-quiet", 6) == 0) {
      if (word[6] != '\0') throwUnknownFlag(word, kLocation);
      quietOn();
    } else if (std::strncmp(word, "-xp_pipe", 8) == 0) {
      if (word[8] != '\0') throwUnknownFlag(word);
      pipeMode = 1;
    } else if (std::strncmp(word, "-logfile", 8) == 0) {
      if (word[8] != '\0') throwUnknownFlag(word, kLocation);
      if (i + 1 >= argc || argv[i + 1][0] == '-')
        throwReaderError(getMessage("leccmd:logfile"), kLocation);
      logName = argv[++i];
    }
  }
  if (logName != nullptr) changeErrorFile(logName);
}

}  // namespace trv_2_99_115
