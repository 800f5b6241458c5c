#pragma once

#include "sdif/exceptions.h"
#include "sdif/warning.h"

namespace trv_internal {

// The SDIF layer's file-opening warning (level 2, number 24) turned into an exception: thrown by
// the engine's warning function, it leaves the SDIF call that could not open its file, and the
// engine code that made the call catches it as a Dorsa::SDIFException.
class SDIFFileOpeningWarning : public Dorsa::SDIFFileError {
 public:
  using Dorsa::SDIFFileError::SDIFFileError;
  ~SDIFFileOpeningWarning() override;
};

}  // namespace trv_internal

namespace trv_2_99_115 {

// The warning function the engine installs in the SDIF layer. The file-opening warning becomes
// a trv_internal::SDIFFileOpeningWarning; any other warning is printed as it is (through
// printMessageLocked) and the SDIF call goes on.
void sdifWarningHook(int errorNumber, int level, const char* message, SdifFileT* file,
                     SdifErrorT* error, const char* sourceFile, int sourceLine);

}  // namespace trv_2_99_115
