// The feature and modelling stage: feature groups, their standardisation, window centres, the
// models over sliding windows and their principal-component reduction.
#ifndef STRUCTURE_ANALYSIS_FEATURE_MODELS_H
#define STRUCTURE_ANALYSIS_FEATURE_MODELS_H

#include <vector>

#include "common/progress.h"
#include "structure/analysis/structure_types.h"
#include "structure/api/oscorstructure.h"

namespace oscorstructure {

// Standardises every column of every matrix: subtract the mean, divide by the standard deviation
// (divisor max(n - 1, 1)); a column of deviation 0 is only centred.
void standardizeColumns(MatrixList& matrices);

// The frame nearest to every grid time (several times on one frame give one centre; the list
// ends at the last frame). R = frames per second, t0 = time of frame 0, rows = frame count.
KelvoVector<int> windowCentres(const std::vector<double>& gridTimes, double frameRate, double t0,
                               int rows);

// The modelling window in frames: the largest odd number not above round(window * frameRate),
// and at least 1.
int modellingWindowLength(double window, double frameRate);

// Feature frames per second at the analysis rate: 75 for timbre, 37.5 for harmo and mixed.
double featureFrameRate(features_type features);

// The shortest modelling window, in seconds rounded up to the millisecond, that holds two frames
// or more: the mph modeling counts the transitions between consecutive frames, so a shorter
// window (one frame) gives every window the same empty model.
double shortestTransitionWindow(features_type features);

// Computes the model matrices (one per feature group) of the windows around the grid times and
// the times of the frames they are centred on.
void computeFeatureModels(const KelvoVector<double>& signal, double rate,
                          const std::vector<double>& gridTimes, features_type features,
                          modeling_type modeling, double window, KelvoVector<double>& times,
                          MatrixList& models, oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_ANALYSIS_FEATURE_MODELS_H
