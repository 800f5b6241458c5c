#include "engine/api/setup/arg_list.h"

#include <cstdarg>
#include <cstdio>

namespace trv_2_99_115 {

void ArgList::addf(const char* format, ...) {
  va_list args;
  va_start(args, format);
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
