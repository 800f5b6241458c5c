// The beat analysis of one handle: reading, onset function, periodicity, tempo and beats.
#ifndef BEAT_API_COMPUTE_BEATS_H
#define BEAT_API_COMPUTE_BEATS_H

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"

namespace oscorbeat {

// Beat times in seconds from the start of the sound into `markers` and, when `positions` is not
// null, one bar position (0 = downbeat) per beat. Progress 0 .. 0.99 through the stages, then
// 1.0. Runs with round-to-nearest double-precision arithmetic and flush-to-zero; the caller's
// floating-point control bits are restored on every exit.
void computeBeats(oscorcommon::AbstractReader& reader, bool constantTempo, int meterCode,
                  double preferredTempo, double tempoSigma, double startTime, double endTime,
                  kelvo::KelvoVector<double>* markers, kelvo::KelvoVector<int>* positions,
                  oscorcommon::ProgressCallback* progress);

// The progress segments of one analysis: reading, onset, periodicity and the last stage.
struct ProgressBudget {
  double readOffset, readSpan, onsetOffset, onsetSpan, periodicityOffset, periodicitySpan,
      lastOffset, lastSpan;
};
ProgressBudget progressBudget(int sampleRate, bool withPositions, bool constantTempo,
                              int meterCode);

// The floating-point control bits the analysis sets, and their restoration.
struct FloatingPointGuard {
  FloatingPointGuard();
  ~FloatingPointGuard();
  FloatingPointGuard(const FloatingPointGuard&) = delete;
  FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;
  int savedX87 = 0;
  int savedMxcsr = 0;
};

}  // namespace oscorbeat

#endif  // BEAT_API_COMPUTE_BEATS_H
