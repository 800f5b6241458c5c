/*
 * Reverses each element's bytes in place on a little-endian host; single bytes, and all data on a
 * big-endian host, stay unchanged.
 */
#include "sdif/byte_order.h"

#include <algorithm>

namespace Dorsa {
namespace detail {

namespace {

bool hostIsBigEndian() {
  const uint16_t probe = 0x0102;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x01;
}

}  // namespace

void swapToFromBigEndian(unsigned char* data, size_t count, size_t size) {
  if (size <= 1 || hostIsBigEndian()) return;
  for (size_t i = 0; i < count; ++i) std::reverse(data + i * size, data + (i + 1) * size);
}

}  // namespace detail
}  // namespace Dorsa
