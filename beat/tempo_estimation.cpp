/*
 * Turns periodicity observations into a tempo path in beats per second and a meter code, and
 * supplies the progress shares and settings used around that step. The matrix overload first
 * builds the observations and then calls the other one, which branches into a single constant
 * tempo or a refined path over the windows.
 */
#include "beat/tempo_estimation.h"

#include <cstddef>
#include <vector>

#include "beat/constant_tempo.h"
#include "beat/tempo_path_refinement.h"
#include "beat/variable_tempo.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

void estimateTempo(const kelvo::KelvoVector<double>& windowTimes,
                   const kelvo::KelvoVector<double>& tempoAxis,
                   const kelvo::KelvoMatrix<double>& periodicityMatrix, double preferredTempo,
                   double tempoSigma, int meterCode, bool constantTempo,
                   kelvo::KelvoMatrix<double>& tempoPath, int& chosenMeter,
                   oscorcommon::ProgressSegment* progress) {
  // The last argument is true only for a variable tempo, which needs the column of every window.
  const TempoObservations observations =
      observeTempi(tempoAxis, periodicityMatrix, meterCode, !constantTempo);
  estimateTempo(windowTimes, observations, preferredTempo, tempoSigma, constantTempo, tempoPath,
                chosenMeter, progress);
}

void estimateTempo(const kelvo::KelvoVector<double>& windowTimes,
                   const TempoObservations& observations, double preferredTempo, double tempoSigma,
                   bool constantTempo, kelvo::KelvoMatrix<double>& tempoPath, int& chosenMeter,
                   oscorcommon::ProgressSegment* progress) {
  // A local segment replaces a null progress, so the estimators can take it without checks.
  oscorcommon::ProgressSegment silent;
  oscorcommon::ProgressSegment& segment = progress != nullptr ? *progress : silent;
  if (constantTempo) {
    const double T =
        estimateConstantTempo(observations, preferredTempo, tempoSigma, chosenMeter, &segment);
    // One row suffices, and windowTimes is not consulted; 120 BPM is stored as 2.0.
    tempoPath.resize(1, 2);
    tempoPath(0, 0) = 0.0;
    tempoPath(0, 1) = T / 60.0;
    return;
  }
  std::vector<double> tempi;
  int meter = 0;
  estimateVariableTempo(observations, preferredTempo, tempoSigma, tempi, &meter, segment);
  const int K = static_cast<int>(tempi.size());
  if (windowTimes.size() != K) {
    kelvo::KelvoError("estimateTempo:: the window times do not fit the periodicity windows\n");
  }
  // The third column keeps its initial 1.0 in each row passed to the refinement.
  kelvo::KelvoMatrix<double> M(K, 3, 1.0);
  for (int w = 0; w < K; ++w) {
    M(w, 0) = windowTimes[w];
    M(w, 1) = tempi[static_cast<std::size_t>(w)] / 60.0;
  }
  refineTempoPath(M, tempoPath);
  // Assigned last, so an error raised earlier on this branch leaves the caller's value unchanged.
  chosenMeter = meter;
}

double tempoStageShare(TrackingMode mode, bool constantTempo, int meterCode) {
  const bool forced = meterCode != 0;
  if (mode == TrackingMode::beatsAndMeter) {
    // The float constants widen to slightly different doubles (0.2f becomes about 0.200000003), so
    // replacing them with double literals would shift the spans minutely.
    if (constantTempo) return forced ? static_cast<double>(0.02f) : static_cast<double>(0.05f);
    return forced ? static_cast<double>(0.07f) : static_cast<double>(0.2f);
  }
  if (constantTempo) return forced ? 0.06 : 0.15;
  return forced ? static_cast<double>(0.2f) : 0.5;
}

double narrowForTempoStage(oscorcommon::ProgressSegment& progress, double share) {
  const double tempoSpan = progress.span * share;
  // The original span is lost here and the offset stays, so the caller must save both for
  // restForPlacement. A span of 1.0 with share 0.2 leaves 0.8 for placement, starting 0.2 later.
  progress.span = tempoSpan;
  progress.scale = 1.0;
  return tempoSpan;
}

void restForPlacement(oscorcommon::ProgressSegment& progress, double offset0, double span0,
                      double tempoSpan) {
  progress.offset = offset0 + tempoSpan;
  progress.span = span0 - tempoSpan;
  progress.scale = 1.0;
}

PlacementSettings placementSettings(bool constantTempo, int meterCode) {
  PlacementSettings s;
  if (constantTempo) {
    s.sigma = static_cast<double>(0.01f);
    s.templateBars = 4.0;
    s.shortBarProb = 0.0;
  } else {
    s.sigma = -1.0;
    s.templateBars = 0.0;
    // The meter code matters only here; with a constant tempo it has no effect on the settings.
    s.shortBarProb = meterCode == 0 ? -1.0 : 0.0;
  }
  return s;
}

}  // namespace oscorbeat
