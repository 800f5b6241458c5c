// Four-character SDIF signatures: the 32-bit value whose high byte is the first character, and
// the conversions between that value and its text.
#ifndef SDIF_SIGNATURE_H
#define SDIF_SIGNATURE_H

#include <cstdint>
#include <string>

typedef uint32_t SdifSignature;
typedef uint32_t SdifUInt4;
typedef int32_t SdifInt4;
typedef float SdifFloat4;
typedef double SdifFloat8;

// Packs the first four characters of `text` (fewer when it ends earlier; the missing ones are
// zero bytes) into a signature. A null text gives 0.
SdifSignature SdifStringToSignature(const char* text) noexcept;
SdifSignature SdifStringToSignature(const std::string& text) noexcept;

// The characters of a signature, first character first, up to its first zero byte.
std::string SdifSignatureToString(SdifSignature signature);

namespace Dorsa {
namespace detail {

// The signature of a text that must hold exactly four characters; any other length raises
// SDIFException naming `what` (for example "frame signature").
SdifSignature signatureFromText(const std::string& text, const char* what);

// The four reserved signatures of the informational chunks.
constexpr SdifSignature kNameValueSignature = 0x314E5654;  // "1NVT"
constexpr SdifSignature kTypesSignature = 0x31545950;      // "1TYP"
constexpr SdifSignature kIdsSignature = 0x31494453;        // "1IDS"
constexpr SdifSignature kFileSignature = 0x53444946;       // "SDIF"

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_SIGNATURE_H
