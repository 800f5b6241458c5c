#pragma once

#include <cstddef>
#include <cstring>

#include "engine/cmdline/option_context.h"

namespace trv_2_99_115 {

// How a long option name is compared with a word.
enum class OptionMatch {
  kPrefix,     // the word begins with the name; a longer word is refused as unknown
  kWholeWord,  // the word equals the name; a longer word goes on down the order
  kAnyLonger   // any word that begins with the name is the option's (its handler reads the rest)
};

// A handler returns true when reading must end at once with the result true (help printed).
using OptionHandler = bool (*)(OptionContext&, const char* name);

struct LongOption {
  const char* name;
  OptionMatch match;
  OptionHandler handler;
};

// The long options in the order they are tried. A name that is the prefix of another comes after
// it, so that the longer option's word reaches the longer option.
const LongOption* longOptions(std::size_t* count);

// Tries the long options on the current word. False when none takes it; otherwise runs the
// handler and stores its result in *stop.
bool dispatchLongOption(OptionContext& context, bool* stop);

// The handlers of each option group.
bool readGeneralOption(OptionContext& context,
                       const char* name);  // general, input/output and run control
bool readPhaseOption(OptionContext& context, const char* name);    // phase and shape invariance
bool readVoicingOption(OptionContext& context, const char* name);  // f0 and voicing
bool readTranspositionOption(OptionContext& context, const char* name);
bool readTransientOption(OptionContext& context, const char* name);
bool readEnvelopeOption(OptionContext& context, const char* name);

// The option word `name` is the option `option`.
inline bool sameOption(const char* name, const char* option) {
  return std::strcmp(name, option) == 0;
}

}  // namespace trv_2_99_115
