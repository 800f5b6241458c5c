// Number texts of epochscan, independent of the process locale: the parameter tables, the reuse
// keys, the hv7 arguments and the progress lines all use them.
#ifndef EPOCHSCAN_TEXT_FORMAT_H
#define EPOCHSCAN_TEXT_FORMAT_H

#include <string>

namespace epochscan {

// printf's "%.<digits>f": fixed notation with `digits` digits after the point.
std::string format_fixed(double value, int digits);
// printf's "%d".
std::string format_int(long long value);
// The standard stream's default form (six significant digits, as `std::cout << value`).
std::string format_default(double value);
// Reads a number as strtod and atoi do (leading blanks, an optional sign, trailing characters
// ignored, 0 when no number begins the text), always with "." as the decimal point.
double parse_double(const char* text);
int parse_int(const char* text);

}  // namespace epochscan

#endif  // EPOCHSCAN_TEXT_FORMAT_H
