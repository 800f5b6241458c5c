// The common start of both tempo estimators: candidate tempi (30 to 250 BPM), the observation of
// every candidate, window and meter hypothesis, and the Gaussian tempo prior.
#ifndef BEAT_TEMPO_OBSERVATIONS_H
#define BEAT_TEMPO_OBSERVATIONS_H

#include <vector>

#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// Meter codes: first digit the grouping of beats, second the subdivision. 0 asks for an
// estimate; the three known meters come in this block order.
constexpr int kMeterCodes[3] = {22, 23, 32};

// Rows of the band (tempo strictly between 10 and 1200 BPM) as an inclusive range.
struct TempoBand {
  int lo = 0;
  int hi = -1;
};
TempoBand tempoBand(const kelvo::KelvoVector<double>& tempoAxis);

// Fills tempoRange (the candidate tempi), observationMatrix (3n x K with blocks 22, 23, 32 when
// meterCode is 0, else n x K for the forced meter) and tempoPrior (n values). A meter code other
// than 0, 22, 23 or 32, or a matrix whose row count differs from the axis, raises kelvo::error.
std::vector<double>& buildTempoObservations(std::vector<double>& tempoRange,
                                            const kelvo::KelvoVector<double>& tempoAxis,
                                            const kelvo::KelvoMatrix<double>& periodicityMatrix,
                                            double preferredTempo, double tempoSigma, int meterCode,
                                            kelvo::KelvoMatrix<double>& observationMatrix,
                                            std::vector<double>& tempoPrior,
                                            oscorcommon::ProgressSegment* progress);

// The observations of the requested hypotheses (null outputs are skipped). Each output is the
// start of an n-row block of a matrix with leading dimension ld and one column per window.
struct ObservationBlock {
  double* data = nullptr;
  int ld = 0;
};
void computeMeterObservations(const double* bandAxis, int bandRows, const double* bandMatrix,
                              int matrixLd, int windows, const std::vector<double>& tempoRange,
                              ObservationBlock* out22, ObservationBlock* out23,
                              ObservationBlock* out32, oscorcommon::ProgressSegment* progress);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_OBSERVATIONS_H
