#include "engine/api/stream/value_checks.h"

#include <cmath>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

void requireFinite(const char* where, const char* name, double value) {
  if (std::isfinite(value)) return;
  throw TRVError(where, formatString("the %s %f is not a finite number\n", name, value).c_str(),
                 eUnspecified, -1);
}

void requireInRange(const char* where, const char* name, double value, double lower, double upper) {
  if (value >= lower && value <= upper) return;
  throw TRVError(
      where, formatString("the %s %f lies outside %g to %g\n", name, value, lower, upper).c_str(),
      eUnspecified, -1);
}

void requireTransposition(const char* where, const char* name, double cents) {
  requireInRange(where, name, cents, -kMaxTranspositionCents, kMaxTranspositionCents);
}

void requireStretch(const char* where, double stretch) {
  // A stretch of 0 or below has no meaning; one not finite would make the engine's input
  // positions unbounded.
  if (stretch > 0.0 && stretch <= kMaxStretchFactor) return;
  requireFinite(where, "stretch", stretch);
  throw TRVError(where,
                 formatString("the stretch %f lies outside the range above 0 to %g\n", stretch,
                              kMaxStretchFactor)
                     .c_str(),
                 eUnspecified, -1);
}

}  // namespace trv_2_99_115
