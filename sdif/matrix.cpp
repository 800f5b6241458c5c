#include "sdif/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Dorsa {

namespace {

template <class Stored>
Stored loadAs(const unsigned char* p) {
  Stored value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class Stored>
void storeAs(unsigned char* p, Stored value) {
  std::memcpy(p, &value, sizeof value);
}

}  // namespace

SDIFMatrix::SDIFMatrix(SdifDataTypeET type) {
  allocate(0, 0, type);
}

SDIFMatrix::SDIFMatrix(SdifSignature signature, int rows, int columns, SdifDataTypeET type) {
  Init(signature, rows, columns, type);
}

SDIFMatrix::SDIFMatrix(const std::string& signature, int rows, int columns, SdifDataTypeET type) {
  Init(signature, rows, columns, type);
}

void SDIFMatrix::Init(SdifSignature signature, int rows, int columns, SdifDataTypeET type) {
  allocate(rows, columns, type);
  mSignature = signature;
}

void SDIFMatrix::Init(const std::string& signature, int rows, int columns, SdifDataTypeET type) {
  const SdifSignature value = detail::signatureFromText(signature, "matrix signature");
  Init(value, rows, columns, type);
}

void SDIFMatrix::SetSignature(const std::string& signature) {
  mSignature = detail::signatureFromText(signature, "matrix signature");
}

void SDIFMatrix::allocate(int rows, int columns, SdifDataTypeET type) {
  if (!SdifDataTypeKnown(type)) {
    throw SDIFMatrixDataError("unknown matrix data type " + std::to_string(static_cast<int>(type)),
                              __FILE__, __LINE__);
  }
  if (rows < 0 || columns < 0) {
    throw SDIFMatrixDataError(
        "negative matrix size " + std::to_string(rows) + " x " + std::to_string(columns), __FILE__,
        __LINE__);
  }
  const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
  const uint64_t size = SdifSizeofDataType(type);
  if (elements > kMaxDataBytes / size) {
    throw SDIFMatrixDataError("matrix of " + std::to_string(rows) + " x " +
                                  std::to_string(columns) + " elements is too large",
                              __FILE__, __LINE__);
  }
  std::vector<unsigned char> data(static_cast<size_t>(elements * size), 0);
  mData.swap(data);
  mType = type;
  mRows = rows;
  mColumns = columns;
}

void SDIFMatrix::Resize(int rows, int columns) {
  if (rows == mRows && columns == mColumns) return;
  SDIFMatrix resized(mSignature, rows, columns, mType);
  const size_t size = SdifSizeofDataType(mType);
  const int keepRows = std::min(rows, mRows);
  const int keepColumns = std::min(columns, mColumns);
  for (int r = 0; r < keepRows; ++r) {
    std::memcpy(resized.mData.data() + resized.flatIndex(r, 0) * size,
                mData.data() + flatIndex(r, 0) * size, static_cast<size_t>(keepColumns) * size);
  }
  *this = std::move(resized);
}

void SDIFMatrix::checkRow(int row) const {
  if (row < 0 || row >= mRows) {
    throw SDIFArrayPosition("row " + std::to_string(row) + " outside matrix " +
                                GetStringSignature() + " of " + std::to_string(mRows) + " rows",
                            __FILE__, __LINE__);
  }
}

void SDIFMatrix::checkColumn(int column) const {
  if (column < 0 || column >= mColumns) {
    throw SDIFArrayPosition("column " + std::to_string(column) + " outside matrix " +
                                GetStringSignature() + " of " + std::to_string(mColumns) +
                                " columns",
                            __FILE__, __LINE__);
  }
}

size_t SDIFMatrix::indexOf(int row, int column) const {
  checkRow(row);
  checkColumn(column);
  return flatIndex(row, column);
}

int64_t SDIFMatrix::integerFromDouble(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  // 2^63 is exact in double; every double below it converts without overflow.
  if (truncated >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (truncated <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(truncated);
}

uint64_t SDIFMatrix::unsigned64FromDouble(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  if (truncated >= 9223372036854775808.0) return static_cast<uint64_t>(truncated);
  return static_cast<uint64_t>(integerFromDouble(truncated));
}

void SDIFMatrix::setFromDouble(size_t index, double value) {
  unsigned char* p = mData.data() + index * SdifSizeofDataType(mType);
  switch (mType) {
    case eFloat4:
      storeAs<float>(p, static_cast<float>(value));
      return;
    case eFloat8:
      storeAs<double>(p, value);
      return;
    case eUInt8:
      storeAs<uint64_t>(p, unsigned64FromDouble(value));
      return;
    default:
      setFromInteger(index, integerFromDouble(value));
      return;
  }
}

void SDIFMatrix::setFromInteger(size_t index, int64_t value) {
  unsigned char* p = mData.data() + index * SdifSizeofDataType(mType);
  // Narrowing goes through the unsigned type of the target width, which is modular.
  const uint64_t bits = static_cast<uint64_t>(value);
  switch (mType) {
    case eFloat4:
      storeAs<float>(p, static_cast<float>(value));
      return;
    case eFloat8:
      storeAs<double>(p, static_cast<double>(value));
      return;
    case eInt1:
    case eUInt1:
    case eText:
      storeAs<uint8_t>(p, static_cast<uint8_t>(bits));
      return;
    case eInt2:
    case eUInt2:
      storeAs<uint16_t>(p, static_cast<uint16_t>(bits));
      return;
    case eInt4:
    case eUInt4:
      storeAs<uint32_t>(p, static_cast<uint32_t>(bits));
      return;
    case eInt8:
    case eUInt8:
      storeAs<uint64_t>(p, bits);
      return;
  }
}

void SDIFMatrix::setFromUnsigned64(size_t index, uint64_t value) {
  unsigned char* p = mData.data() + index * SdifSizeofDataType(mType);
  switch (mType) {
    case eFloat4:
      storeAs<float>(p, static_cast<float>(value));
      return;
    case eFloat8:
      storeAs<double>(p, static_cast<double>(value));
      return;
    default:
      setFromInteger(index, static_cast<int64_t>(value));
      return;
  }
}

double SDIFMatrix::getDouble(size_t index) const {
  const unsigned char* p = mData.data() + index * SdifSizeofDataType(mType);
  switch (mType) {
    case eFloat4:
      return loadAs<float>(p);
    case eFloat8:
      return loadAs<double>(p);
    case eUInt8:
      return static_cast<double>(loadAs<uint64_t>(p));
    default:
      return static_cast<double>(getInteger(index));
  }
}

int64_t SDIFMatrix::getInteger(size_t index) const {
  const unsigned char* p = mData.data() + index * SdifSizeofDataType(mType);
  switch (mType) {
    case eFloat4:
      return integerFromDouble(loadAs<float>(p));
    case eFloat8:
      return integerFromDouble(loadAs<double>(p));
    case eInt1:
      return loadAs<int8_t>(p);
    case eInt2:
      return loadAs<int16_t>(p);
    case eInt4:
      return loadAs<int32_t>(p);
    case eInt8:
      return loadAs<int64_t>(p);
    case eUInt1:
    case eText:
      return loadAs<uint8_t>(p);
    case eUInt2:
      return loadAs<uint16_t>(p);
    case eUInt4:
      return loadAs<uint32_t>(p);
    case eUInt8:
      return static_cast<int64_t>(loadAs<uint64_t>(p));
  }
  return 0;
}

}  // namespace Dorsa
