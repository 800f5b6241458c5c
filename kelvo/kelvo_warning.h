// The library's warnings: printf formats written to the standard error stream as they stand.
#ifndef KELVO_KELVO_WARNING_H
#define KELVO_KELVO_WARNING_H

#include <cstdarg>
#include <cstdio>

namespace kelvo {

// Writes the format with its arguments to standard error, adding nothing (no newline); a null or
// empty format writes nothing.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void
warning(const char* format, ...) {
  if (format == nullptr || format[0] == '\0') return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace kelvo

#endif  // KELVO_KELVO_WARNING_H
