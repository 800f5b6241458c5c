#include "engine/core/format_signature.h"

#include <algorithm>
#include <cstring>

namespace trv_2_99_115 {

namespace {

bool fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool formatArguments(std::string_view format, std::string* arguments, std::string* error) {
  std::string found;
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i >= n) return fail(error, "'%' at the end of the text");
    if (format[i] == '%') {
      ++i;
      continue;
    }
    // Positional arguments ("%1$s") would let a text reorder or skip the arguments.
    std::size_t j = i;
    while (j < n && isDigit(format[j])) ++j;
    if (j < n && format[j] == '$') return fail(error, "positional argument in conversion");
    while (i < n && std::strchr("-+ #0'", format[i]) != nullptr) ++i;
    if (i < n && format[i] == '*') {
      found += 'i';
      ++i;
    } else {
      while (i < n && isDigit(format[i])) ++i;
    }
    if (i < n && format[i] == '.') {
      ++i;
      if (i < n && format[i] == '*') {
        found += 'i';
        ++i;
      } else {
        while (i < n && isDigit(format[i])) ++i;
      }
    }
    std::string length;
    while (i < n && std::strchr("hlqLjzt", format[i]) != nullptr && length.size() < 2) {
      length += format[i++];
    }
    if (i >= n)
      return fail(error, "unfinished conversion '" + std::string(format.substr(start)) + "'");
    const char conversion = format[i++];
    const std::string conversionText(format.substr(start, i - start));
    if (std::strchr("diouxX", conversion) != nullptr) {
      if (length.empty() || length == "h" || length == "hh")
        found += 'i';
      else if (length == "l")
        found += 'l';
      else if (length == "ll" || length == "q")
        found += 'L';
      else if (length == "z")
        found += 'z';
      else if (length == "j")
        found += 'j';
      else if (length == "t")
        found += 't';
      else
        return fail(error, "bad length in conversion '" + conversionText + "'");
    } else if (std::strchr("eEfFgGaA", conversion) != nullptr) {
      if (length.empty() || length == "l")
        found += 'f';
      else if (length == "L")
        found += 'F';
      else
        return fail(error, "bad length in conversion '" + conversionText + "'");
    } else if (conversion == 'c' || conversion == 's' || conversion == 'p') {
      if (!length.empty()) return fail(error, "wide or sized conversion '" + conversionText + "'");
      found += conversion == 'c' ? 'i' : conversion;
    } else if (conversion == 'n') {
      return fail(error, "conversion '%n' writes to memory");
    } else {
      return fail(error, "unknown conversion '" + conversionText + "'");
    }
  }
  if (arguments != nullptr) *arguments = found;
  return true;
}

bool signatureArguments(std::string_view signature, std::string* arguments, std::string* error) {
  if (signature == "-") {
    if (arguments != nullptr) arguments->clear();
    return true;
  }
  if (signature.empty()) return fail(error, "empty signature (write '-' for none)");
  // Only conversions separated by single blanks: every word starts with '%' and is one
  // conversion.
  std::string found;
  std::size_t i = 0;
  while (i < signature.size()) {
    const std::size_t end = std::min(signature.find(' ', i), signature.size());
    const std::string_view word = signature.substr(i, end - i);
    std::string one;
    if (word.size() < 2 || word[0] != '%' || word[1] == '%' ||
        !formatArguments(word, &one, error) || one.size() != 1 ||
        word.find('%', 1) != std::string_view::npos || word.find('*') != std::string_view::npos) {
      return fail(error, "bad signature word '" + std::string(word) + "'");
    }
    found += one;
    i = end + 1;
    if (end < signature.size() && i == signature.size()) {
      return fail(error, "signature ends in a blank");
    }
  }
  if (arguments != nullptr) *arguments = found;
  return true;
}

bool textMatchesSignature(std::string_view text, std::string_view signature, std::string* error) {
  std::string wanted;
  std::string given;
  if (!signatureArguments(signature, &wanted, error)) return false;
  if (!formatArguments(text, &given, error)) return false;
  if (given != wanted) {
    return fail(
        error, "the text takes arguments '" + given + "' where the engine passes '" + wanted + "'");
  }
  return true;
}

}  // namespace trv_2_99_115
