#include "epochscan/frob.h"

#include "epochscan/process_end.h"

using kelvo::kelvo_cplx_class::cplx;

kelvo::KelvoVector<cplx<double>> frob(kelvo::KelvoVector<double> const&, double const&, long&,
                                      long&, kelvo::KelvoVector<double> const&, int&) {
  throw epochscan::NotBuilt("frob");
}

int fcol_frob(kelvo::KelvoVector<cplx<double>> const&, kelvo::KelvoVector<cplx<double>>&) {
  throw epochscan::NotBuilt("fcol_frob");
}
