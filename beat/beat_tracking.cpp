#include "beat/beat_tracking.h"

#include "beat/beat_placement.h"
#include "beat/tempo_estimation.h"

namespace oscorbeat {

void trackBeats(const kelvo::KelvoVector<double>& windowTimes,
                const kelvo::KelvoVector<double>& tempoAxis,
                const kelvo::KelvoMatrix<double>& periodicityMatrix,
                const kelvo::KelvoVector<double>& onset, double frameRate, double timeOffset,
                double preferredTempo, double tempoSigma, int meterCode, bool constantTempo,
                kelvo::KelvoVector<double>& beats, oscorcommon::ProgressSegment& progress) {
  const double offset0 = progress.offset;
  const double span0 = progress.span;
  const double share = tempoStageShare(TrackingMode::beatsOnly, constantTempo, meterCode);
  const double tempoSpan = narrowForTempoStage(progress, share);
  kelvo::KelvoMatrix<double> tempoPath;
  int meter = meterCode;
  estimateTempo(windowTimes, tempoAxis, periodicityMatrix, preferredTempo, tempoSigma, meterCode,
                constantTempo, tempoPath, meter, &progress);
  restForPlacement(progress, offset0, span0, tempoSpan);
  const PlacementSettings settings = placementSettings(constantTempo, meterCode);
  placeBeats(onset, frameRate, timeOffset, meter, settings.sigma, settings.templateBars, tempoPath,
             beats, nullptr, progress);
}

void trackBeatsAndMeter(const kelvo::KelvoVector<double>& signal, double sampleRate,
                        const kelvo::KelvoVector<double>& windowTimes,
                        const kelvo::KelvoVector<double>& tempoAxis,
                        const kelvo::KelvoMatrix<double>& periodicityMatrix,
                        const kelvo::KelvoVector<double>& onset, double frameRate,
                        double timeOffset, double preferredTempo, double tempoSigma, int meterCode,
                        bool constantTempo, kelvo::KelvoVector<double>& beats,
                        kelvo::KelvoVector<int>& positions,
                        oscorcommon::ProgressSegment& progress) {
  const double offset0 = progress.offset;
  const double span0 = progress.span;
  const double share = tempoStageShare(TrackingMode::beatsAndMeter, constantTempo, meterCode);
  const double tempoSpan = narrowForTempoStage(progress, share);
  kelvo::KelvoMatrix<double> tempoPath;
  int meter = meterCode;
  estimateTempo(windowTimes, tempoAxis, periodicityMatrix, preferredTempo, tempoSigma, meterCode,
                constantTempo, tempoPath, meter, &progress);
  restForPlacement(progress, offset0, span0, tempoSpan);
  const PlacementSettings settings = placementSettings(constantTempo, meterCode);
  placeBeatsAndMeter(signal, sampleRate, onset, frameRate, timeOffset, meter, settings.sigma,
                     settings.templateBars, settings.shortBarProb, tempoPath, beats, positions,
                     nullptr, progress);
}

}  // namespace oscorbeat
