/*
 * Formats into a 256-byte stack buffer first and goes to the heap only when the text does not fit
 * there.
 */
#include "engine/core/string_format.h"

#include <cstdio>
#include <vector>

namespace trv_2_99_115 {

std::string vformatToString(const char* format, va_list arguments) {
  if (format == nullptr) return std::string();
  char small[256];
  va_list first;
  va_copy(first, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, first);
  va_end(first);
  if (length < 0) return std::string();
  // vsnprintf returns the length without the terminator: 255 characters still fit, 256 need the
  // second pass.
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  va_list second;
  va_copy(second, arguments);
  std::vsnprintf(large.data(), large.size(), format, second);
  va_end(second);
  return std::string(large.data(), static_cast<std::size_t>(length));
}

}  // namespace trv_2_99_115
