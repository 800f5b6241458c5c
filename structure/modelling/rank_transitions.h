// The "mph" modelling type: a histogram of rank transitions between consecutive frames, indexed
// by (dimension in the earlier frame, dimension in the later frame).
#ifndef STRUCTURE_MODELLING_RANK_TRANSITIONS_H
#define STRUCTURE_MODELLING_RANK_TRANSITIONS_H

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Histogram geometry of n-grams of `order` frames over `dims` dimensions and the rank weights.
struct RankNgramModel {
  int order = 0;
  int binOffset = 0;
  KelvoVector<int> strides;
  KelvoVector<double> rankWeights;
};

void initRankNgramModel(RankNgramModel& model, int rankCount, int order, int dims);

// Column t of `ranks` (rankCount x frames, column-major) receives the 1-based indices of the
// rankCount largest values of feature row t, largest first, ties by lower index. One progress
// report per frame (scale = span / frames).
void rankTopDimensions(const KelvoMatrix<double>& features, KelvoMatrix<int>& ranks,
                       oscorcommon::ProgressSegment& progress);

// Row s of `model` is the dims x dims transition histogram of the window around centres[s]. The
// ranking takes the first 18 % of the progress span, the steps the rest.
void modelRankTransitions(const KelvoMatrix<double>& features, int length,
                          const KelvoVector<int>& centres, KelvoMatrix<double>& model,
                          oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_MODELLING_RANK_TRANSITIONS_H
