#include <cmath>

#include "epochscan/markperiodic.h"
#include "epochscan/round_half.h"

using kelvo::kelvo_cplx_class::cplx;

kelvo::KelvoVector<cplx<double>> marknoise(long const& first, long const& last, double const& f0,
                                           double const& sr) {
  const kelvo::KelvoVector<cplx<double>> none(1, cplx<double>(0.0, 0.0));
  if (f0 == 0) return none;
  const double period = sr / f0;
  if (period == 0) return none;
  const long length = last - first + 1;
  const long c = epochscan::round_half(length / period);
  if (c == 0) return none;
  const long d = epochscan::round_half(static_cast<double>(length) / c);
  // A spacing below one sample (an f0 that is not positive, or above the sampling rate) would
  // never advance.
  if (d < 1) return none;
  const long end = last - d / 2;
  if (first + d > end) return none;
  kelvo::KelvoVector<cplx<double>> marks;
  marks.reserve(static_cast<int>((end - first) / d));
  for (long s = first + d; s <= end; s += d) marks.push_back(cplx<double>(s / sr, 0.0));
  return marks;
}
