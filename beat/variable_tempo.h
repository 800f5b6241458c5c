// One tempo per periodicity window: the tempo states linked by a Gaussian model of tempo change
// (and, without a forced meter, by a penalised change of meter block), decoded jointly, each
// window's tempo sharpened by a parabola, and the meter elected by a majority over the path.
#ifndef BEAT_VARIABLE_TEMPO_H
#define BEAT_VARIABLE_TEMPO_H

#include <vector>

#include "beat/tempo_observations.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Writes tempi (K values in BPM) and chosenMeter. No candidate tempo or no window raises
// kelvo::error.
void estimateVariableTempo(const kelvo::KelvoVector<double>& tempoAxis,
                           const kelvo::KelvoMatrix<double>& periodicityMatrix,
                           double preferredTempo, double tempoSigma, int meterCode,
                           std::vector<double>& tempi, int* chosenMeter,
                           oscorcommon::ProgressSegment& progress);
// The same from the observations built window by window (every window's column kept).
void estimateVariableTempo(const TempoObservations& observations, double preferredTempo,
                           double tempoSigma, std::vector<double>& tempi, int* chosenMeter,
                           oscorcommon::ProgressSegment& progress);

// The meter elected from the blocks of the path's states (ties go to the later block).
int electMeter(const std::vector<int>& path, int n);

}  // namespace oscorbeat

#endif  // BEAT_VARIABLE_TEMPO_H
