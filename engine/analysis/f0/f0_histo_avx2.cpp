// The eight-lane (AVX2) form of the histogram sums. Everything it uses besides its entry has
// internal linkage.
#include "engine/analysis/f0/f0_histo_lanes.h"

namespace trv_2_99_115 {

int histoSumsAvx2(const F0HistoSums& h, int lignes, int nb_pics, const F0Peak* pics,
                  const int* const* histo, float* somme_histo) {
  return histoSumsLanes<AvxLanes>(h, 0, lignes, nb_pics, pics, histo, somme_histo);
}

}  // namespace trv_2_99_115
