/*
 * Sorts the SDIF layer's warnings: the pair level 2 and number 24 leaves as an exception,
 * everything else ends in printWarningText, which swallows its own failures.
 */
#include "engine/core/sdif_warning.h"

#include <optional>

#include "engine/core/message_printers.h"

namespace trv_internal {

SDIFFileOpeningWarning::~SDIFFileOpeningWarning() = default;

}  // namespace trv_internal

namespace trv_2_99_115 {

namespace {

constexpr int kFileOpeningLevel = 2;
constexpr int kFileOpeningNumber = 24;

void printWarningText(const char* message) {
  try {
    printMessageLocked("%s", message != nullptr ? message : "");
  } catch (...) {
    // A warning must not end the SDIF call that raised it.
  }
}

}  // namespace

void sdifWarningHook(int errorNumber, int level, const char* message, SdifFileT* file, SdifErrorT*,
                     const char* sourceFile, int sourceLine) {
  if (level == kFileOpeningLevel && errorNumber == kFileOpeningNumber) {
    // Built inside the try but thrown after it, so the catch-all sees only a failed construction,
    // which falls back to printing, and does not catch the warning itself.
    std::optional<trv_internal::SDIFFileOpeningWarning> warning;
    try {
      warning.emplace(kFileOpeningLevel, message != nullptr ? message : "", file,
                      kFileOpeningNumber, sourceFile != nullptr ? sourceFile : "", sourceLine);
    } catch (...) {
      printWarningText(message);
      return;
    }
    throw *warning;
  }
  printWarningText(message);
}

}  // namespace trv_2_99_115
