// Progress of an analysis: the host's callback, one stage's share of the overall range, and the
// cancellation that a refused report raises.
#ifndef COMMON_PROGRESS_H
#define COMMON_PROGRESS_H

namespace oscorcommon {

// Thrown when the host refuses a progress report (it asked to cancel). Empty and without a base
// class: the engines' workers catch it before std::exception.
class cancel_exception {};

// The handle's progress sink: `callback(user, position)` stores the position and answers false
// once the host has cancelled.
struct ProgressCallback {
  bool (*callback)(void* user, double position) = nullptr;
  void* user = nullptr;
};

// A stage's share of the overall progress. A report of `units` sends units * scale + offset to
// the target; a stage that counts its own units sets scale = span / units.
struct ProgressSegment {
  ProgressCallback* target = nullptr;
  double offset = 0.0;
  double span = 0.0;
  double scale = 1.0;
};

// Sends value * scale + offset (the product first) to the segment's target and returns true;
// throws cancel_exception when the target answers false. A segment without a target or without
// a callback accepts every report.
bool reportProgress(const ProgressSegment& segment, double value);

}  // namespace oscorcommon

#endif  // COMMON_PROGRESS_H
