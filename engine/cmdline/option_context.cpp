/*
 * Steps through the value words of an option and raises the reader's failures as ParameterError.
 * The value functions check that a word exists before take() advances wordIndex onto it, and
 * refuseNumberWord later relies on that index to tell a separate value from one glued to its
 * option. The throw helpers format a message and end in throwReaderError.
 */
#include "engine/cmdline/option_context.h"

#include <algorithm>

#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

const char* OptionContext::value(const char* name) {
  if (peek() == nullptr) throwParameterMissing(name);
  return take();
}

// A negative number such as "-5" also counts as missing here.
const char* OptionContext::valueNoDash(const char* name) {
  const char* next = peek();
  if (next == nullptr || next[0] == '-') throwParameterMissing(name);
  return take();
}

const char* OptionContext::numberText(const char* name) {
  const char* v = value(name);
  // The index already stands on the refused word when this is thrown.
  if (!isNumberText(v)) throw NumberWordError(NumberWordError::Kind::kNotANumber, v);
  return v;
}

void refuseNumberWord(const NumberWordError& error, const OptionContext& context, int optionIndex) {
  std::string option = context.argv[optionIndex];
  std::string value;
  // An index past the option means the value was a word of its own.
  if (context.state.wordIndex > optionIndex) {
    value = context.argv[context.state.wordIndex];
  } else {
    // The search starts after the dash and the letter: "-H44x" with the part "44x" splits at 2
    // into "-H" and "44x".
    std::size_t at = error.part().empty() ? std::string::npos : option.find(error.part(), 2);
    // Falls back to the text after the letter; the minimum keeps substr within a shorter word.
    if (at == std::string::npos) at = std::min<std::size_t>(2, option.size());
    value = option.substr(at);
    option.erase(at);
    // The separator before a glued number belongs to neither (-envscal-dl,700).
    if (option.size() > 2 && option.back() == ',') option.pop_back();
  }
  throwReaderError(numberWordText(error, option, value));
}

void throwReaderError(const std::string& text, const char* location) {
  throw ParameterError(location, text, -1);
}

void throwUnknownFlag(const char* word, const char* location) {
  throwReaderError(formatString("%s: %s\n", getMessage("leccmd:unknownflag"), word), location);
}

void throwParameterMissing(const char* name) {
  throwReaderError(formatString(getMessage("leccmd:parametermissing"), name));
}

void throwRangeF(double lower, double upper, const char* name, double value) {
  throwReaderError(formatString(getMessage("leccmd:parameterrangef"), lower, upper, name, value));
}

void throwRangeD(int lower, int upper, const char* name, int value) {
  throwReaderError(formatString(getMessage("leccmd:parameterranged"), lower, upper, name, value));
}

void throwRangeI(int lower, int upper, const char* name, int value) {
  throwReaderError(formatString(getMessage("leccmd:parameterrangei"), lower, upper, name, value));
}

}  // namespace trv_2_99_115
