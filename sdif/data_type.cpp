/*
 * Accepts a type code only when it is listed: 0x0104 passes, 0x0302 does not.
 */
#include "sdif/data_type.h"

bool SdifDataTypeKnown(int code) noexcept {
  switch (code) {
    case eFloat4:
    case eFloat8:
    case eInt1:
    case eInt2:
    case eInt4:
    case eInt8:
    case eUInt1:
    case eUInt2:
    case eUInt4:
    case eUInt8:
    case eText:
      return true;
    default:
      return false;
  }
}
