#pragma once

#include <cstdint>

namespace trv_2_99_115 {

// Conversions of option values. They read like the C library's atof and atoi (leading white
// space skipped, the longest number at the start taken, text that starts with no number gives 0)
// but independently of the locale and without undefined results: a value beyond the range of the
// type saturates (to an infinity of its sign for reals, to the int limits for integers).
double wordToDouble(const char* word);
float wordToFloat(const char* word);
int wordToInt(const char* word);
std::int64_t wordToInt64(const char* word);

// Every character is a decimal digit, a white-space character, or one of + , - . E e. An empty
// word passes.
bool isNumberText(const char* word);
// Made of the digits 0 to 9 alone; an empty word passes.
bool isAllDigits(const char* word);
// A value counts as a number (rather than a parameter-file name) when its first character is a
// decimal digit, or when it is "-" or "." followed by a decimal digit.
bool looksLikeNumber(const char* word);
// A decimal digit 0 to 9, whatever the locale.
inline bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

}  // namespace trv_2_99_115

namespace trv_2_99_115 {
// A double narrowed to float; values beyond the float range become an infinity of their sign
// instead of an undefined conversion.
float saturateToFloat(double value);
}  // namespace trv_2_99_115
