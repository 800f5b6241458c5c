// The tempo stage: a constant tempo or a refined variable tempo path in beats per second, the
// meter code, and the progress share and placement settings that the stage wrappers hand to
// beat placement with it.
#ifndef BEAT_TEMPO_ESTIMATION_H
#define BEAT_TEMPO_ESTIMATION_H

#include "beat/tempo_observations.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// tempoPath: one row (0.0, T / 60) for a constant tempo; otherwise the refined path of the
// per-window tempi (rows: time s, tempo beats per second). chosenMeter: the forced code or the
// estimated one.
void estimateTempo(const kelvo::KelvoVector<double>& windowTimes,
                   const kelvo::KelvoVector<double>& tempoAxis,
                   const kelvo::KelvoMatrix<double>& periodicityMatrix, double preferredTempo,
                   double tempoSigma, int meterCode, bool constantTempo,
                   kelvo::KelvoMatrix<double>& tempoPath, int& chosenMeter,
                   oscorcommon::ProgressSegment* progress);
// The same from the observations built window by window (every window's column kept for a
// variable tempo); the meter code is theirs.
void estimateTempo(const kelvo::KelvoVector<double>& windowTimes,
                   const TempoObservations& observations, double preferredTempo, double tempoSigma,
                   bool constantTempo, kelvo::KelvoMatrix<double>& tempoPath, int& chosenMeter,
                   oscorcommon::ProgressSegment* progress);

// Which stage wrapper runs: with bar positions (trackBeatsAndMeter) or beats only (trackBeats).
enum class TrackingMode { beatsAndMeter, beatsOnly };

// The tempo estimation's share of the wrapper's progress span.
double tempoStageShare(TrackingMode mode, bool constantTempo, int meterCode);

// Narrows the segment for the tempo estimation (offset0, span0 * share, scale 1) and returns
// span0 * share; afterwards restForPlacement gives beat placement the rest.
double narrowForTempoStage(oscorcommon::ProgressSegment& progress, double share);
void restForPlacement(oscorcommon::ProgressSegment& progress, double offset0, double span0,
                      double tempoSpan);

// The settings that beat placement receives with the tempo path.
struct PlacementSettings {
  double sigma = 0.0;
  double templateBars = 0.0;
  double shortBarProb = 0.0;  // trackBeatsAndMeter only
};
PlacementSettings placementSettings(bool constantTempo, int meterCode);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_ESTIMATION_H
