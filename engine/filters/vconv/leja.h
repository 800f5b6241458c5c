#pragma once

#include <vector>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

using cplxd = kelvo::kelvo_cplx_class::cplx<double>;

// Puts the n points `w` into Leja order in `out`: the point of largest modulus first (the lowest
// index on a tie), then again and again the remaining point whose product of distances to the
// points already placed is largest (the lowest input index on a tie). Multiplying a polynomial
// out root by root in this order keeps far more of its accuracy than the order of arrival.
// out is resized to n only when its size differs (its flags stay). An empty set throws
// kelvo::error "min/max_elem called for empty expression \n" (out then has no element).
void lejaPoints(const std::vector<cplxd>& w, kelvo::KelvoVectorDC<cplxd>& out);

// leja(in, out): the Leja order of the points of any vector or view of cplx<double> (see
// lejaPoints). The input is copied first, so it may be out itself.
template <class In>
void leja(const In& in, kelvo::KelvoVectorDC<cplxd>& out) {
  std::vector<cplxd> w(static_cast<std::size_t>(in.size()));
  for (int i = 0; i < in.size(); ++i) w[i] = in[i];
  lejaPoints(w, out);
}

// The Leja order of the regularly spaced LSF set of order N (angles (k + 1) pi / (N + 1),
// k = 0 .. N - 1), computed in single precision, for the LSF-to-polynomial conversion to use on
// every frame instead of ordering each frame's roots. The points are the M = ceil(N / 2) roots
// of the even-position LSFs (indices 0 .. M - 1) and their conjugates (M .. 2M - 1); out
// receives 2M entries, a permutation of 0 .. 2M - 1 starting with 0 (resized only when its
// size differs; its flags stay). N < 1 leaves out empty.
void buildRegularLejaOrder(int N, kelvo::KelvoVectorDC<int>& out);

}  // namespace trv_2_99_115
