#include "beat/tempo_multiple.h"

#include <algorithm>
#include <cstddef>

namespace oscorbeat {

namespace {

// The candidate standing for `factor` times candidate c in the column `column` of one meter
// block: the largest of the candidate nearest to that tempo and the two on either side of it,
// all above c; -1 when the tempo lies beyond the last candidate.
int multipleCandidate(const std::vector<double>& tempoRange, int c, double factor,
                      const double* column) {
  const int n = static_cast<int>(tempoRange.size());
  const double target = factor * tempoRange[static_cast<std::size_t>(c)];
  if (!(target <= tempoRange.back())) return -1;
  const int above = static_cast<int>(
      std::lower_bound(tempoRange.begin() + c, tempoRange.end(), target) - tempoRange.begin());
  int nearest = above;
  if (above > c + 1 && target - tempoRange[static_cast<std::size_t>(above - 1)] <=
                           tempoRange[static_cast<std::size_t>(above)] - target) {
    nearest = above - 1;
  }
  int best = nearest;
  for (int j = std::max(c + 1, nearest - 2); j <= std::min(n - 1, nearest + 2); ++j) {
    if (column[j] > column[best]) best = j;
  }
  return best;
}

}  // namespace

void chooseTempoMultiple(const std::vector<double>& tempoRange, const double* observations,
                         int rows, const double* levels, int windows, double preferredTempo,
                         std::vector<int>& path) {
  const int n = static_cast<int>(tempoRange.size());
  if (n == 0 || windows <= 0 || static_cast<int>(path.size()) != windows) return;
  const int blocks = rows / n;
  auto obs = [&](int row, int w) {
    return observations[static_cast<std::ptrdiff_t>(w) * rows + row];
  };
  auto level = [&](int c, int w) { return levels[static_cast<std::ptrdiff_t>(w) * n + c]; };
  std::vector<int> moved(path.size());
  std::vector<int> chosen(path.size());
  for (;;) {
    double own = 0.0;
    double ownLevel = 0.0;
    for (int w = 0; w < windows; ++w) {
      const int s = path[static_cast<std::size_t>(w)];
      if (!(tempoRange[static_cast<std::size_t>(s % n)] <
            kMultipleBelowPreferred * preferredTempo)) {
        return;
      }
      own += obs(s, w);
      ownLevel += level(s % n, w);
    }
    double best = 0.0;
    bool found = false;
    for (const double factor : {2.0, 3.0}) {
      for (int b = 0; b < blocks; ++b) {
        double sum = 0.0;
        double sumLevel = 0.0;
        bool inRange = true;
        for (int w = 0; inRange && w < windows; ++w) {
          const double* column = observations + static_cast<std::ptrdiff_t>(w) * rows + b * n;
          const int d =
              multipleCandidate(tempoRange, path[static_cast<std::size_t>(w)] % n, factor, column);
          inRange = d >= 0;
          if (!inRange) break;
          moved[static_cast<std::size_t>(w)] = b * n + d;
          sum += column[d];
          sumLevel += level(d, w);
        }
        if (!inRange) break;
        if (sum > best && sum >= kMultipleAlike * own && sumLevel > 0.0 &&
            sumLevel >= kMultipleLevel * ownLevel) {
          best = sum;
          found = true;
          chosen.swap(moved);
        }
      }
    }
    if (!found) return;
    path = chosen;
  }
}

}  // namespace oscorbeat
