#pragma once

// The minimum-phase spectrum with the amplitudes of a half spectrum, by the folded real cepstrum.

#include "engine/analysis/glottal/lf_glott_model.h"

namespace trv_2_99_115 {

// x holds bins 0 ... n-1 (n >= 2) of a real signal of N = 2n - 2 samples. m receives n bins of
// the minimum-phase spectrum with the same amplitudes (powers below 2^-23 count as 2^-23);
// logAmp, cepstrum and logMinPhase are work vectors the caller keeps. Returns m. kelvo::error
// when a transform fails (m is then not written).
GlottComplexVector& minPhaseSpectrum(const GlottComplexVector& x, GlottComplexVector& m,
                                     GlottComplexVector& logAmp, GlottFloatVector& cepstrum,
                                     GlottComplexVector& logMinPhase);

}  // namespace trv_2_99_115
