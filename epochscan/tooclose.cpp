#include "epochscan/tooclose.h"

#include "epochscan/process_end.h"

int tooclose(kelvo::KelvoVector<double> const&, double const&, kelvo::KelvoVector<double>&,
             kelvo::KelvoVector<int>&) {
  throw epochscan::NotBuilt("tooclose");
}
