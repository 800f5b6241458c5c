#include "sdif/selection.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "sdif/exceptions.h"

const char* SdifSelectFindSelection(const char* filename) noexcept {
  return filename == nullptr ? nullptr : std::strstr(filename, "::");
}

char* SdifSelectFindSelection(char* filename) noexcept {
  return filename == nullptr ? nullptr : std::strstr(filename, "::");
}

int SdifListIsEmpty(const SdifListT* list) noexcept {
  return list == nullptr || list->values.empty() ? 1 : 0;
}

int SdifListInitLoop(SdifListT* list) noexcept {
  if (list == nullptr) return 0;
  list->cursor = 0;
  return list->values.empty() ? 0 : 1;
}

int SdifListIsNext(const SdifListT* list) noexcept {
  return list != nullptr && list->cursor < list->values.size() ? 1 : 0;
}

SdifSignature SdifSelectGetFirstSignature(SdifListT* list, SdifSignature defaultValue) noexcept {
  if (SdifListInitLoop(list) == 0) return defaultValue;
  return SdifSelectGetNextSignature(list, defaultValue);
}

SdifSignature SdifSelectGetNextSignature(SdifListT* list, SdifSignature defaultValue) noexcept {
  if (SdifListIsNext(list) == 0) return defaultValue;
  return list->values[list->cursor++];
}

void SdifSelectAddSignature(SdifListT* list, SdifSignature signature) {
  if (list != nullptr) list->values.push_back(signature);
}

namespace Dorsa {
namespace detail {

namespace {

[[noreturn]] void refuse(const std::string& text, const std::string& why) {
  throw SDIFSelectionError("bad selection '" + text + "': " + why, __FILE__, __LINE__);
}

bool isMarker(char c) {
  return c == '#' || c == ':' || c == '/';
}

SdifUInt4 parseStreamId(const std::string& text, const std::string& item) {
  long long value = 0;
  const char* first = item.data();
  const char* last = item.data() + item.size();
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  unsigned long long magnitude = 0;
  const auto result = std::from_chars(first, last, magnitude);
  if (first == last || result.ec != std::errc() || result.ptr != last ||
      magnitude > 0xFFFFFFFFull) {
    refuse(text, "stream id '" + item + "' is not a 32-bit integer");
  }
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return static_cast<SdifUInt4>(static_cast<uint64_t>(value));
}

}  // namespace

SdifSelectionT parseSelection(const std::string& fullText) {
  std::string text = fullText;
  if (text.compare(0, 2, "::") == 0) text.erase(0, 2);
  SdifSelectionT selection;
  size_t pos = 0;
  while (pos < text.size()) {
    const char marker = text[pos];
    if (!isMarker(marker)) {
      refuse(fullText, std::string("unsupported selection element starting with '") + marker +
                           "' (only '#' streams, ':' frames and '/' matrices are accepted)");
    }
    ++pos;
    size_t end = pos;
    while (end < text.size() && !isMarker(text[end])) ++end;
    const std::string list = text.substr(pos, end - pos);
    if (list.empty()) refuse(fullText, std::string("empty list after '") + marker + "'");
    size_t start = 0;
    while (true) {
      const size_t comma = list.find(',', start);
      const std::string item =
          list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (item.empty()) refuse(fullText, std::string("empty item in list after '") + marker + "'");
      if (item.find_first_of("@*+") != std::string::npos) {
        refuse(fullText, "unsupported selection element in '" + item +
                             "' (times, rows and columns cannot be selected)");
      }
      for (char c : item) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
          refuse(fullText, "item '" + item + "' holds a blank or control character");
        }
      }
      if (marker == '#') {
        selection.stream.values.push_back(parseStreamId(fullText, item));
      } else {
        (marker == ':' ? selection.frame : selection.matrix)
            .values.push_back(SdifStringToSignature(item));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    pos = end;
  }
  return selection;
}

bool listPasses(const SdifListT& list, SdifUInt4 value) {
  if (list.values.empty()) return true;
  for (SdifUInt4 v : list.values) {
    if (v == value) return true;
  }
  return false;
}

}  // namespace detail
}  // namespace Dorsa
