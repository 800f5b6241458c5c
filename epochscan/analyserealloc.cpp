#include "epochscan/analyserealloc.h"

#include "epochscan/process_end.h"

int analyserealloc(kelvo::KelvoVector<double> const&, double const&,
                   kelvo::KelvoMatrix<double> const&, long, kelvo::KelvoVector<double>&,
                   kelvo::KelvoVector<double>&, double&, double&) {
  throw epochscan::NotBuilt("analyserealloc");
}
