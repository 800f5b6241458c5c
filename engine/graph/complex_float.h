#pragma once

#include "kelvo/kelvo_cplx.h"

namespace trv_2_99_115 {

// The complex value of the engine's spectra: a real part then an imaginary part, two floats and
// nothing else, so that an array of them is an interleaved float array.
using ComplexFloat = kelvo::kelvo_cplx_class::cplx<float>;

static_assert(sizeof(ComplexFloat) == 2 * sizeof(float), "a complex value is two floats");

}  // namespace trv_2_99_115
