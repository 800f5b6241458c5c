// Max-sum (Viterbi) decoding of the most likely tempo-state sequence over the periodicity
// windows, in the log domain, with exact pruning: the previous scores are visited in decreasing
// order and a scan stops once no remaining state can win. Among equal totals the lower state
// index wins.
#ifndef BEAT_TEMPO_PATH_DECODING_H
#define BEAT_TEMPO_PATH_DECODING_H

#include <vector>

#include "common/progress.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// scores[i] = log(2^-52 + observations(i, 0)) + log(weight).
void initialPathScores(const double& weight, const kelvo::KelvoMatrix<double>& observations,
                       std::vector<double>& scores);

// States are the n = rows(observations) tempo indices; transition(i, k) is the log score of
// going from i to k. tempoPrior (log form) is added at every window after the first. Empty
// inputs, no window, or a transition matrix that does not fit raise kelvo::error.
void decodeTempoPath(double initialWeight, const std::vector<double>& tempoPrior,
                     const kelvo::KelvoMatrix<double>& observations,
                     const kelvo::KelvoMatrix<double>& transition, std::vector<int>& path,
                     oscorcommon::ProgressSegment& progress);

// States are B blocks of n tempo indices (state b * n + k); a step within a block scores by
// sameMeterTransition, a step into another block by meterSwitchTransition.
void decodeTempoMeterPath(double initialWeight, const std::vector<double>& tempoPrior,
                          const kelvo::KelvoMatrix<double>& observations,
                          const kelvo::KelvoMatrix<double>& sameMeterTransition,
                          const kelvo::KelvoMatrix<double>& meterSwitchTransition,
                          std::vector<int>& path, oscorcommon::ProgressSegment& progress);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_PATH_DECODING_H
