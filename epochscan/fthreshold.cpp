#include "epochscan/fthreshold.h"

#include "epochscan/process_end.h"

kelvo::KelvoVector<double> fthreshold(
    kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>> const&, double const&, int const&,
    int const&) {
  throw epochscan::NotBuilt("fthreshold");
}

kelvo::KelvoVector<double> fthresholdcalcul(kelvo::KelvoVector<double> const&,
                                            kelvo::KelvoVector<double> const&, double const&,
                                            int const&) {
  throw epochscan::NotBuilt("fthresholdcalcul");
}
