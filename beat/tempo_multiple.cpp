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

// Sums over the windows of one reading of the path.
struct ReadingSums {
  double observed = 0.0;
  double weighted = 0.0;  // each window's observation times its candidate's prior
  double level = 0.0;
  bool steady = true;  // the level positive in every window
};

}  // namespace

void chooseTempoMultiple(const MultipleReadings& r, double preferredTempo, std::vector<int>& path) {
  const std::vector<double>& tempoRange = r.tempoRange;
  const int n = static_cast<int>(tempoRange.size());
  const int windows = r.windows;
  if (n == 0 || windows <= 0 || static_cast<int>(path.size()) != windows) return;
  const int blocks = r.rows / n;
  auto level = [&](int c, int w) { return r.levels[static_cast<std::ptrdiff_t>(w) * n + c]; };
  // Adds the state s (candidate c) of window w, whose observation is `observed`.
  auto add = [&](ReadingSums& sums, int c, int w, double observed) {
    sums.observed += observed;
    sums.weighted += observed * r.prior[static_cast<std::size_t>(c)];
    sums.level += level(c, w);
    sums.steady = sums.steady && (r.steady != nullptr ? r.steady[c] != 0 : level(c, w) > 0.0);
  };
  std::vector<int> moved(path.size());
  std::vector<int> chosen(path.size());
  for (;;) {
    ReadingSums own;
    for (int w = 0; w < windows; ++w) {
      const int s = path[static_cast<std::size_t>(w)];
      if (!(tempoRange[static_cast<std::size_t>(s % n)] <
            kMultipleBelowPreferred * preferredTempo)) {
        return;
      }
      add(own, s % n, w, r.observations[static_cast<std::ptrdiff_t>(w) * r.rows + s]);
    }
    double best = 0.0;
    bool found = false;
    for (const double factor : {2.0, 3.0}) {
      for (int b = 0; b < blocks; ++b) {
        ReadingSums multiple;
        bool inRange = true;
        bool atPreferred = true;
        for (int w = 0; inRange && w < windows; ++w) {
          const double* column = r.observations + static_cast<std::ptrdiff_t>(w) * r.rows + b * n;
          const int d =
              multipleCandidate(tempoRange, path[static_cast<std::size_t>(w)] % n, factor, column);
          inRange = d >= 0;
          if (!inRange) break;
          moved[static_cast<std::size_t>(w)] = b * n + d;
          add(multiple, d, w, column[d]);
          const double tempo = tempoRange[static_cast<std::size_t>(d)];
          atPreferred = atPreferred && tempo >= kMultipleBelowPreferred * preferredTempo &&
                        tempo <= preferredTempo / kMultipleBelowPreferred;
        }
        if (!inRange) break;
        // A double at the preferred tempo whose own level exceeds the reading's counts as alike.
        const bool alike = multiple.observed >= kMultipleAlike * own.observed ||
                           multiple.weighted >= kMultiplePreferred * own.weighted ||
                           (factor == 2.0 && atPreferred && multiple.level > own.level);
        const bool held = multiple.level > 0.0 &&
                          (multiple.level >= kMultipleLevel * own.level ||
                           (multiple.steady && multiple.level >= kMultipleSteadyLevel * own.level));
        if (multiple.observed > best && alike && held) {
          best = multiple.observed;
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
