// The distance matrix of the modelled windows and its 8-bit similarity form.
#ifndef STRUCTURE_ANALYSIS_SIMILARITY_H
#define STRUCTURE_ANALYSIS_SIMILARITY_H

#include <cstdint>

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// `distances` becomes n x n: its strict lower triangle holds, summed over the model matrices,
// each matrix's Euclidean window distances scaled to [0, 1] and equalised against their own
// cumulative histogram; the rest is 0. Fewer than two windows give 0 x 0 (no element) or [0].
void computeSimilarity(const MatrixList& models, KelvoMatrix<double>& distances,
                       oscorcommon::ProgressSegment& progress);

// Every strict-lower element x of the square matrix becomes (x - lo) / (largest - lo), largest
// being the largest strict-lower element and 0. When largest equals lo (all distances alike)
// the elements become 0.
void scaleLowerTriangle(KelvoMatrix<double>& matrix, double lo);

// The n x n similarity matrix: 255 on the diagonal, 255 * (1 - summed distance / the largest
// summed distance) elsewhere, rounded; all 255 when every distance is equal.
void convertToSimilarity(KelvoMatrix<double>& distances, KelvoMatrix<std::uint8_t>& similarity,
                         int n);

}  // namespace oscorstructure

#endif  // STRUCTURE_ANALYSIS_SIMILARITY_H
