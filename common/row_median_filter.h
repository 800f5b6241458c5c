// Sliding median of n values along every row of a matrix, positions outside the row counting as
// 0.0.
#ifndef COMMON_ROW_MEDIAN_FILTER_H
#define COMMON_ROW_MEDIAN_FILTER_H

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix.h"

namespace oscorcommon {

// Column j of every row becomes the median of the row's columns j - h .. j - h + n - 1
// (h = n / 2) as they were before the call; for even n the mean of the two middle values.
// Nothing changes when n < 2 or n exceeds the column count.
void medianFilterRows(kelvo::Container::KelvoMatrix<double>& matrix, int n);

}  // namespace oscorcommon

#endif  // COMMON_ROW_MEDIAN_FILTER_H
