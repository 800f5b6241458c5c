/*
 * Holds one process-wide warning function in an atomic pointer, so it can be replaced while other
 * threads raise warnings.
 */
#include "sdif/warning.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<SdifExceptionFuncT> gWarningFunction{nullptr};

void printWarning(int errorNumber, int level, const char* message, SdifFileT*, SdifErrorT*,
                  const char*, int) {
  std::fprintf(stderr, "SDIF warning (level %d, number %d): %s\n", level, errorNumber,
               message != nullptr ? message : "");
}

}  // namespace

SdifExceptionFuncT SdifSetWarningFunc(SdifExceptionFuncT function) noexcept {
  return gWarningFunction.exchange(function);
}

namespace Dorsa {
namespace detail {

void raiseWarning(int errorNumber, int level, const char* message, SdifFileT* file,
                  const char* sourceFile, int sourceLine) {
  // Lives on the stack, so a warning function must not keep the pointer after it returns.
  SdifErrorT record{errorNumber, level, message};
  // Loaded once, so the null test and the call see the same function.
  SdifExceptionFuncT function = gWarningFunction.load();
  if (function == nullptr) function = printWarning;
  function(errorNumber, level, message, file, &record, sourceFile, sourceLine);
}

}  // namespace detail
}  // namespace Dorsa
