/*
 * Converts numbers to and from text without the process locale. The charconv functions ignore it,
 * and the one stream used is set to the classic locale. Both parsers let number_start strip blanks
 * and one sign, convert the rest, and then apply the sign themselves.
 */
#include "epochscan/text_format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <system_error>

namespace epochscan {

std::string format_fixed(double value, int digits) {
  // NaN compares false with every number, so its sign has to come from signbit.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed text of a double has 309 integer digits.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  // A text too long for the buffer also gives "nan". Beside a sign, 309 digits and the point, 89
  // decimals still fit.
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

std::string format_int(long long value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string format_default(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

namespace {

// Skips leading blanks and a '+' (which from_chars does not take); `negative` tells about a '-'.
const char* number_start(const char* text, bool& negative) {
  negative = false;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+') {
    ++text;
  } else if (*text == '-') {
    negative = true;
    ++text;
  }
  return text;
}

}  // namespace

double parse_double(const char* text) {
  if (text == nullptr) return 0.0;
  bool negative = false;
  const char* start = number_start(text, negative);
  // from_chars accepts a minus of its own, so without this test "+-5" would read as -5 instead of
  // 0.
  if (*start == '+' || *start == '-') return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(start, start + std::strlen(start), value);
  if (result.ec == std::errc::result_out_of_range) {
    // strtod's results: HUGE_VAL for an overflow, 0 for an underflow.
    bool big = false;
    for (const char* p = start; p < result.ptr && *p != 'e' && *p != 'E'; ++p) {
      if (*p >= '1' && *p <= '9') big = true;
    }
    const char* e = start;
    while (e < result.ptr && *e != 'e' && *e != 'E') ++e;
    // "1e400" keeps big set and becomes HUGE_VAL, while "1e-400" clears it and becomes 0.
    if (e < result.ptr && e[1] == '-') big = false;
    value = big ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    // Leaving before the sign is applied makes "-x" give 0.0, not -0.0.
    return 0.0;
  }
  return negative ? -value : value;
}

int parse_int(const char* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  const char* start = number_start(text, negative);
  long long value = 0;
  const auto result = std::from_chars(start, start + std::strlen(start), value);
  if (result.ec == std::errc::result_out_of_range) return negative ? INT_MIN : INT_MAX;
  if (result.ec != std::errc()) return 0;
  if (negative) value = -value;
  // The long long holds more than an int can, so "3000000000" arrives here intact and is clamped
  // to INT_MAX.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace epochscan
