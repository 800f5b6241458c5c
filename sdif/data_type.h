// The element types of SDIF matrices. The code's low byte is the element size in bytes; the
// high byte the family (0 float, 1 signed integer, 2 unsigned integer, 3 text).
#ifndef SDIF_DATA_TYPE_H
#define SDIF_DATA_TYPE_H

#include <cstddef>

enum SdifDataTypeE {
  eFloat4 = 0x0004,
  eFloat8 = 0x0008,
  eInt1 = 0x0101,
  eInt2 = 0x0102,
  eInt4 = 0x0104,
  eInt8 = 0x0108,
  eUInt1 = 0x0201,
  eUInt2 = 0x0202,
  eUInt4 = 0x0204,
  eUInt8 = 0x0208,
  eText = 0x0301
};
typedef SdifDataTypeE SdifDataTypeET;

// True when `code` is one of the codes above.
bool SdifDataTypeKnown(int code) noexcept;

// Bytes per element: the low byte of the code.
inline size_t SdifSizeofDataType(SdifDataTypeET type) noexcept {
  return static_cast<size_t>(type) & 0xFF;
}

#endif  // SDIF_DATA_TYPE_H
