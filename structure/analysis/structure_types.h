// The containers the structure engine's stages pass to one another.
#ifndef STRUCTURE_ANALYSIS_STRUCTURE_TYPES_H
#define STRUCTURE_ANALYSIS_STRUCTURE_TYPES_H

#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorstructure {

// Column-major matrix, element (r, c) at data()[c * nrows() + r].
template <class T>
using KelvoMatrix = kelvo::Container::KelvoMatrix<T>;
template <class T>
using KelvoVector = kelvo::engine::KelvoVector<T>;

// The feature groups or model matrices of one analysis, in the order cepstrum (13 columns),
// spectral contrast (12), pitch classes (12), each present when the feature selection asks.
using MatrixList = std::vector<KelvoMatrix<double>>;

// The centres of the analysis frames: frame f is centred on sample first + f * step.
struct FrameGrid {
  int first = 0;
  int last = -1;
  int step = 1;
  int count = 0;
};

// Lays the frame grid of a signal of `length` samples: first centre `first`, hop `hop`, the last
// centre at most length - first - 1.
FrameGrid makeFrameGrid(int length, int first, int hop);

}  // namespace oscorstructure

#endif  // STRUCTURE_ANALYSIS_STRUCTURE_TYPES_H
