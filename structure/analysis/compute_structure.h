// The structure analysis of one handle: reading, grid of window times, features and models,
// distances, and the 8-bit similarity matrix.
#ifndef STRUCTURE_ANALYSIS_COMPUTE_STRUCTURE_H
#define STRUCTURE_ANALYSIS_COMPUTE_STRUCTURE_H

#include <cstdint>
#include <vector>

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "structure/analysis/structure_types.h"
#include "structure/api/oscorstructure.h"

namespace oscorstructure {

// Progress weight of reading a sound at `rate` Hz and resampling it to 11025 Hz. A rate that is
// not positive raises std::runtime_error.
double estimateReadingCost(int rate);
// Progress weight of the feature and modelling stage.
double estimateFeatureCost(features_type features, modeling_type modeling, double window,
                           double step);
// The window times: the multiples of `step` at least one step away from both ends of a sound of
// `duration` seconds.
std::vector<double> gridTimes(double duration, double step);

void computeStructure(oscorcommon::AbstractReader& reader, features_type features,
                      modeling_type modeling, double window, double step,
                      KelvoMatrix<std::uint8_t>& similarity, KelvoVector<double>& times,
                      oscorcommon::ProgressCallback& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_ANALYSIS_COMPUTE_STRUCTURE_H
