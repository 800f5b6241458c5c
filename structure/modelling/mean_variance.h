// The "mean" and "meanvar" modelling types.
#ifndef STRUCTURE_MODELLING_MEAN_VARIANCE_H
#define STRUCTURE_MODELLING_MEAN_VARIANCE_H

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Row s of `model` holds, for the window around centres[s], the mean of every feature column
// and, when `variance` is not 0, then the population variance of every column. One progress
// report per step (scale = span / steps).
void modelMeanVariance(const KelvoMatrix<double>& features, int length,
                       const KelvoVector<int>& centres, int variance, KelvoMatrix<double>& model,
                       oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_MODELLING_MEAN_VARIANCE_H
