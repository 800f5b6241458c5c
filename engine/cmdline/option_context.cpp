#include "engine/cmdline/option_context.h"

#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

const char* OptionContext::value(const char* name) {
  if (peek() == nullptr) throwParameterMissing(name);
  return take();
}

const char* OptionContext::valueNoDash(const char* name) {
  const char* next = peek();
  if (next == nullptr || next[0] == '-') throwParameterMissing(name);
  return take();
}

const char* OptionContext::numberText(const char* name) {
  const char* v = value(name);
  if (!isNumberText(v)) throwParameterMissing(name);
  return v;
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
