#include "engine/cmdline/number_words.h"

#include <cstring>
#include <limits>

#include "engine/util/number_text.h"

namespace trv_2_99_115 {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

template <class T>
T readReal(const char* word) {
  const char* p = skipBlanks(word);
  const char* end = p + std::strlen(p);
  T value = 0;
  if (readDecimal(p, end, &value) == nullptr) return 0;
  return value;
}

}  // namespace

double wordToDouble(const char* word) {
  return readReal<double>(word);
}
float wordToFloat(const char* word) {
  return readReal<float>(word);
}

std::int64_t wordToInt64(const char* word) {
  const char* p = skipBlanks(word);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate towards the sign so that the most negative value is reachable; stop at the limit.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    if (negative) {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

int wordToInt(const char* word) {
  const std::int64_t v = wordToInt64(word);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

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
  if (isDigit(word[0])) return true;
  return (word[0] == '-' || word[0] == '.') && isDigit(word[1]);
}

}  // namespace trv_2_99_115

namespace trv_2_99_115 {
float saturateToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}
}  // namespace trv_2_99_115
