/*
 * Builds matrix and frame type declarations and keeps their names fit for a declaration text. Each
 * column or component name passes checkWord before it is stored, so a refused name leaves the type
 * as it was. The list parsers split and trim their text, then add through the same methods and so
 * share that check. Signatures set as numbers are stored unchecked; checkDeclarationSignature is a
 * separate step that the two classes do not call themselves.
 */
#include "sdif/types.h"

#include <cstring>

#include "sdif/exceptions.h"

namespace Dorsa {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A text of blanks alone gives an empty string: the first loop reaches the end and the second has
// nothing left.
std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void checkWord(const std::string& word, const char* what) {
  if (!detail::isDeclarationWord(word)) {
    throw SDIFAsciiChunkError(std::string("invalid ") + what + " '" + word +
                                  "': names must be non-empty and hold no blank, control "
                                  "character or any of { } , ;",
                              __FILE__, __LINE__);
  }
}

}  // namespace

namespace detail {

bool isDeclarationWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    // The cast lets bytes from 0x80 up pass, so UTF-8 names are accepted.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || isBlank(c) || std::strchr("{},;", c) != nullptr) return false;
  }
  return true;
}

void checkDeclarationSignature(SdifSignature signature, const char* what) {
  // Looks at the four bytes from the highest down. Stricter than the rule for names: bytes from
  // 0x7F up are refused, and so is signature 0, the value of a default or cleared type.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>((signature >> shift) & 0xFF);
    if (c <= 0x20 || c >= 0x7F || std::strchr("{},;", c) != nullptr) {
      throw SDIFAsciiChunkError(std::string(what) + " signature '" +
                                    SdifSignatureToString(signature) +
                                    "' cannot be declared: it needs four printable characters, "
                                    "none of them blank or one of { } , ;",
                                __FILE__, __LINE__);
    }
  }
}

void addColumnList(MatrixType& type, const std::string& columns) {
  // Only a wholly blank text means no columns. Otherwise each piece between commas must be a name,
  // so "a,,b" and "a," throw, with "a" already added.
  if (trimmed(columns).empty()) return;
  size_t start = 0;
  while (true) {
    const size_t comma = columns.find(',', start);
    const std::string name = trimmed(
        columns.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    type.AddColumn(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void addComponentList(FrameType& type, const std::string& components) {
  size_t start = 0;
  // The bound includes the size itself, so the turn after a final ';' sees an empty item. "1FQ0
  // f0;" adds one component, then leaves at the last break.
  while (start <= components.size()) {
    const size_t semicolon = components.find(';', start);
    const std::string item = trimmed(components.substr(
        start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
    if (!item.empty()) {
      size_t split = 0;
      while (split < item.size() && !isBlank(item[split])) ++split;
      const std::string signature = item.substr(0, split);
      // Everything after the first blank is the name, inner blanks included, so "1FQ0 two words"
      // is refused by AddMatrixType, as is "1FQ0" with no name.
      const std::string name = trimmed(item.substr(split));
      if (signature.size() != 4) {
        throw SDIFAsciiChunkError("invalid frame component '" + item +
                                      "': expected a four-character matrix signature and a name",
                                  __FILE__, __LINE__);
      }
      type.AddMatrixType(SdifStringToSignature(signature), name);
    } else if (semicolon != std::string::npos) {
      // An empty item is only allowed as the end of the list ("a; b;").
      if (trimmed(components.substr(semicolon + 1)).empty()) break;
      throw SDIFAsciiChunkError("empty frame component in '" + components + "'", __FILE__,
                                __LINE__);
    }
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
}

}  // namespace detail

MatrixType::MatrixType(const std::string& signature)
    : mSignature(detail::signatureFromText(signature, "matrix type signature")) {}

void MatrixType::SetSignature(const std::string& signature) {
  mSignature = detail::signatureFromText(signature, "matrix type signature");
}

void MatrixType::AddColumn(const std::string& name) {
  checkWord(name, "column name");
  mColumns.push_back(name);
}

void MatrixType::Clear() {
  mSignature = 0;
  mColumns.clear();
}

FrameType::FrameType(const std::string& signature)
    : mSignature(detail::signatureFromText(signature, "frame type signature")) {}

void FrameType::SetSignature(const std::string& signature) {
  mSignature = detail::signatureFromText(signature, "frame type signature");
}

void FrameType::AddMatrixType(const MatrixType& type, const std::string& name) {
  // Only the signature is kept; the columns of the matrix type are not copied, and later changes
  // to it have no effect here.
  AddMatrixType(type.GetSignature(), name);
}

void FrameType::AddMatrixType(SdifSignature matrixSignature, const std::string& name) {
  checkWord(name, "component name");
  mComponents.push_back(Component{matrixSignature, name});
}

void FrameType::Clear() {
  mSignature = 0;
  mComponents.clear();
}

}  // namespace Dorsa
