/*
 * Scales a stage's units into the overall range and reports them; refusal leaves as an exception,
 * so false is never returned.
 */
#include "common/progress.h"

namespace oscorcommon {

bool reportProgress(const ProgressSegment& segment, double value) {
  const double position = value * segment.scale + segment.offset;
  if (segment.target == nullptr || segment.target->callback == nullptr) return true;
  if (!segment.target->callback(segment.target->user, position)) throw cancel_exception();
  return true;
}

}  // namespace oscorcommon
