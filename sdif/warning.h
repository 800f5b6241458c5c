// Warnings of the SDIF layer. A warning is delivered synchronously, on the calling thread and
// inside the call that raised it, to the function installed with SdifSetWarningFunc, so an
// exception thrown by that function leaves the call. Without an installed function the text is
// written to the standard error stream.
#ifndef SDIF_WARNING_H
#define SDIF_WARNING_H

struct SdifFileT;

// Warning levels and numbers the layer raises.
enum SdifErrorLevelE { eSdifLevelFatal = 0, eSdifLevelError = 1, eSdifLevelWarning = 2 };
enum SdifErrorNumberE {
  // A file could not be opened (for reading or for writing); raised at level 2.
  eSdifFileOpenWarning = 24
};

// The record handed to the warning function with each warning.
struct SdifErrorT {
  int Number;
  int Level;
  const char* Message;
};

// errorNumber, level, message, the file concerned (may be null), the error record, the source
// file and line of the code that raised it.
typedef void (*SdifExceptionFuncT)(int errorNumber, int level, const char* message, SdifFileT* file,
                                   SdifErrorT* error, const char* sourceFile, int sourceLine);

// Installs `function` (null restores the default); returns the function installed before.
SdifExceptionFuncT SdifSetWarningFunc(SdifExceptionFuncT function) noexcept;

namespace Dorsa {
namespace detail {

// Delivers a warning to the installed function (which may throw).
void raiseWarning(int errorNumber, int level, const char* message, SdifFileT* file,
                  const char* sourceFile, int sourceLine);

}  // namespace detail
}  // namespace Dorsa

#endif  // SDIF_WARNING_H
