#pragma once

namespace trv_2_99_115 {

// The shape-delay record of the shape-invariant synthesis: the delay, the hop of the target
// phases, the weight of the phase interpolation, then five flags, the second marking the record
// valid and the last the delay-pending mark. Each synthesis module keeps one; the handle keeps the
// one the channel that computed a delay published for the other channels.
struct ShapeDelayInfo {
  double mDelay = 0.0;
  double mPhaseHop = 0.0;
  double mPhaseWeight = 0.0;
  bool mFlags[5] = {false, false, false, false, false};
  bool& delayPending() { return mFlags[4]; }
  // The first four flags: no alignment was possible, the record holds the current frame's result,
  // the frame is aligned (its estimate is reliable), the alternative delay (mPhaseHop, blended in
  // with the weight mPhaseWeight) is in use.
  bool& noShape() { return mFlags[0]; }
  bool& valid() { return mFlags[1]; }
  bool& aligned() { return mFlags[2]; }
  bool& useAlt() { return mFlags[3]; }
  bool valid() const { return mFlags[1]; }
  // Clears the five flags.
  void clearFlags() {
    for (bool& f : mFlags) f = false;
  }
};

}  // namespace trv_2_99_115
