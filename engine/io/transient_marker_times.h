#pragma once

#include <algorithm>
#include <cmath>

namespace trv_2_99_115 {

// The begin and end of a transient in seconds, from the time t of the frame that holds it and
// the start and peak offsets of the frame's transient summary. The summary keeps an offset of
// about 2^62 in either direction for a time the analysis never set (a restart without an attack
// among the channels' frames, or an ongoing transient whose frame the merge of the channels
// re-armed): such a time is not written as the marker's time. An unset end is the frame's time;
// an unset begin is the frame's time. A transient never begins after its end: a peak localised
// before the frame in which the detection started it (the peak lies anywhere in the window)
// begins the transient too.
struct TransientMarkerTimes {
  double begin = 0.0;
  double end = 0.0;
};

inline TransientMarkerTimes transientMarkerTimes(double t, double startOffset, double peakOffset) {
  constexpr double kUnsetOffset = 2305843009213693952.0;  // 2^61: half the no-time value
  TransientMarkerTimes m;
  m.end = std::fabs(peakOffset) < kUnsetOffset ? t + peakOffset : t;
  m.begin = std::min(std::fabs(startOffset) < kUnsetOffset ? t + startOffset : t, m.end);
  return m;
}

}  // namespace trv_2_99_115
