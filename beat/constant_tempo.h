// One tempo for the whole excerpt: the observations summed over the windows, weighted by the
// prior, the strongest local maximum over the meter hypotheses, refined by a parabola.
#ifndef BEAT_CONSTANT_TEMPO_H
#define BEAT_CONSTANT_TEMPO_H

#include "beat/tempo_observations.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Returns the tempo in BPM and writes the meter code (the forced one, or 22, 23 or 32).
double estimateConstantTempo(const kelvo::KelvoVector<double>& tempoAxis,
                             const kelvo::KelvoMatrix<double>& periodicityMatrix,
                             double preferredTempo, double tempoSigma, int meterCode,
                             int& chosenMeter, oscorcommon::ProgressSegment* progress);
// The same from the observations built window by window (their row sums are what it reads).
double estimateConstantTempo(const TempoObservations& observations, double preferredTempo,
                             double tempoSigma, int& chosenMeter,
                             oscorcommon::ProgressSegment* progress);

}  // namespace oscorbeat

#endif  // BEAT_CONSTANT_TEMPO_H
