// Dorsa::SDIFMatrix: one SDIF matrix, a signature, an element type and rows x columns values
// stored row by row in the element type.
//
// Values cross the element type by fixed rules, whatever the setter or getter:
// - to a floating type: the nearest value of that type;
// - from an integer to an integer type: two's complement narrowing (the int -1 stored as uint4
//   reads back as 4294967295);
// - from a floating value to an integer type: truncation toward zero to a 64-bit integer
//   (saturating; NaN gives 0), then the narrowing above (values from 2^63 on saturate to the
//   largest unsigned 64-bit value when the target is unsigned 64-bit);
// - text elements are bytes and behave as uint1.
#ifndef SDIF_MATRIX_H
#define SDIF_MATRIX_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "sdif/data_type.h"
#include "sdif/exceptions.h"
#include "sdif/signature.h"

namespace Dorsa {

class SDIFMatrix {
 public:
  // The largest data block a matrix may hold: its frame must still fit the frame header's
  // 32-bit size field.
  static constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF - 64;

  // An empty (0 x 0) matrix of the given type and signature 0.
  explicit SDIFMatrix(SdifDataTypeET type = eFloat4);
  // A rows x columns matrix of zeros. Raises SDIFMatrixDataError for a negative size, a size
  // beyond kMaxDataBytes or an unknown type.
  SDIFMatrix(SdifSignature signature, int rows, int columns, SdifDataTypeET type = eFloat4);
  SDIFMatrix(const std::string& signature, int rows, int columns, SdifDataTypeET type = eFloat4);

  // Replaces signature, size and type; every value becomes zero.
  void Init(SdifSignature signature, int rows, int columns, SdifDataTypeET type = eFloat4);
  void Init(const std::string& signature, int rows, int columns, SdifDataTypeET type = eFloat4);
  // Changes the size; values inside both the old and the new size are kept, new ones are zero.
  void Resize(int rows, int columns);

  SdifSignature GetSignature() const { return mSignature; }
  std::string GetStringSignature() const { return SdifSignatureToString(mSignature); }
  void SetSignature(SdifSignature signature) { mSignature = signature; }
  void SetSignature(const std::string& signature);
  SdifDataTypeET GetType() const { return mType; }
  int GetNbRows() const { return mRows; }
  int GetNbCols() const { return mColumns; }

  // One element, converted to the element type. Raises SDIFArrayPosition outside the matrix.
  template <class T>
  void Set(int row, int column, T value) {
    static_assert(std::is_arithmetic<T>::value, "matrix values are numbers");
    setConverted(indexOf(row, column), value);
  }
  // One element, converted from the element type. Raises SDIFArrayPosition outside the matrix.
  template <class T>
  T GetValue(int row, int column) const {
    static_assert(std::is_arithmetic<T>::value, "matrix values are numbers");
    return getConverted<T>(indexOf(row, column));
  }
  double GetDouble(int row, int column) const { return GetValue<double>(row, column); }
  float GetFloat(int row, int column) const { return GetValue<float>(row, column); }
  int GetInt(int row, int column) const { return GetValue<int>(row, column); }

  // A whole row from (to) an array of GetNbCols() values; a whole column from (to) an array of
  // GetNbRows() values. Raise SDIFArrayPosition for a row or column outside the matrix.
  template <class T>
  void SetRow(const T* values, int row) {
    checkRow(row);
    for (int c = 0; c < mColumns; ++c) setConverted(flatIndex(row, c), values[c]);
  }
  template <class T>
  void SetCol(const T* values, int column) {
    checkColumn(column);
    for (int r = 0; r < mRows; ++r) setConverted(flatIndex(r, column), values[r]);
  }
  template <class T>
  void GetRow(T* values, int row) const {
    checkRow(row);
    for (int c = 0; c < mColumns; ++c) values[c] = getConverted<T>(flatIndex(row, c));
  }
  template <class T>
  void GetCol(T* values, int column) const {
    checkColumn(column);
    for (int r = 0; r < mRows; ++r) values[r] = getConverted<T>(flatIndex(r, column));
  }

  // The values as stored: rows x columns elements of the element type, row by row, in the
  // host's byte order.
  const unsigned char* GetData() const { return mData.data(); }
  unsigned char* GetData() { return mData.data(); }
  size_t GetDataSize() const { return mData.size(); }

 private:
  size_t flatIndex(int row, int column) const {
    return static_cast<size_t>(row) * static_cast<size_t>(mColumns) + static_cast<size_t>(column);
  }
  size_t indexOf(int row, int column) const;
  void checkRow(int row) const;
  void checkColumn(int column) const;
  bool storesFloats() const { return mType == eFloat4 || mType == eFloat8; }

  template <class T>
  void setConverted(size_t index, T value) {
    if (std::is_floating_point<T>::value) {
      setFromDouble(index, static_cast<double>(value));
    } else if (std::is_unsigned<T>::value && sizeof(T) == 8) {
      setFromUnsigned64(index, static_cast<uint64_t>(value));
    } else {
      setFromInteger(index, static_cast<int64_t>(value));
    }
  }

  template <class T>
  T getConverted(size_t index) const {
    if (std::is_floating_point<T>::value) return static_cast<T>(getDouble(index));
    if (storesFloats()) {
      const double d = getDouble(index);
      if (std::is_unsigned<T>::value && sizeof(T) == 8) {
        return static_cast<T>(unsigned64FromDouble(d));
      }
      return static_cast<T>(integerFromDouble(d));
    }
    return static_cast<T>(getInteger(index));
  }

  void setFromDouble(size_t index, double value);
  void setFromInteger(size_t index, int64_t value);
  void setFromUnsigned64(size_t index, uint64_t value);
  double getDouble(size_t index) const;
  int64_t getInteger(size_t index) const;
  static int64_t integerFromDouble(double value);
  static uint64_t unsigned64FromDouble(double value);

  void allocate(int rows, int columns, SdifDataTypeET type);

  SdifSignature mSignature = 0;
  SdifDataTypeET mType = eFloat4;
  int mRows = 0;
  int mColumns = 0;
  std::vector<unsigned char> mData;
};

}  // namespace Dorsa

#endif  // SDIF_MATRIX_H
