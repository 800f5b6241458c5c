// The timbre features: per analysis frame, 13 mel-cepstral coefficients and, when asked, 12
// octave spectral-contrast values.
#ifndef STRUCTURE_FEATURES_TIMBRE_FEATURES_H
#define STRUCTURE_FEATURES_TIMBRE_FEATURES_H

#include "common/progress.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Writes rows 0 .. frames.count - 1 of `mfcc` (count x 13) and of `contrast` (count x 12, may be
// null). Every frame first - h .. first + h (h = half the odd window length) must lie inside the
// signal. One progress report per frame; a refused report throws oscorcommon::cancel_exception.
void computeTimbreFeatures(const KelvoVector<double>& signal, double rate, int frameLength,
                           const FrameGrid& frames, KelvoMatrix<double>& mfcc,
                           KelvoMatrix<double>* contrast, oscorcommon::ProgressSegment& progress);

}  // namespace oscorstructure

#endif  // STRUCTURE_FEATURES_TIMBRE_FEATURES_H
