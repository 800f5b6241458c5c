#include "epochscan/tooclose.h"

int tooclose(kelvo::KelvoVector<double> const& boundaries, double const& min_distance,
             kelvo::KelvoVector<double>& kept, kelvo::KelvoVector<int>& indices) {
  kept.resize(0);
  indices.resize(0);
  const int n = boundaries.size();
  // Stretches from an even index are zones, from an odd index gaps. A zone start is kept when its
  // zone is longer than the minimum; an open zone ends only before a gap longer than it.
  bool open = false;
  for (int a = 0; a + 1 < n; ++a) {
    const bool zone = a % 2 == 0;
    if (boundaries[a + 1] - boundaries[a] > min_distance && zone != open) {
      kept.push_back(boundaries[a]);
      indices.push_back(a);
      open = zone;
    }
  }
  if (open) {
    kept.push_back(boundaries[n - 1]);
    indices.push_back(n - 1);
  }
  return 0;
}
