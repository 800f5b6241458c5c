/*
 * Turns rows of time, tempo and optional weight into a smoothed tempo path. refineTempoPath first
 * drops unusable rows, then smooths the tempo column in place, and only then re-estimates marked
 * rows, so the estimates rest on smoothed values. A last filtering pass removes estimates that
 * came out unusable.
 */
#include "beat/tempo_path_refinement.h"

#include <cmath>
#include <cstddef>

#include "beat/running_median.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

bool usableTempo(double v) {
  return std::isfinite(v) && v > 0.0;
}

void copyMatrix(const kelvo::KelvoMatrix<double>& from, kelvo::KelvoMatrix<double>& to) {
  to.resize(from.nrows(), from.ncols());
  for (int c = 0; c < from.ncols(); ++c) {
    for (int r = 0; r < from.nrows(); ++r) to(r, c) = from(r, c);
  }
}

}  // namespace

// The output is resized before the input is copied, so the two must be different matrices. Kept
// rows stay in their order; if none is usable, the output has 0 rows and the result is true.
bool dropInvalidTempoRows(const kelvo::KelvoMatrix<double>& input,
                          kelvo::KelvoMatrix<double>& output) {
  const int rows = input.nrows();
  if (rows == 0 || input.ncols() < 2) return false;
  std::vector<int> keep;
  for (int r = 0; r < rows; ++r) {
    if (usableTempo(input(r, 1))) keep.push_back(r);
  }
  if (static_cast<int>(keep.size()) == rows) return false;
  output.resize(static_cast<int>(keep.size()), input.ncols());
  for (int c = 0; c < input.ncols(); ++c) {
    for (std::size_t i = 0; i < keep.size(); ++i)
      output(static_cast<int>(i), c) = input(keep[i], c);
  }
  return true;
}

kelvo::KelvoMatrix<double> selectRows(const kelvo::KelvoMatrix<double>& source,
                                      const std::vector<int>& rows) {
  kelvo::KelvoMatrix<double> out(static_cast<int>(rows.size()), source.ncols(), 0.0);
  for (int c = 0; c < source.ncols(); ++c) {
    for (std::size_t i = 0; i < rows.size(); ++i) out(static_cast<int>(i), c) = source(rows[i], c);
  }
  return out;
}

void refineTempoPath(const kelvo::KelvoMatrix<double>& input,
                     kelvo::KelvoMatrix<double>& tempoPath) {
  if (input.ncols() < 2) {
    kelvo::KelvoError("refineTempoPath:: the tempo rows need a time and a tempo column\n");
  }
  // Step 1: usable rows only.
  if (!dropInvalidTempoRows(input, tempoPath)) copyMatrix(input, tempoPath);
  int m = tempoPath.nrows();

  // Step 2: median smoothing of the tempo column.
  double* tempo = tempoPath.data() + static_cast<std::ptrdiff_t>(m);
  // Only medians 3 to m - 4 are read, and the three rows at each end repeat the nearest of them.
  // With m = 9, rows 0 to 2 take med[3] and rows 6 to 8 take med[5].
  if (m >= 7) {
    const std::vector<double> column(tempo, tempo + m);
    std::vector<double> med(static_cast<std::size_t>(m), 0.0);
    medianFilter(column, 7, med, 3, m - 3);
    for (int i = 0; i < m; ++i) {
      const int source = i < 3 ? 3 : (i > m - 4 ? m - 4 : i);
      tempo[i] = med[static_cast<std::size_t>(source)];
    }
  } else if (m >= 3) {
    // Three to six rows are too few for a window of 7, so two medians of m - 1 values each cover
    // one part: with m = 5, rows 0 and 1 get a, rows 2 to 4 get b.
    const int h = m / 2;
    const double a = medianValue(tempo, m - 1);
    for (int i = 0; i < h; ++i) tempo[i] = a;
    const double b = medianValue(tempo + 1, m - 1);
    for (int i = h; i < m; ++i) tempo[i] = b;
  }
  if (tempoPath.ncols() <= 2) return;

  // Step 3: re-estimate the rows marked with a negative weight from the valid ones.
  std::vector<int> marked, valid;
  marked.reserve(static_cast<std::size_t>(m / 10));
  valid.reserve(static_cast<std::size_t>(m / 10));
  for (int r = 0; r < m; ++r) {
    const double w = tempoPath(r, 2);
    // A weight of 0 counts as valid. A NaN weight fails both tests, so that row keeps its smoothed
    // tempo and supports no estimate.
    if (w < 0.0) marked.push_back(r);
    if (w >= 0.0) valid.push_back(r);
  }
  if (!marked.empty()) {
    const kelvo::KelvoMatrix<double> V = selectRows(tempoPath, valid);
    const int vr = V.nrows();
    for (int r : marked) {
      const double t = tempoPath(r, 0);
      int before = -1;
      int after = -1;
      // With times in ascending order this finds the nearest valid row on each side. A valid row
      // at exactly t is neither.
      for (int i = 0; i < vr; ++i) {
        if (V(i, 0) < t) before = i;
        if (after < 0 && V(i, 0) > t) after = i;
      }
      // Without a valid row, or past the end with a single one, there is nothing to draw the
      // line through.
      if (vr == 0 || (after < 0 && vr < 2)) {
        kelvo::KelvoError(
            "refineTempoPath:: a marked row has no valid rows to be estimated from\n");
      }
      double x0, y0, x1, y1;
      if (before >= 0) {
        x0 = V(before, 0);
        y0 = V(before, 1);
      } else {
        x0 = V(0, 0);
        y0 = V(0, 1);
      }
      if (after >= 0) {
        x1 = V(after, 0);
        y1 = V(after, 1);
      } else {
        // Past the last valid row the line through the last two is extended: (8, 2.0) and (10,
        // 2.2) give 2.3 at t = 11.
        x0 = V(vr - 2, 0);
        y0 = V(vr - 2, 1);
        x1 = V(vr - 1, 0);
        y1 = V(vr - 1, 1);
      }
      // V is a copy, so an estimate written here does not influence later ones. Points (1, 2.0)
      // and (3, 2.4) give 2.2 at t = 2.
      tempoPath(r, 1) = (y1 - y0) / (x1 - x0) * (t - x0) + y0;
    }
  }

  // Step 4: time and tempo only.
  kelvo::KelvoMatrix<double> copy(m, tempoPath.ncols() - 1, 0.0);
  for (int r = 0; r < m; ++r) {
    copy(r, 0) = tempoPath(r, 0);
    copy(r, 1) = tempoPath(r, 1);
  }
  // Step 5: rows whose re-estimate is unusable disappear.
  if (!dropInvalidTempoRows(copy, tempoPath)) tempoPath = copy;
}

}  // namespace oscorbeat
