/*
 * Validates printf-style column formats and cuts them into one piece per column. checkFormat has
 * to run first: formatPiece takes every '%' for the start of a conversion, which holds once
 * doubled '%' signs have been refused. Neither function keeps state between calls.
 */
#include "engine/io/ocanal_data_format.h"

namespace trv_2_99_115 {

namespace {

// Each of these letters makes printf expect a double, so one argument type serves every accepted
// conversion.
bool isConversionLetter(char c) {
  return c == 'E' || c == 'e' || c == 'f' || c == 'g';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int checkFormat(std::string& format) {
  enum State { kText, kPercent, kFlag, kWidth, kPrecision };
  State state = kText;
  int count = 0;
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    switch (state) {
      case kText:
        if (c == '%') {
          ++count;
          state = kPercent;
          out += c;
        } else if (c == '\\') {
          if (i + 1 >= format.size()) return -1;
          const char e = format[++i];
          if (e == 'n') {
            out += '\n';
          } else if (e == 't') {
            out += '\t';
          } else {
            return -1;
          }
        } else {
          out += c;
        }
        // Plain text was appended above; this skips the append after the switch, which serves the
        // characters inside a conversion.
        continue;
      case kPercent:
        if (c == '-') {
          state = kFlag;
        } else if (isDigit(c)) {
          state = kWidth;
        } else if (c == '.') {
          state = kPrecision;
        } else if (isConversionLetter(c)) {
          state = kText;
        } else {
          return -1;
        }
        break;
      case kFlag:
      case kWidth:
        if (isDigit(c)) {
          state = kWidth;
        } else if (c == '.') {
          state = kPrecision;
        } else if (isConversionLetter(c)) {
          state = kText;
        } else {
          return -1;
        }
        break;
      case kPrecision:
        if (isConversionLetter(c)) {
          state = kText;
        } else if (!isDigit(c)) {
          return -1;
        }
        break;
    }
    out += c;
  }
  // A text such as "%5" stops in kWidth and is refused here.
  if (state != kText) return -1;
  format = out;
  return count;
}

// With "t=%5.2f a=%g", piece 0 is "t=%5.2f a=" and piece 1 is "%g". Joined in order, the pieces
// give the whole text back.
std::string formatPiece(const std::string& format, int position) {
  if (position < 0) return std::string();
  // Start: the (position+1)-th '%' for pieces after the first, the text's start for piece 0.
  std::size_t start = 0;
  std::size_t first = format.find('%');
  if (first == std::string::npos) return std::string();
  std::size_t at = first;
  for (int i = 0; i < position; ++i) {
    at = format.find('%', at + 1);
    if (at == std::string::npos) return std::string();
  }
  if (position > 0) start = at;
  const std::size_t end = format.find('%', at + 1);
  return format.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace trv_2_99_115
