/*
 * Turns option words into numbers, reading a value whole or throwing NumberWordError. The typed
 * readers go through numberPart, which skips blanks, reads with readReal or readWhole, then checks
 * what follows the number before it checks the range. A second group of functions only classifies
 * words, to help callers choose between a number and a file name. The error carries its kind and
 * the offending part, from which a fuller message can be built later once the option is known.
 */
#include "engine/cmdline/number_words.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/util/number_text.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Stops at the terminating zero, which is no blank.
const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// The end of the part that starts at `text`: its first stop character, or the end of the text.
const char* partEnd(const char* text, const char* stops) {
  // With empty stops this is the end of the text, so the part is all of it.
  return text + std::strcspn(text, stops);
}

// The quoted part runs from the unskipped start, so leading blanks are kept and a single-number
// value compares equal to the word as typed.
[[noreturn]] void refusePart(NumberWordError::Kind kind, const char* text, const char* stops) {
  throw NumberWordError(kind, std::string(text, partEnd(text, stops)));
}

// A real at p (no blanks before it): the position after it, or null when no decimal number
// starts there.
template <class T>
const char* readReal(const char* p, T* value) {
  return readDecimal(p, p + std::strlen(p), value);
}

// An optional sign and decimal digits, accumulated towards the sign so that the most negative
// value is reachable. Null when no digit follows the sign or when the value leaves the type.
template <class T>
const char* readWhole(const char* p, T* value, bool* beyond) {
  *beyond = false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!isDigit(*p)) return nullptr;
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  T v = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    // Tests before multiplying, so the arithmetic never overflows. For a 32-bit int at v =
    // -214748364, digit 8 gives the limit -214748364 and passes, while digit 9 gives -214748363
    // and sets *beyond. Later digits are still consumed, so the result is non-null and the caller
    // can see what follows the number.
    if (negative ? v < (kMin + digit) / 10 : v > (kMax - digit) / 10) *beyond = true;
    if (!*beyond) v = negative ? static_cast<T>(v * 10 - digit) : static_cast<T>(v * 10 + digit);
  }
  *value = v;
  return p;
}

// Declared ahead because the NumberWordError constructor uses it before its definition.
std::string numberWordText(NumberWordError::Kind kind, const std::string& part,
                           const std::string& option, const std::string& value);

// What a part is refused as when the characters after its number are no stop.
template <class T>
NumberWordError::Kind malformedKind() {
  return std::numeric_limits<T>::is_integer ? NumberWordError::Kind::kNotAWholeNumber
                                            : NumberWordError::Kind::kNotANumber;
}

}  // namespace

template <class T>
T numberPart(const char* text, const char* stops, const char** next) {
  const char* p = skipBlanks(text);
  T value = 0;
  const char* after = nullptr;
  bool beyond = false;
  if constexpr (std::numeric_limits<T>::is_integer) {
    after = readWhole(p, &value, &beyond);
  } else {
    after = readReal(p, &value);
    // A number too large for the type reads as an infinity: none an option can use.
    beyond = after != nullptr && !std::isfinite(value);
  }
  // Blanks are skipped before the stop test, so a blank cannot itself serve as a stop.
  if (after != nullptr) after = skipBlanks(after);
  // Form comes before range: "99999999999x" read as an int is refused as no whole number, not as
  // beyond range.
  if (after == nullptr || (*after != '\0' && std::strchr(stops, *after) == nullptr))
    refusePart(malformedKind<T>(), text, stops);
  if (beyond) refusePart(NumberWordError::Kind::kBeyondRange, text, stops);
  if (next != nullptr) *next = after;
  return value;
}

// The template body lives in this source file, so only the types instantiated here can be linked
// from elsewhere.
template double numberPart<double>(const char*, const char*, const char**);
template float numberPart<float>(const char*, const char*, const char**);
template int numberPart<int>(const char*, const char*, const char**);
template std::int64_t numberPart<std::int64_t>(const char*, const char*, const char**);

