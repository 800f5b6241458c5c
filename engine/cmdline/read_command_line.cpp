/*
 * Offers each word after the program name to the long options, then, if it starts with a dash, to
 * the letter options, and collects their marks in one ReadingState for the settings derived at the
 * end.
 */
#include <cstring>

#include "engine/cmdline/derived_settings.h"
#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/letter_options.h"
#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "platform/processor_count.h"

namespace trv_2_99_115 {

bool readCommandLine(int argc, const char* const* argv, P_handle& handle, bool informationalRun) {
  if (argc == 1) {
    printUsage(argv[0], "");
    return true;
  }
  handle.synthesis.threadLimit = platform::logicalProcessorCount();
  ReadingState state;
  OptionContext context{argc, argv, handle, state, informationalRun};
  for (state.wordIndex = 1; state.wordIndex < argc; ++state.wordIndex) {
    const char* word = argv[state.wordIndex];
    // Kept apart because a handler taking a value can advance state.wordIndex, while a number
    // error is reported with the option's own position.
    const int optionIndex = state.wordIndex;
    try {
      bool stop = false;
      if (dispatchLongOption(context, &stop)) {
        if (stop) return true;
        continue;
      }
      if (word[0] == '-') {
        if (readLetterOption(context)) return true;
        continue;
      }
    } catch (const NumberWordError& error) {
      refuseNumberWord(error, context, optionIndex);
    }
    // A positional word is the output file name, and only as the last word.
    if (state.wordIndex != argc - 1)
      throwReaderError(formatString(getMessage("leccmd:outputfilepos"), word));
    handle.synthesis.outputArg = word;
  }
  // Runs after the loop so that it sees the marks of every word; the early returns above skip it.
  applyDerivedSettings(handle, state);
  return informationalRun;
}

}  // namespace trv_2_99_115
