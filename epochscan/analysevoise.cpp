#include "epochscan/analysevoise.h"

#include "epochscan/process_end.h"

int analysevoise(kelvo::KelvoVector<double> const&, double const&,
                 kelvo::KelvoMatrix<double> const&, kelvo::KelvoMatrix<double>&,
                 kelvo::KelvoMatrix<double>&, double&) {
  throw epochscan::NotBuilt("analysevoise");
}
