/*
 * Runs beat tracking as two consecutive stages, tempo estimation and then beat placement, for
 * callers that want beats alone or beats with bar positions. The overloads differ in what they
 * start from, a periodicity matrix or ready observations, and in the placement they hand to
 * estimateThenPlace as a callable. The tempo path and the meter found by the first stage feed the
 * second. Both stages report through one progress segment, which is narrowed for the first and set
 * to the remainder before the second starts.
 */
#include "beat/beat_tracking.h"

#include "beat/beat_placement.h"
#include "beat/tempo_estimation.h"

namespace oscorbeat {

namespace {

// The stage: the tempo estimate in its share of the progress, then `place` (the placement, given
// the meter code and the placement settings) in the rest.
template <class Placement>
void estimateThenPlace(TrackingMode mode, const kelvo::KelvoVector<double>& windowTimes,
                       const TempoObservations& observations, double preferredTempo,
                       double tempoSigma, bool constantTempo,
                       oscorcommon::ProgressSegment& progress, Placement place) {
  // The requested code is kept apart from `meter`, which the estimate may overwrite; 0 means that
  // no meter is forced.
  const int meterCode = observations.meterCode;
  // Offset and span are saved before the segment is narrowed, because restForPlacement needs the
  // whole stage's values to work out what is left.
  const double offset0 = progress.offset;
  const double span0 = progress.span;
  const double share = tempoStageShare(mode, constantTempo, meterCode);
  const double tempoSpan = narrowForTempoStage(progress, share);
  kelvo::KelvoMatrix<double> tempoPath;
  int meter = meterCode;
  estimateTempo(windowTimes, observations, preferredTempo, tempoSigma, constantTempo, tempoPath,
                meter, &progress);
  restForPlacement(progress, offset0, span0, tempoSpan);
  // Placement gets the estimated meter, but its settings follow the requested code: with a request
  // of 0 they stay those for 0, even if the estimate settles on 22.
  place(meter, placementSettings(constantTempo, meterCode), tempoPath);
}

}  // namespace

void trackBeats(const kelvo::KelvoVector<double>& windowTimes,
                const kelvo::KelvoVector<double>& tempoAxis,
                const kelvo::KelvoMatrix<double>& periodicityMatrix,
                const kelvo::KelvoVector<double>& onset, double frameRate, double timeOffset,
                double preferredTempo, double tempoSigma, int meterCode, bool constantTempo,
                kelvo::KelvoVector<double>& beats, oscorcommon::ProgressSegment& progress) {
  // The last argument keeps every window's column, which only a variable tempo needs; a constant
  // one works from sums over the windows.
  const TempoObservations observations =
      observeTempi(tempoAxis, periodicityMatrix, meterCode, !constantTempo);
  // No low-band rises are passed, so this route leaves out the half-beat correction they allow.
  // The meter code travels inside the observations.
  trackBeats(windowTimes, observations, onset, frameRate, timeOffset, preferredTempo, tempoSigma,
             constantTempo, beats, progress);
}

void trackBeats(const kelvo::KelvoVector<double>& windowTimes,
                const TempoObservations& observations, const kelvo::KelvoVector<double>& onset,
                double frameRate, double timeOffset, double preferredTempo, double tempoSigma,
                bool constantTempo, kelvo::KelvoVector<double>& beats,
                oscorcommon::ProgressSegment& progress, const LowBandRises* lowBand) {
  // The callable runs before estimateThenPlace returns, so capturing by reference is enough, and
  // `progress` already covers the placement share when it is read there.
  estimateThenPlace(TrackingMode::beatsOnly, windowTimes, observations, preferredTempo, tempoSigma,
                    constantTempo, progress,
                    [&](int meter, const PlacementSettings& settings,
                        const kelvo::KelvoMatrix<double>& tempoPath) {
                      placeBeats(onset, frameRate, timeOffset, meter, settings.sigma,
                                 settings.templateBars, tempoPath, beats, nullptr, progress,
                                 lowBand);
                    });
}

// Starts from the raw signal, so it cannot forward to the overload that takes frames; it builds
// the observations itself and leaves the signal to placeBeatsAndMeter.
void trackBeatsAndMeter(const kelvo::KelvoVector<double>& signal, double sampleRate,
                        const kelvo::KelvoVector<double>& windowTimes,
                        const kelvo::KelvoVector<double>& tempoAxis,
                        const kelvo::KelvoMatrix<double>& periodicityMatrix,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, double preferredTempo, double tempoSigma, int meterCode,
                        bool constantTempo, kelvo::KelvoVector<double>& beats,
                        kelvo::KelvoVector<int>& positions,
                        oscorcommon::ProgressSegment& progress) {
  const TempoObservations observations =
      observeTempi(tempoAxis, periodicityMatrix, meterCode, !constantTempo);
  estimateThenPlace(TrackingMode::beatsAndMeter, windowTimes, observations, preferredTempo,
                    tempoSigma, constantTempo, progress,
                    [&](int meter, const PlacementSettings& settings,
                        const kelvo::KelvoMatrix<double>& tempoPath) {
                      placeBeatsAndMeter(signal, sampleRate, onset, frameRate, timeOffset, meter,
                                         settings.sigma, settings.templateBars,
                                         settings.shortBarProb, tempoPath, beats, positions,
                                         nullptr, progress);
                    });
}

// `frames` is a non-const reference handed on to placement, so a caller should not count on
// finding it unchanged afterwards.
void trackBeatsAndMeter(MeterSignalFrames& frames, const kelvo::KelvoVector<double>& windowTimes,
                        const TempoObservations& observations,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, double preferredTempo, double tempoSigma,
                        bool constantTempo, kelvo::KelvoVector<double>& beats,
                        kelvo::KelvoVector<int>& positions,
                        oscorcommon::ProgressSegment& progress) {
  estimateThenPlace(TrackingMode::beatsAndMeter, windowTimes, observations, preferredTempo,
                    tempoSigma, constantTempo, progress,
                    [&](int meter, const PlacementSettings& settings,
                        const kelvo::KelvoMatrix<double>& tempoPath) {
                      placeBeatsAndMeter(frames, onset, frameRate, timeOffset, meter,
                                         settings.sigma, settings.templateBars,
                                         settings.shortBarProb, tempoPath, beats, positions,
                                         nullptr, progress);
                    });
}

}  // namespace oscorbeat
