// Dorsa::MatrixType and Dorsa::FrameType: the matrix and frame type declarations an SDIF file
// carries in its type-declaration chunk. Both are reusable: Clear empties them for the next
// declaration.
#ifndef SDIF_TYPES_H
#define SDIF_TYPES_H

#include <string>
#include <vector>

#include "sdif/signature.h"

namespace Dorsa {

// A matrix type: a signature and its column names in order.
class MatrixType {
 public:
  MatrixType() = default;
  explicit MatrixType(SdifSignature signature) : mSignature(signature) {}
  // `signature` must have exactly four characters (SDIFException otherwise).
  explicit MatrixType(const std::string& signature);

  void SetSignature(SdifSignature signature) { mSignature = signature; }
  void SetSignature(const std::string& signature);
  SdifSignature GetSignature() const { return mSignature; }
  std::string GetStringSignature() const { return SdifSignatureToString(mSignature); }

  // Appends a column. A name that is empty or holds blanks, control characters or one of
  // { } , ; raises SDIFAsciiChunkError.
  void AddColumn(const std::string& name);
  const std::vector<std::string>& GetColumns() const { return mColumns; }
  int GetNbColumns() const { return static_cast<int>(mColumns.size()); }

  // Signature 0, no column.
  void Clear();

 private:
  SdifSignature mSignature = 0;
  std::vector<std::string> mColumns;
};

// A frame type: a signature and its components, each a matrix signature and a name, in order.
class FrameType {
 public:
  struct Component {
    SdifSignature matrixSignature;
    std::string name;
  };

  FrameType() = default;
  explicit FrameType(SdifSignature signature) : mSignature(signature) {}
  explicit FrameType(const std::string& signature);

  void SetSignature(SdifSignature signature) { mSignature = signature; }
  void SetSignature(const std::string& signature);
  SdifSignature GetSignature() const { return mSignature; }
  std::string GetStringSignature() const { return SdifSignatureToString(mSignature); }

  // Appends a component; the name follows the rule of MatrixType::AddColumn.
  void AddMatrixType(const MatrixType& type, const std::string& name);
  void AddMatrixType(SdifSignature matrixSignature, const std::string& name);
  const std::vector<Component>& GetComponents() const { return mComponents; }
  int GetNbComponents() const { return static_cast<int>(mComponents.size()); }

  // Signature 0, no component.
  void Clear();

 private:
  SdifSignature mSignature = 0;
  std::vector<Component> mComponents;
};

namespace detail {

// True for a name a declaration may use: not empty, no blank, control character, { } , or ;.
bool isDeclarationWord(const std::string& word);

// Raises SDIFAsciiChunkError unless the four characters of `signature` can be written in a
// declaration text (printable, not blank, not one of { } , ;).
void checkDeclarationSignature(SdifSignature signature, const char* what);

// Parses "c1, c2, ..." (blanks around names ignored; an empty text gives no column) into
// `type`'s columns.
void addColumnList(MatrixType& type, const std::string& columns);
// Parses "MSIG name; MSIG name; ..." (a trailing ';' allowed) into `type`'s components.
void addComponentList(FrameType& type, const std::string& components);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_TYPES_H
