#include "epochscan/fir1.h"

#include "epochscan/process_end.h"

kelvo::KelvoVector<double> firls(long const&, kelvo::KelvoVector<double> const&,
                                 kelvo::KelvoVector<double> const&) {
  throw epochscan::NotBuilt("firls");
}

kelvo::KelvoVector<double> fir1(long const&, kelvo::KelvoVector<double> const&, int const&) {
  throw epochscan::NotBuilt("fir1");
}
