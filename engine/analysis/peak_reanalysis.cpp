// After the peak shifting replaced a frame's complex spectrum: its amplitudes and phases from
// that spectrum, its sinusoidal spectrum, and its bin frequencies corrected by the phase change
// the shifting made from one frame to the next.
#include <algorithm>
#include <cmath>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/zuzoror-cartofreq.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

void peakReanalysisCopyPhases(const DataFrameAna& frame, kelvo::KelvoVectorDC<float>& target) {
  const int n = frame.mPha.size();
  target.resize(n);
  for (int k = 0; k < n; ++k) target[k] = frame.mPha[k];
}

}  // namespace

void PeakProcessor::reconstructAPF(DataFrameAna& frame, kelvo::KelvoVectorDC<float>& prevPhases,
                                   kelvo::KelvoVectorDC<float>& phaseDelta, bool track,
                                   bool /*useVector*/) {
  FrameHeaderExt& head = frame.fhead;
  if (!head.hasExt) head.throwError("PeakProcessor::reconstructAPF", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = head.extInfo;
  const bool noFreqFromPhase = ext.mBoolFlag1;
  if (track && !noFreqFromPhase) peakReanalysisCopyPhases(frame, prevPhases);

  // The amplitude/phase pairs of the N/2 + 1 bins from the packed spectrum. The scalar
  // conversion serves both switch settings, so that a run gives the same result either way.
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  if (frame.mvOriCplx.size() >= N / 2 && frame.mBD.size() >= 2 * bins && N >= 2) {
    cart2ampphase(N, reinterpret_cast<const float*>(frame.mvOriCplx.data()), frame.mBD.data());
  }
  ext.mSinCplxRefPos = 1;
  ext.mSinCplx = mvOutSinCplx;

  if (!track || noFreqFromPhase) {
    peakReanalysisCopyPhases(frame, prevPhases);
    std::fill(phaseDelta.data(), phaseDelta.data() + phaseDelta.size(), 0.0f);
  } else {
    auto& freq = frame.mFre;
    const int M = freq.size();
    const auto& pha = frame.mPha;
    const float c = static_cast<float>(mSampleRate / (2.0 * M_PI * head.inframeStep));
    // Bins the caller's vectors do not cover keep their frequencies.
    const int covered = std::min({M, pha.size(), prevPhases.size(), phaseDelta.size()});
    if (covered > 0) prevPhases[0] = pha[0];
    for (int k = 1; k <= covered - 2 && k <= M - 2; ++k) {
      const float d = pha[k] - prevPhases[k];
      prevPhases[k] = pha[k];
      freq[k] += c * wrapPhase(d - phaseDelta[k]);
      phaseDelta[k] = d;
    }
    if (M >= 2 && M - 1 < pha.size() && M - 1 < prevPhases.size()) {
      const float half = static_cast<float>(mSampleRate / 2.0);
      if (std::fabs(wrapPhase(pha[M - 1] - prevPhases[M - 1])) < 0.1f) {
        freq[M - 1] = half > freq[M - 1] ? half : half - 0.1f;
      }
    }
  }
  if (ext.mSinFre.size() > 0) {
    ext.mSinFre = frame.mFre;
    peakReanalysisCopyPhases(frame, ext.mSinPha);
  }
}

}  // namespace trv_2_99_115
