#pragma once

#include <string>

#include "engine/cmdline/reading_state.h"

namespace trv_2_99_115 {

class P_handle;

// What an option handler works on: the argument vector, the handle it fills, the reading state
// and the word being read (at state.wordIndex). Handlers take their value words through the
// members below, which advance wordIndex onto the word they take and never read past the end of
// the vector.
struct OptionContext {
  int argc;
  const char* const* argv;
  P_handle& handle;
  ReadingState& state;
  bool informationalRun;

  const char* programName() const { return argc > 0 ? argv[0] : ""; }
  const char* word() const { return argv[state.wordIndex]; }
  // The word after the current one, or null when the current word is the last.
  const char* peek() const {
    return state.wordIndex + 1 < argc ? argv[state.wordIndex + 1] : nullptr;
  }
  // Steps onto the next word and returns it.
  const char* take() { return argv[++state.wordIndex]; }

  // The following word; "leccmd:parametermissing" with `name` when there is none.
  const char* value(const char* name);
  // The same, and a following word that begins with "-" counts as missing.
  const char* valueNoDash(const char* name);
  // The following word, which must pass the number text test (else "leccmd:parametermissing"
  // when there is none, and the refusal of a malformed number when it holds other characters).
  const char* numberText(const char* name);
};

class NumberWordError;
// The refusal of a malformed number met while the option at argv[optionIndex] was read: a
// ParameterError naming the option and its value word as typed. A value glued to the option
// (-D2abc) is the option word from where the malformed number begins.
[[noreturn]] void refuseNumberWord(const NumberWordError& error, const OptionContext& context,
                                   int optionIndex);

// The failures of the reader: ParameterError (code -1) at "leccmd::\n" unless a location is given.
constexpr const char* kReaderLocation = "leccmd::\n";
[[noreturn]] void throwReaderError(const std::string& text, const char* location = kReaderLocation);
// "%s: %s\n" with the text of "leccmd:unknownflag" and the word.
[[noreturn]] void throwUnknownFlag(const char* word, const char* location = kReaderLocation);
// The text of "leccmd:parametermissing" formatted with the option name.
[[noreturn]] void throwParameterMissing(const char* name);
// Range failures: lower bound, upper bound, name, value.
[[noreturn]] void throwRangeF(double lower, double upper, const char* name, double value);
[[noreturn]] void throwRangeD(int lower, int upper, const char* name, int value);
[[noreturn]] void throwRangeI(int lower, int upper, const char* name, int value);

}  // namespace trv_2_99_115
