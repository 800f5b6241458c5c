// The beat's phase against the onsets of the low band: a bass or a kick on every beat under
// chords struck on every "and" holds the beat where the onset function's largest rises do not.
#include <vector>

#include "beat/beat_placement.h"
#include "beat/meter_features.h"

namespace oscorbeat {

bool lowBandBeatLiesHalfABeatAway(const kelvo::KelvoVector<double>& beats,
                                  const LowBandRises& rises) {
  double onBeats = 0.0;
  double between = 0.0;
  for (int k = 0; k + 1 < beats.size(); ++k) {
    const double p = beats[k + 1] - beats[k];
    const double half = beats[k] + 0.5 * p;
    // The rises of the low band that count as a beat's own (or a half beat's) lie as near it as
    // those of an implied downbeat.
    onBeats += rises.between(beats[k] - kRiseReach * p, beats[k] + kRiseReach * p);
    between += rises.between(half - kRiseReach * p, half + kRiseReach * p);
  }
  return between > kLowBandPhaseRatio * onBeats;
}

void moveCandidatesHalfABeat(std::vector<BeatCandidate>& candidates) {
  if (candidates.empty()) return;
  const double first = candidates.front().time;
  std::vector<BeatCandidate> moved;
  moved.reserve(candidates.size() + candidates.size() / 4);
  for (const BeatCandidate& c : candidates) {
    BeatCandidate later = c;
    later.time += 0.5 * c.period;
    moved.push_back(later);
    if (c.time - 0.5 * c.period >= first && c.time < first + c.period) {
      BeatCandidate earlier = c;
      earlier.time -= 0.5 * c.period;
      moved.push_back(earlier);
    }
  }
  mergeCloseCandidates(moved);
  candidates.swap(moved);
}

}  // namespace oscorbeat
