// The sinusoids of a frame: a frequency for every peak and, for the sinusoidal peaks, amplitude,
// phase and slope, with the frame split into a sinusoidal and a residual spectrum.
#include <algorithm>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

void PeakProcessor::extractSinusoidalParameters(
    DataFrameAna& frame, const PeakSLInfo2& table,
    const kelvo::KelvoVectorDC<std::uint8_t>& excluded) {
  // An end-of-stream frame leaves before the header check, with its spectra and parameters
  // untouched.
  if (frame.fhead.eof) return;
  if (!frame.fhead.hasExt) {
    frame.fhead.throwError("PeakProcessor::extractSinusoidalParameters", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  const auto& restartFlags = frame.mvPhRestart;
  if (restartFlags.size() > 0 && (ext.mInfo != 1 || ext.mSpecInfo.size() < 4)) {
    throw InternalError("a frame's restart marks do not agree with its peaks\n", -1);
  }
  const int bins = frame.mvOriCplx.size();
  // The copy serves only to give the sinusoidal spectrum the right size before it is cleared. The
  // residual starts as the whole spectrum, and the loop moves each accepted peak's bins across.
  frame.mvOriCplx_Sin = frame.mvOriCplx;
  std::fill(frame.mvOriCplx_Sin.data(), frame.mvOriCplx_Sin.data() + bins,
            ComplexFloat(0.0f, 0.0f));
  frame.mvOriCplx_Res = frame.mvOriCplx;
  const int peaks = frame.mvMaxPos.size();
  for (auto* v : {&frame.mvSinParFre, &frame.mvSinParAmp, &frame.mvSinParPha, &frame.mvSinParSlo}) {
    // Peaks that the loop skips or does not reach keep these zeros in all four arrays.
    v->resize(peaks);
    std::fill(v->data(), v->data() + peaks, 0.0);
  }
  const int described = peakRegionCount(frame);
  const auto& bounds = peakRegionBounds(frame);
  const int nbins = frame.mAmp.size();
  for (int i = 0; i < described; ++i) {
    const int k = frame.mvMaxPos[i];
    const int lo = bounds[i];
    const int hi = bounds[i + 1] - 1;
    // A peak outside the spectrum has no bins to measure.
    if (k < 0 || k >= nbins) continue;
    const bool restart = k < restartFlags.size() && restartFlags[k] != 0;
    const bool sinusoid = k < frame.mvIsSin.size() && frame.mvIsSin[k] != 0;
    // An empty mask excludes nothing, while a peak beyond the end of a non-empty mask counts as
    // excluded.
    const bool masked = excluded.size() > 0 && (k >= excluded.size() || excluded[k] != 0);
    // Times the FFT size, -1 lies below a region starting at bin 0 or higher, so
    // lookupPeakFreqPhase searches for a frequency when no estimate was made.
    double frequency = -1.0;
    double amplitude = 0.0;
    double phase = 0.0;
    double slope = 0.0;
    bool estimated = false;
    if (sinusoid && !restart && !masked) {
      estimatePeakParameters(frame, table, i, frequency, amplitude, phase, slope);
      estimated = true;
    }
    const bool accepted = lookupPeakFreqPhase(*this, frame, estimated, i, frequency, phase, slope);
    frame.mvSinParFre[i] = frequency;
    // The frequency is already stored, so a rejected peak keeps it with amplitude 0, and its bins
    // stay in the residual.
    if (restart || lo > hi || !estimated || !accepted) continue;
    frame.mvSinParSlo[i] = slope;
    frame.mvSinParAmp[i] = amplitude;
    frame.mvSinParPha[i] = phase;
    synthesizePeakSpectrum(frame, table, phase, slope, mFftSize * frequency,
                           static_cast<float>(amplitude), lo, hi, mvScratchCplx,
                           static_cast<double>(ext.windowSize), ext.mNormFact);
    // Element 0 of the scratch spectrum belongs to bin lo, hence the index b - lo, which stays
    // right when a negative lo is clipped to 0.
    for (int b = std::max(lo, 0); b <= hi && b < bins; ++b) {
      const ComplexFloat v = mvScratchCplx[b - lo];
      frame.mvOriCplx_Sin[b] = v;
      const ComplexFloat r = frame.mvOriCplx_Res[b];
      frame.mvOriCplx_Res[b] = ComplexFloat(r.re - v.re, r.im - v.im);
    }
  }
}

}  // namespace trv_2_99_115
