#pragma once

#include <string>

namespace trv_2_99_115 {

// Reading and writing numbers independently of the process locale: a period is always the
// decimal point. The readers take decimal numbers only: an optional sign, digits with an optional
// point, an optional exponent. Infinities, NaN and hexadecimal forms are not numbers here.

// What the text at `begin` (after an optional sign) looks like.
enum class NumberForm {
  kNone,         // no number starts here
  kDecimal,      // a decimal number
  kHexadecimal,  // "0x" or "0X" followed by a hexadecimal digit or a point
  kNonFinite     // "inf" or "nan" in any case
};
NumberForm numberFormAt(const char* begin, const char* end);

// Reads the longest decimal number at the start of [begin, end) (no leading blanks) and returns
// the position after it, or null when no decimal number starts there. A value beyond the range
// of the type becomes an infinity of its sign; one below it becomes zero or a subnormal value.
const char* readDecimal(const char* begin, const char* end, double* value);
const char* readDecimal(const char* begin, const char* end, float* value);
// An optional sign and decimal digits. Null when there is no digit or when the value does not
// fit an int.
const char* readDecimal(const char* begin, const char* end, int* value);

// Whether [begin, end) holds one finite decimal number and nothing else; its value in *value.
bool readWholeDecimal(const char* begin, const char* end, double* value);

// The text that "%f" gives in the C locale: six digits after the point.
std::string formatFixed6(double value);

}  // namespace trv_2_99_115
