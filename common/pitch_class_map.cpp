/*
 * Finds the bins strictly inside the band, then gives each one the pitch classes just below and
 * above it, with a weight that falls as the distance in semitones grows. The classes are first
 * held as numbers from a frequency formula, and only afterwards turned into matrix indices,
 * because the index list depends on the lower classes found across the whole band.
 */
#include "common/pitch_class_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace oscorcommon {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kPi = 3.14159265358979323846;

// First index in [lo, hi) whose frequency is not below `edge` (hi when there is none).
int lowerBound(const std::vector<double>& freq, int lo, int hi, double edge) {
  // Indices before lo are below the edge and those from hi on are not, so an empty range returns
  // lo.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (freq[static_cast<std::size_t>(mid)] < edge) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

void buildPitchClassMap(int fftSize, double rate, double lowEdge, double highEdge,
                        kelvo::Container::KelvoMatrix<double>& weights,
                        kelvo::Container::KelvoMatrix<int>& classIndices, int& firstBin) {
  const int nb = fftSize / 2 + 1;
  std::vector<double> freq(static_cast<std::size_t>(std::max(nb, 0)));
  for (int k = 0; k < nb; ++k) {
    freq[static_cast<std::size_t>(k)] = static_cast<double>(k) / fftSize * rate;
  }
  int kmin = lowerBound(freq, 0, nb, lowEdge);
  // Makes the low edge exclusive; with lowEdge 0 this skips bin 0, whose logarithm would be minus
  // infinity.
  if (kmin < nb && freq[static_cast<std::size_t>(kmin)] == lowEdge) ++kmin;
  // Searching only up to nb - 1 keeps the last bin out. With 8 points at 8000 Hz and edges 1000
  // and 3000, kmin is 2 and kmax is 2, so n is 1.
  const int kmax =
      lowerBound(freq, std::min(kmin, std::max(nb - 1, 0)), std::max(nb - 1, 0), highEdge) - 1;
  const int n = std::max(kmax - kmin + 1, 0);
  firstBin = kmin;

  std::vector<double> lowerClass(static_cast<std::size_t>(n));
  std::vector<double> upperClass(static_cast<std::size_t>(n));
  std::vector<double> lowerWeight(static_cast<std::size_t>(n));
  std::vector<double> upperWeight(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double f = freq[static_cast<std::size_t>(kmin + j)];
    // Semitone scale with 440 Hz at 69; there c is 69 - 60 = 9.
    const double m = 12.0 * std::log2(f / 440.0) + 69.0;
    const double c = m - 12.0 * std::floor((m + m * kEpsilon) / 12.0);
    double lo = std::floor(c);
    double hi = std::ceil(c);
    // A class at distance 0 weighs about 0.998, at half a semitone exactly 0.5.
    lowerWeight[static_cast<std::size_t>(j)] = 0.5 + 0.5 * std::tanh(kPi * (1.0 - 2.0 * (c - lo)));
    upperWeight[static_cast<std::size_t>(j)] = 0.5 + 0.5 * std::tanh(kPi * (1.0 - 2.0 * (hi - c)));
    if (lo == 12.0) lo = 0.0;
    // For c = 11.5 the upper neighbour is 12, which wraps to class 0.
    if (hi == 12.0) hi = 0.0;
    lowerClass[static_cast<std::size_t>(j)] = lo + 1.0;
    upperClass[static_cast<std::size_t>(j)] = hi + 1.0;
  }
  std::vector<double> classes = lowerClass;
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  auto indexOf = [&](double value) {
    return static_cast<int>(std::lower_bound(classes.begin(), classes.end(), value) -
                            classes.begin());
  };

  weights.resize(2, n);
  classIndices.resize(2, n);
  for (int j = 0; j < n; ++j) {
    classIndices(0, j) = indexOf(lowerClass[static_cast<std::size_t>(j)]);
    weights(0, j) = lowerWeight[static_cast<std::size_t>(j)];
    classIndices(1, j) = indexOf(upperClass[static_cast<std::size_t>(j)]);
    weights(1, j) = upperWeight[static_cast<std::size_t>(j)];
  }
}

}  // namespace oscorcommon
