#include "epochscan/markpositioning.h"

#include "epochscan/process_end.h"

using kelvo::kelvo_cplx_class::cplx;

kelvo::KelvoVector<cplx<double>> markpositioning(
    kelvo::KelvoVector<double> const&, double const&, kelvo::KelvoMatrix<double> const&,
    kelvo::KelvoMatrix<double> const&, kelvo::KelvoMatrix<double> const&, double const&,
    double const&, double const&, double const&, kelvo::KelvoVector<cplx<double>> const&,
    double const&, kelvo::KelvoMatrix<double>&, kelvo::KelvoMatrix<double>&) {
  throw epochscan::NotBuilt("markpositioning");
}

int fcol_markpositioning(kelvo::KelvoVector<cplx<double>> const&,
                         kelvo::KelvoVector<cplx<double>>&) {
  throw epochscan::NotBuilt("fcol_markpositioning");
}
