// The texts of the informational chunks: name-value tables ("{ name\tvalue; ... }") and type
// declarations ("{ 1MTD SIG {col1, col2} 1FTD SIG { MSIG name; } }").
//
// In name-value texts a backslash makes the next byte literal. The writer escapes backslashes,
// ';', '{', '}', zero bytes, blanks and control characters in names, and a leading blank of a
// value, so any name and value reads back unchanged.
#ifndef SDIF_TEXT_CHUNKS_H
#define SDIF_TEXT_CHUNKS_H

#include <string>
#include <vector>

#include "sdif/name_value_table.h"
#include "sdif/types.h"

namespace Dorsa {
namespace detail {

// One declaration of a type-declaration chunk, in the order declared.
struct TypeDeclaration {
  bool isFrame = false;
  MatrixType matrix;
  FrameType frame;
};

std::string encodeNameValueText(const SDIFNameValueTable& table);
// Parses a name-value text into `table` (entries added in order). Raises SDIFAsciiChunkError
// naming `fileName` and `offset` (the chunk's offset) when the text is malformed.
void parseNameValueText(const std::string& text, SDIFNameValueTable& table,
                        const std::string& fileName, long long offset);

std::string encodeTypesText(const std::vector<TypeDeclaration>& declarations);
// Parses a type-declaration text and appends its declarations. Raises SDIFAsciiChunkError (or
// SDIFUnDefined for an unknown keyword) naming `fileName` and `offset`.
void parseTypesText(const std::string& text, std::vector<TypeDeclaration>& declarations,
                    const std::string& fileName, long long offset);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_TEXT_CHUNKS_H
