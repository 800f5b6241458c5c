#include "engine/api/setup/arg_list.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// The first floating-point argument of `format` that is not a finite number, else NaN-free 0.0
// with *found false. Reads the arguments as the conversions of the format name them (the set-ups
// write %d, %s and %f with flags, widths and precisions).
double firstNonFinite(const char* format, va_list args, bool* found) {
  *found = false;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) ++p;
    switch (*p) {
      case 'f':
      case 'g':
      case 'e': {
        const double v = va_arg(args, double);
        if (!std::isfinite(v)) {
          *found = true;
          return v;
        }
        break;
      }
      case 's':
        va_arg(args, const char*);
        break;
      case '\0':
        return 0.0;
      default:
        va_arg(args, int);
        break;
    }
  }
  return 0.0;
}

}  // namespace

void ArgList::addf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  {
    // A value that is not a finite number would reach the engine's reader as the word "nan" or
    // "inf" and be taken for something else (a file name, a zero): it is refused here, naming
    // the option it was written for.
    va_list scan;
    va_copy(scan, args);
    bool found = false;
    const double bad = firstNonFinite(format, scan, &found);
    va_end(scan);
    if (found) {
      va_end(args);
      const std::string option = words_.empty() ? std::string("trv") : words_.back();
      throw TRVError(owner,
                     formatString("the value %f written after %s is not a finite number\n", bad,
                                  option.c_str())
                         .c_str(),
                     eUnspecified, -1);
    }
  }
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string word(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  if (n > 0) std::vsnprintf(&word[0], word.size() + 1, format, args);
  va_end(args);
  words_.push_back(std::move(word));
}

int ArgList::addSlot() {
  const int slot = slotCounter++;
  addf("@%d@", slot);
  return slot;
}

void ArgList::addSlotPair(int* first, int* second) {
  *first = slotCounter++;
  *second = slotCounter++;
  addf("@%d@,@%d@", *first, *second);
}

std::vector<const char*> ArgList::argv() const {
  std::vector<const char*> v;
  v.reserve(words_.size() + 1);
  for (const std::string& w : words_) v.push_back(w.c_str());
  v.push_back(nullptr);
  return v;
}

}  // namespace trv_2_99_115
