// The harmonic features: per analysis frame, the band's spectral power folded onto the pitch
// classes, smoothed along time.
#ifndef STRUCTURE_FEATURES_HARMONIC_FEATURES_H
#define STRUCTURE_FEATURES_HARMONIC_FEATURES_H

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

struct lf_FFTPlan;

namespace oscorstructure {

// `features` becomes classes x frames (12 x count for the engine's band); `frames` receives the
// frame grid (first centre = half the odd window length). One progress report per frame; a
// refused report throws oscorcommon::cancel_exception. Hop 0 and FFT failures raise kelvo::error.
void computeHarmonicFeatures(const KelvoVector<double>& signal, double rate, int frameLength,
                             int hop, double lowEdge, double highEdge, double relativeThreshold,
                             KelvoMatrix<double>& features, FrameGrid& frames, lf_FFTPlan* plan,
                             oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_FEATURES_HARMONIC_FEATURES_H
