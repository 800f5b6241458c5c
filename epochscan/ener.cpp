#include "epochscan/ener.h"

#include "epochscan/process_end.h"

kelvo::KelvoVector<double> ener(kelvo::KelvoVector<double> const&, double const&, double&,
                                double&) {
  throw epochscan::NotBuilt("ener");
}
