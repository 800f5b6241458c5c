#pragma once

#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The p + 1 coefficients (a_0 = 1, ascending powers of z^-1) of the all-pole prediction
// polynomial whose line spectral frequencies are the p angles of `lsf` (radians, not checked).
//
// The LSFs at even positions are the root angles of the symmetric polynomial, those at odd
// positions the root angles of the antisymmetric one; each set, completed by its conjugates
// (roots first, then their conjugates in the same order), is multiplied out root factor by root
// factor in the order `order` gives (the same order for both sets; entries are positions in a
// set), or in the Leja order of each set when order is null. The trivial roots are then added
// (z = 1 to the antisymmetric and z = -1 to the symmetric polynomial for an even p, both to the
// antisymmetric one for an odd p), and the result is the mean of the two without its last,
// vanishing coefficient.
//
// `coefficients` receives L + 1 values with an order of L entries (p + 1 for the filter's order),
// p + 1 without one; it is resized only when its size differs; its char flag is cleared and its
// column flag too unless it holds one value.
//
// Errors (kelvo::error; coefficients untouched): a column lsf of three or more values (the
// orientation error of a two-dimensional assignment); with an order, an odd p or an entry
// outside 0 .. p - 1; without an order, fewer than two LSFs (the empty-set error of leja).
void lsf2poly(const kelvo::KelvoVectorDC<double>& lsf, kelvo::KelvoVectorDC<double>& coefficients,
              const kelvo::KelvoVectorDC<int>* order);

}  // namespace trv_2_99_115
