#include "sdif/signature.h"

#include "sdif/exceptions.h"

SdifSignature SdifStringToSignature(const char* text) noexcept {
  SdifSignature signature = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = 0;
    if (!ended) {
      c = static_cast<unsigned char>(text[i]);
      ended = c == 0;
    }
    signature = (signature << 8) | c;
  }
  return signature;
}

SdifSignature SdifStringToSignature(const std::string& text) noexcept {
  return SdifStringToSignature(text.c_str());
}

std::string SdifSignatureToString(SdifSignature signature) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((signature >> shift) & 0xFF);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

namespace Dorsa {
namespace detail {

SdifSignature signatureFromText(const std::string& text, const char* what) {
  if (text.size() != 4) {
    throw SDIFException(std::string(what) + " '" + text + "' must have exactly four characters",
                        __FILE__, __LINE__);
  }
  return SdifStringToSignature(text);
}

}  // namespace detail
}  // namespace Dorsa
