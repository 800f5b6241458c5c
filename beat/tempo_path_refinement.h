// The variable tempo path made usable for beat placement: unusable tempi removed, isolated
// outliers suppressed by a running median, marked rows re-estimated from their valid neighbours,
// and the path returned as (time s, tempo beats per second) rows.
#ifndef BEAT_TEMPO_PATH_REFINEMENT_H
#define BEAT_TEMPO_PATH_REFINEMENT_H

#include <vector>

#include "kelvo/kelvo_matrix.h"

namespace oscorbeat {

// input: rows (time, tempo, weight), at least 2 columns; tempoPath: the result, 2 columns
// (or the input's column count when it has only 2). A row with a negative weight is
// re-estimated; when there is no valid row to estimate it from, kelvo::error is raised.
void refineTempoPath(const kelvo::KelvoMatrix<double>& input,
                     kelvo::KelvoMatrix<double>& tempoPath);

// Rows whose tempo (column 1) is finite and above 0. Returns false, leaving output untouched,
// when the input has no rows or every row is valid.
bool dropInvalidTempoRows(const kelvo::KelvoMatrix<double>& input,
                          kelvo::KelvoMatrix<double>& output);

// A new matrix of the listed rows (0-based), all columns.
kelvo::KelvoMatrix<double> selectRows(const kelvo::KelvoMatrix<double>& source,
                                      const std::vector<int>& rows);

}  // namespace oscorbeat

#endif  // BEAT_TEMPO_PATH_REFINEMENT_H
