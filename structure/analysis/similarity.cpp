/*
 * Measures how far apart the modelled windows are and turns that into bytes. For each model the
 * Euclidean distances of all window pairs go into the strict lower triangle, are scaled and
 * equalised there, and are then added to a running sum in the upper triangle, so that one n x n
 * matrix serves both. The sum finally moves back to the lower triangle, from which
 * convertToSimilarity, called afterwards, makes the symmetric byte matrix, overwriting the
 * distances.
 */
#include "structure/analysis/similarity.h"

#include <cmath>
#include <vector>

namespace oscorstructure {

namespace {

// 51 centres divide the range from 0 to the largest distance into 50 steps; the 50.0 in equalise
// has to follow a change here.
constexpr int kBins = 51;

// Equalises the strict lower triangle of s against its 51-bin cumulative histogram, then scales
// it to [0, 1]. Reports n - c after every column of each pass.
void equalise(KelvoMatrix<double>& s, oscorcommon::ProgressSegment& progress) {
  const int n = s.nrows();
  double count = 0.0;
  double m = 0.0;
  for (int c = 0; c + 1 < n; ++c) {
    for (int r = c + 1; r < n; ++r) {
      if (s(r, c) > m) m = s(r, c);
    }
  }
  double centres[kBins];
  double edges[kBins - 1];
  double h[kBins] = {};
  for (int b = 0; b < kBins; ++b) centres[b] = (m / 50.0) * b;
  // Edges lie midway between centres: for m = 1 the centres start 0, 0.02, 0.04 and the edges
  // 0.01, 0.03, so 0.024 counts in bin 1.
  for (int b = 0; b < kBins - 1; ++b) edges[b] = centres[b] + 0.5 * (centres[b + 1] - centres[b]);
  for (int c = 0; c + 1 < n; ++c) {
    for (int r = c + 1; r < n; ++r) {
      const double v = s(r, c);
      // NaN fails both comparisons below and would end up counted in bin 1.
      if (std::isnan(v)) continue;
      if (v > edges[kBins - 2]) {
        h[kBins - 1] += 1.0;
      } else if (v <= edges[0]) {
        h[0] += 1.0;
      } else {
        int lo = 0;
        int hi = kBins - 2;
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          if (v > edges[mid]) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        h[lo + 1] += 1.0;
      }
    }
    count += n - c;
    oscorcommon::reportProgress(progress, count);
  }
  // Counts the n * (n + 1) / 2 cells of the diagonal and upper triangle as zeros, 10 for n = 4.
  // The amount is in every cumulative count and drops out when scaleLowerTriangle subtracts h[0].
  h[0] += static_cast<double>(n) * (n - 1) / 2 + n;
  count += n / 2;
  oscorcommon::reportProgress(progress, count);
  for (int b = 1; b < kBins; ++b) h[b] += h[b - 1];
  for (int c = 0; c + 1 < n; ++c) {
    for (int r = c + 1; r < n; ++r) {
      const double v = s(r, c);
      // If m is 0, all centres coincide and a 0 is caught here, before the interpolation could
      // divide by a zero gap.
      if (v >= centres[kBins - 1]) {
        s(r, c) = h[kBins - 1];
      } else if (v <= centres[0]) {
        s(r, c) = h[0];
      } else if (!std::isnan(v)) {
        int lo = 0;
        int hi = kBins - 1;
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          if (v >= centres[mid]) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        // Interpolates between neighbouring centres: with counts 20 at 0.02 and 30 at 0.04, v =
        // 0.025 gives 22.5.
        s(r, c) =
            ((v - centres[lo]) * h[hi] + (centres[hi] - v) * h[lo]) / (centres[hi] - centres[lo]);
      }
    }
    count += n - c;
    oscorcommon::reportProgress(progress, count);
  }
  scaleLowerTriangle(s, h[0]);
  count += n / 2;
  oscorcommon::reportProgress(progress, count);
}

}  // namespace

void scaleLowerTriangle(KelvoMatrix<double>& matrix, double lo) {
  const int n = matrix.nrows();
  if (n < 2) return;
  double largest = 0.0;
  for (int c = 0; c + 1 < n; ++c) {
    double columnMax = matrix(c + 1, c);
    for (int r = c + 2; r < n; ++r) {
      if (matrix(r, c) > columnMax) columnMax = matrix(r, c);
    }
    if (!(largest > columnMax)) largest = columnMax;
  }
  const double range = largest - lo;
  // All elements alike (silence, or identical windows): every distance is 0, never 0 / 0.
  const double factor = (range != 0.0) ? 1.0 / range : 0.0;
  for (int c = 0; c + 1 < n; ++c) {
    for (int r = c + 1; r < n; ++r) matrix(r, c) = (matrix(r, c) - lo) * factor;
  }
}

void computeSimilarity(const MatrixList& models, KelvoMatrix<double>& distances,
                       oscorcommon::ProgressSegment& progress) {
  // Throws on an empty list. The row count of the first model is taken for all of them.
  const KelvoMatrix<double>& first = models.at(0);
  if (first.nrows() < 2) {
    if (first.size() == 0) {
      distances.resize(0, 0);
    } else {
      distances.resize(1, 1);
      distances(0, 0) = 0.0;
    }
    progress.scale = progress.span;
    oscorcommon::reportProgress(progress, 1.0);
    return;
  }
  const int n = first.nrows();
  distances.resize(n, n);
  KelvoMatrix<double>& s = distances;
  double columnsTotal = 0.0;
  for (const auto& m : models) columnsTotal += m.ncols();
  // In progress units, one column of distances costs 1 and one equalisation 28.4, so three models
  // of 5 columns each make 100.2.
  const double units = 28.4 * static_cast<double>(models.size()) + columnsTotal;
  const double u = progress.span / units;
  double offset = progress.offset;
  const double pairs = static_cast<double>(n) * (n - 1) / 2.0;
  for (const auto& model : models) {
    const int d = model.ncols();
    progress.offset = offset;
    progress.span = d * u;
    progress.scale = (d * u) / pairs;
    for (int i = 1; i < n; ++i) {
      for (int j = 0; j < i; ++j) {
        double sum = 0.0;
        for (int c = 0; c < d; ++c) {
          const double diff = model(i, c) - model(j, c);
          sum += diff * diff;
        }
        s(i, j) = std::sqrt(sum);
      }
      oscorcommon::reportProgress(progress, static_cast<double>(i) * (i + 1) / 2.0);
    }
    scaleLowerTriangle(s, 0.0);
    progress.offset = offset + d * u;
    progress.span = 28.4 * u;
    progress.scale = progress.span / (static_cast<double>(n) * n);
    equalise(s, progress);
    // Add to the sum kept in the strict upper triangle: lower (c + 1 + t, c) goes to
    // (t, n - 1 - c), a one-to-one map of the two triangles.
    for (int c = 0; c + 1 < n; ++c) {
      for (int t = 0; t <= n - 2 - c; ++t) {
        // For n = 4, element (3, 1) has c = 1 and t = 1 and goes to (1, 2).
        s(t, n - 1 - c) += s(c + 1 + t, c);
        s(c + 1 + t, c) = 0.0;
      }
    }
    offset = offset + d * u + 28.4 * u;
  }
  for (int c = 0; c + 1 < n; ++c) {
    for (int t = 0; t <= n - 2 - c; ++t) {
      s(c + 1 + t, c) = s(t, n - 1 - c);
      s(t, n - 1 - c) = 0.0;
    }
  }
}

void convertToSimilarity(KelvoMatrix<double>& distances, KelvoMatrix<std::uint8_t>& similarity,
                         int n) {
  const int total = distances.size();
  if (total > 0) {
    // The zeros of the diagonal and upper triangle take part, so the minimum is 0 for summed
    // distances: with a largest of 2.5, a distance of 1 becomes 0.6 and then the byte 153.
    double mn = distances.data()[0];
    double mx = distances.data()[0];
    for (int k = 1; k < total; ++k) {
      const double x = distances.data()[k];
      if (x < mn) mn = x;
      if (x > mx) mx = x;
    }
    // Equal extremes (every window alike): distance 0 everywhere, so similarity 255.
    const double factor = (mx != mn) ? 1.0 / (mx - mn) : 0.0;
    for (int k = 0; k < total; ++k) {
      distances.data()[k] = 1.0 - (distances.data()[k] - mn) * factor;
    }
  }
  similarity.resize(n, n);
  for (int i = 0; i < n; ++i) {
    similarity(i, i) = 255;
    for (int j = i + 1; j < n; ++j) {
      const double v = distances(j, i);
      // Casting NaN to an integer is undefined, so it is mapped to 0 first.
      const std::uint8_t b = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::round(255.0 * v));
      similarity(i, j) = b;
      similarity(j, i) = b;
    }
  }
}

}  // namespace oscorstructure