double wordToDouble(const char* word) {
  return numberPart<double>(word, "");
}
float wordToFloat(const char* word) {
  return numberPart<float>(word, "");
}
int wordToInt(const char* word) {
  return numberPart<int>(word, "");
}
std::int64_t wordToInt64(const char* word) {
  return numberPart<std::int64_t>(word, "");
}

// List order decides, not length: "5ms" with {"s", "ms"} loses only "s" and leaves "5m". Put
// longer suffixes first.
std::string withoutSuffix(const char* word, std::initializer_list<const char*> suffixes) {
  const std::size_t n = std::strlen(word);
  for (const char* suffix : suffixes) {
    const std::size_t k = std::strlen(suffix);
    if (n >= k && std::strcmp(word + n - k, suffix) == 0) return std::string(word, n - k);
  }
  return word;
}

// Checks against the range of double, so "1e39" passes here although wordToFloat refuses it.
bool readsAsNumber(const char* word, std::initializer_list<const char*> suffixes) {
  const std::string number = withoutSuffix(word, suffixes);
  const char* p = skipBlanks(number.c_str());
  double value = 0.0;
  const char* after = readReal(p, &value);
  return after != nullptr && *skipBlanks(after) == '\0' && std::isfinite(value);
}

bool takesAsNumber(const char* word, std::initializer_list<const char*> suffixes) {
  if (!looksLikeNumber(word)) return false;
  if (readsAsNumber(word, suffixes)) return true;
  struct stat status {};
  // A failed stat means no such file was found, so the malformed word is treated as a number and
  // the reader can refuse it as one.
  return ::stat(parameterFilePath(word).c_str(), &status) != 0;
}

// Checks characters, not their order: "1,2" passes, and so does "e-+".
bool isNumberText(const char* word) {
  for (const char* p = word; *p != '\0'; ++p) {
    const char c = *p;
    if (!(isDigit(c) || isBlank(c) || c == '+' || c == ',' || c == '-' || c == '.' || c == 'E' ||
          c == 'e'))
      return false;
  }
  return true;
}

bool isAllDigits(const char* word) {
  for (const char* p = word; *p != '\0'; ++p)
    if (!isDigit(*p)) return false;
  return true;
}

bool looksLikeNumber(const char* word) {
  // A sign may lead, as in the words other programs take ("+700").
  if (word[0] == '+' || word[0] == '-') ++word;
  if (isDigit(word[0])) return true;
  // Looking at word[1] is in bounds because word[0] is a point, not the terminator.
  return word[0] == '.' && isDigit(word[1]);
}

// NaN fails both comparisons and passes through the cast as NaN.
float saturateToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The base class is built first, so its text copies part before the move into mPart empties it.
NumberWordError::NumberWordError(Kind kind, std::string part)
    : ParameterError("leccmd::\n", numberWordText(kind, part, "a value", part), -1),
      mKind(kind),
      mPart(std::move(part)) {}

namespace {

std::string numberWordText(NumberWordError::Kind kind, const std::string& part,
                           const std::string& option, const std::string& value) {
  // When the part is the entire value, the shorter message avoids quoting the same text twice.
  const bool whole = part.empty() || part == value;
  const char* key = nullptr;
  switch (kind) {
    case NumberWordError::Kind::kNotANumber:
      key = whole ? "leccmd:notanumber" : "leccmd:notanumberin";
      break;
    case NumberWordError::Kind::kNotAWholeNumber:
      key = whole ? "leccmd:notawholenumber" : "leccmd:notawholenumberin";
      break;
    case NumberWordError::Kind::kBeyondRange:
      key = whole ? "leccmd:numberbeyond" : "leccmd:numberbeyondin";
      break;
  }
  if (whole) return formatString(getMessage(key), option.c_str(), value.c_str());
  return formatString(getMessage(key), option.c_str(), value.c_str(), part.c_str());
}

}  // namespace

std::string numberWordText(const NumberWordError& error, const std::string& option,
                           const std::string& value) {
  return numberWordText(error.kind(), error.part(), option, value);
}

}  // namespace trv_2_99_115
