// Big-endian encoding and decoding of the integers and IEEE floats stored in SDIF files. Works
// on byte arrays with shifts, so the result does not depend on the host's byte order.
#ifndef SDIF_BYTE_ORDER_H
#define SDIF_BYTE_ORDER_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace Dorsa {
namespace detail {

inline uint16_t loadBigEndian16(const unsigned char* p) {
  return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t loadBigEndian32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t loadBigEndian64(const unsigned char* p) {
  return (static_cast<uint64_t>(loadBigEndian32(p)) << 32) | loadBigEndian32(p + 4);
}

inline int32_t loadBigEndianInt32(const unsigned char* p) {
  return static_cast<int32_t>(loadBigEndian32(p));
}

inline double loadBigEndianFloat64(const unsigned char* p) {
  const uint64_t bits = loadBigEndian64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void storeBigEndian16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

inline void storeBigEndian32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline void storeBigEndian64(unsigned char* p, uint64_t v) {
  storeBigEndian32(p, static_cast<uint32_t>(v >> 32));
  storeBigEndian32(p + 4, static_cast<uint32_t>(v));
}

inline void storeBigEndianFloat64(unsigned char* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  storeBigEndian64(p, bits);
}

// Appends big-endian fields to a growing byte buffer.
inline void appendBigEndian32(std::vector<unsigned char>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  storeBigEndian32(out.data() + at, v);
}

inline void appendBigEndianFloat64(std::vector<unsigned char>& out, double v) {
  const size_t at = out.size();
  out.resize(at + 8);
  storeBigEndianFloat64(out.data() + at, v);
}

// Converts `count` elements of `size` bytes each between the host's order and big-endian, in
// place (the conversion is its own inverse).
void swapToFromBigEndian(unsigned char* data, size_t count, size_t size);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_BYTE_ORDER_H
