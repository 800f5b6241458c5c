#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

// Conversions of option values, independent of the locale. A value is read whole or refused: a
// word that holds anything but one number (a decimal comma, letters after the number, an
// exponent or a point where a whole number is meant, a number beyond the range of its type) is
// refused with NumberWordError, never read as the number it starts with. Blanks around the
// number are allowed. Reals are decimal numbers (an optional sign, digits with an optional
// point, an optional exponent); whole numbers are an optional sign and digits.
double wordToDouble(const char* word);
float wordToFloat(const char* word);
int wordToInt(const char* word);
std::int64_t wordToInt64(const char* word);

// The same for one part of a word that holds several: the number at `text`, which must end at
// the end of the text or at one of the characters `stops` (after optional blanks). *next, when
// given, is set to that character (or to the end of the text).
template <class T>
T numberPart(const char* text, const char* stops, const char** next = nullptr);

// The word less one of `suffixes` (the first that ends it) is one number: "0.05s" with the
// suffix "s", "200Hz" with "Hz". Without suffixes: the whole word is one number.
bool readsAsNumber(const char* word, std::initializer_list<const char*> suffixes = {});
// The text of `word` without the first of `suffixes` that ends it.
std::string withoutSuffix(const char* word, std::initializer_list<const char*> suffixes);

// The number-or-file rule of options that take either: the word is a number when it looks like
// one (below) and either reads whole as one (with the suffixes) or names no existing file (a
// parameter file, looked for as parameter files are); then the readers above refuse a malformed
// number. Any other word names a file, so that a file whose name begins with a digit is read.
bool takesAsNumber(const char* word, std::initializer_list<const char*> suffixes = {});

// Every character is a decimal digit, a white-space character, or one of + , - . E e. An empty
// word passes.
bool isNumberText(const char* word);
// Made of the digits 0 to 9 alone; an empty word passes.
bool isAllDigits(const char* word);
// A value counts as a number (rather than a parameter-file name) when, after an optional "+" or
// "-", it begins with a decimal digit or with "." followed by a decimal digit.
bool looksLikeNumber(const char* word);
// A decimal digit 0 to 9, whatever the locale.
inline bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A double narrowed to float; values beyond the float range become an infinity of their sign
// instead of an undefined conversion.
float saturateToFloat(double value);

// The refusal of a malformed number. The command-line reader catches it and refuses the word
// naming the option and the word as typed; `part` is the text that is no number (the whole
// value, or one part of a value that holds several).
class NumberWordError : public ParameterError {
 public:
  enum class Kind {
    kNotANumber,       // no real number, or one followed by other characters
    kNotAWholeNumber,  // no whole number (a point, an exponent, letters after the digits)
    kBeyondRange       // a number beyond the range of its type
  };
  NumberWordError(Kind kind, std::string part);
  Kind kind() const { return mKind; }
  const std::string& part() const { return mPart; }

 private:
  Kind mKind;
  std::string mPart;
};

// The refusal text of a malformed number: the option (as the user wrote it), the value word as
// typed and, when it differs from the value, the part that is no number.
std::string numberWordText(const NumberWordError& error, const std::string& option,
                           const std::string& value);

}  // namespace trv_2_99_115
