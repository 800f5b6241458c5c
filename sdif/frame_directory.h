// One entry of an entity's frame directory: where a frame lies and what its header and matrix
// headers say.
#ifndef SDIF_FRAME_DIRECTORY_H
#define SDIF_FRAME_DIRECTORY_H

#include <vector>

#include "sdif/signature.h"

namespace Dorsa {

struct FrameDirEntry {
  long long pos = 0;
  SdifSignature signature = 0;
  SdifUInt4 streamID = 0;
  SdifFloat8 time = 0.0;
  // The signatures of all the frame's matrices, in file order.
  std::vector<SdifSignature> matrices;
};

}  // namespace Dorsa

#endif  // SDIF_FRAME_DIRECTORY_H
