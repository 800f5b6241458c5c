#pragma once

#include "kelvo/kelvo_matrix.h"

namespace trv_2_99_115 {

// Reshapes m to rows x cols over its flat, column-major element storage: elements keep their
// storage positions (not their (row, column) places), new elements at the end are 0, a shrink
// drops the tail. Nothing happens when the shape is already rows x cols. A negative dimension or
// more than 2^30 - 1 elements throws std::length_error "vector::_M_fill_insert" before
// anything changes.
void resize(kelvo::KelvoMatrix<float>& m, int rows, int cols);

// Transposes m in place (a rows x cols matrix becomes cols x rows); a row or column vector only
// exchanges its counts.
void transposeInPlace(kelvo::KelvoMatrix<float>& m);

}  // namespace trv_2_99_115
