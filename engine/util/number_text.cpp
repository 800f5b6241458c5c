#include "engine/util/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace trv_2_99_115 {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithWord(const char* p, const char* end, const char* word) {
  for (; *word != '\0'; ++word, ++p) {
    if (p == end || lower(*p) != *word) return false;
  }
  return true;
}

// Skips a sign; sets `negative` for a minus sign.
const char* skipSign(const char* p, const char* end, bool* negative) {
  *negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    *negative = *p == '-';
    ++p;
  }
  return p;
}

// True when the unsigned decimal text [begin, end) stands for a value too small to represent:
// its exponent is negative. Used only when even the widest type could not hold the value.
bool tinyExponent(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p == 'e' || *p == 'E') return p + 1 != end && p[1] == '-';
  }
  return false;
}

template <class Float>
const char* readFloating(const char* begin, const char* end, Float* value) {
  bool negative = false;
  const char* p = skipSign(begin, end, &negative);
  if (numberFormAt(begin, end) != NumberForm::kDecimal) return nullptr;
  Float result = 0;
  auto parsed = std::from_chars(p, end, result, std::chars_format::general);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Out of the type's range: take the value in the widest type and narrow it, which gives an
    // infinity above the range and zero or a subnormal value below it.
    long double wide = 0;
    auto widened = std::from_chars(p, end, wide, std::chars_format::general);
    if (widened.ec == std::errc()) {
      result = static_cast<Float>(wide);
    } else {
      result = tinyExponent(p, parsed.ptr) ? Float(0) : std::numeric_limits<Float>::infinity();
    }
  } else if (parsed.ec != std::errc()) {
    return nullptr;
  }
  *value = negative ? -result : result;
  return parsed.ptr;
}

}  // namespace

NumberForm numberFormAt(const char* begin, const char* end) {
  bool negative = false;
  const char* p = skipSign(begin, end, &negative);
  if (p == end) return NumberForm::kNone;
  if (*p == '0' && p + 1 != end && (p[1] == 'x' || p[1] == 'X') && p + 2 != end &&
      (isHexDigit(p[2]) || p[2] == '.')) {
    return NumberForm::kHexadecimal;
  }
  if (isDigit(*p)) return NumberForm::kDecimal;
  if (*p == '.' && p + 1 != end && isDigit(p[1])) return NumberForm::kDecimal;
  if (startsWithWord(p, end, "inf") || startsWithWord(p, end, "nan")) {
    return NumberForm::kNonFinite;
  }
  return NumberForm::kNone;
}

const char* readDecimal(const char* begin, const char* end, double* value) {
  return readFloating(begin, end, value);
}

const char* readDecimal(const char* begin, const char* end, float* value) {
  return readFloating(begin, end, value);
}

bool readWholeDecimal(const char* begin, const char* end, double* value) {
  return readDecimal(begin, end, value) == end && std::isfinite(*value);
}

const char* readDecimal(const char* begin, const char* end, int* value) {
  bool negative = false;
  const char* p = skipSign(begin, end, &negative);
  if (p == end || !isDigit(*p)) return nullptr;
  long long magnitude = 0;
  auto parsed = std::from_chars(p, end, magnitude, 10);
  if (parsed.ec != std::errc()) return nullptr;
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < std::numeric_limits<int>::min() ||
      signedValue > std::numeric_limits<int>::max()) {
    return nullptr;
  }
  *value = static_cast<int>(signedValue);
  return parsed.ptr;
}

std::string formatFixed6(double value) {
  // The largest double has 309 integral digits; with the point and six decimals 400 is ample.
  char text[400];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, written.ptr);
}

}  // namespace trv_2_99_115
