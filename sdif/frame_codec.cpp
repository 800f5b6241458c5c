#include "sdif/frame_codec.h"

#include <cstring>

#include "sdif/byte_order.h"
#include "sdif/exceptions.h"

namespace Dorsa {
namespace detail {

std::vector<unsigned char> encodeFrame(const SDIFFrame& frame) {
  unsigned long long size = 16;
  for (int i = 0; i < frame.GetNbMatrix(); ++i) {
    size += 16 + paddedSize(frame.GetMatrix(i).GetDataSize());
  }
  if (size > 0x7FFFFFFFull) {
    throw SDIFFrameHeaderSizeError("frame " + frame.GetStringSignature() + " of " +
                                       std::to_string(size) +
                                       " bytes does not fit the frame header's size field",
                                   __FILE__, __LINE__);
  }
  std::vector<unsigned char> out;
  out.reserve(static_cast<size_t>(size) + 8);
  appendBigEndian32(out, frame.GetSignature());
  appendBigEndian32(out, static_cast<uint32_t>(size));
  appendBigEndianFloat64(out, frame.GetTime());
  appendBigEndian32(out, frame.GetStreamID());
  appendBigEndian32(out, static_cast<uint32_t>(frame.GetNbMatrix()));
  for (int i = 0; i < frame.GetNbMatrix(); ++i) {
    const SDIFMatrix& matrix = frame.GetMatrix(i);
    appendBigEndian32(out, matrix.GetSignature());
    appendBigEndian32(out, static_cast<uint32_t>(matrix.GetType()));
    appendBigEndian32(out, static_cast<uint32_t>(matrix.GetNbRows()));
    appendBigEndian32(out, static_cast<uint32_t>(matrix.GetNbCols()));
    const size_t at = out.size();
    const size_t bytes = matrix.GetDataSize();
    out.resize(at + static_cast<size_t>(paddedSize(bytes)), 0);
    if (bytes > 0) {
      std::memcpy(out.data() + at, matrix.GetData(), bytes);
      const size_t elementSize = SdifSizeofDataType(matrix.GetType());
      swapToFromBigEndian(out.data() + at, bytes / elementSize, elementSize);
    }
  }
  return out;
}

}  // namespace detail
}  // namespace Dorsa
