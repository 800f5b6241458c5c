/*
 * Turns each window of feature frames into one model row by accumulating a sum and a sum of
 * squares per column in a single pass, then dividing by the number of frames the clipped window
 * really holds.
 */
#include "structure/modelling/mean_variance.h"

#include "structure/modelling/modelling_window.h"

namespace oscorstructure {

void modelMeanVariance(const KelvoMatrix<double>& features, int length,
                       const KelvoVector<int>& centres, int variance, KelvoMatrix<double>& model,
                       oscorcommon::ProgressSegment& progress) {
  const int dims = features.ncols();
  const int rows = features.nrows();
  const int steps = centres.size();
  model.resize(steps, variance == 0 ? dims : 2 * dims);
  progress.scale = progress.span / static_cast<double>(steps);
  for (int s = 0; s < steps; ++s) {
    const ModellingWindow w = modellingWindow(centres.data()[s], length, rows);
    const double n = w.count();
    for (int j = 0; j < dims; ++j) {
      double sum = 0.0;
      double squares = 0.0;
      for (int t = w.first; t <= w.last; ++t) {
        const double x = features(t, j);
        sum += x;
        squares += x * x;
      }
      model(s, j) = sum / n;
      if (variance != 0) {
        const double d = (n - 1.0 > 1.0) ? n - 1.0 : 1.0;
        // Column values 1, 2, 3 give (14 - 36 / 3) / 2 = 1 here and 1 * 2 / 3 = 0.667 in the
        // model.
        double v = (squares - sum * sum / n) / d;
        // Rounding can leave a constant column slightly below zero.
        if (v <= 0.0) v = 0.0;
        model(s, dims + j) = v * (n - 1.0) / n;
      }
    }
    oscorcommon::reportProgress(progress, s + 1.0);
  }
}

}  // namespace oscorstructure
