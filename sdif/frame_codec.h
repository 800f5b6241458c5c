// Encoding of frames into their file bytes: a 24-byte frame header (signature, size of what
// follows the size field, float64 time, stream id, matrix count), then per matrix a 16-byte
// header (signature, data type, rows, columns) and the data row by row, big-endian, zero-padded
// to a multiple of 8 bytes.
#ifndef SDIF_FRAME_CODEC_H
#define SDIF_FRAME_CODEC_H

#include <vector>

#include "sdif/frame.h"

namespace Dorsa {
namespace detail {

// The bytes of `frame`. Raises SDIFFrameHeaderSizeError when the frame does not fit the 32-bit
// size field.
std::vector<unsigned char> encodeFrame(const SDIFFrame& frame);

// The padded size of `bytes` data bytes.
inline unsigned long long paddedSize(unsigned long long bytes) {
  return (bytes + 7) & ~7ull;
}

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_FRAME_CODEC_H
