// What a failure of the SDIF layer means for a run: a file whose content is damaged, or a file
// that could not be opened, written or closed (a full disk, a file-size limit).
#ifndef EPOCHSCAN_SDIF_FAILURE_H
#define EPOCHSCAN_SDIF_FAILURE_H

#include "sdif/exceptions.h"

namespace epochscan {

// True for damage of a file's content; false for a file the system would not open, write or
// close, whose text names the file and the system's reason.
inline bool sdif_damage(const Dorsa::SDIFException& e) {
  if (dynamic_cast<const Dorsa::SDIFFileError*>(&e) == nullptr) return true;
  return dynamic_cast<const Dorsa::SDIFReading*>(&e) != nullptr ||
         dynamic_cast<const Dorsa::SDIFAsciiChunkError*>(&e) != nullptr;
}

}  // namespace epochscan

#endif  // EPOCHSCAN_SDIF_FAILURE_H
