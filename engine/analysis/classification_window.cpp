// The window that the sinusoid classification needs. Partials stand apart in the spectrum only
// when the main lobe of the analysis window is narrower than their spacing, that is when the
// window holds four periods of the f0 (the rule of the automatic window size as well). With a
// shorter window neighbouring partials share one lobe, whose shape the classification takes for
// noise: shape invariance, the voiced/unvoiced analysis and the voiced/unvoiced remix then lose
// partials (every other one where the partials fall between bins). The run says which window it
// needs: here for a frame whose f0 the f0 file gives; without one, at the end of the run, for the
// f0 the sound itself holds (low_pitch_window.cpp).
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

constexpr double kPeriodsPerWindow = 4.0;

// The window length in samples that holds four periods of f0 (a thousandth of a sample of
// rounding in the f0 does not ask for one more sample).
int windowForF0(double sampleRate, double f0) {
  return static_cast<int>(std::ceil(kPeriodsPerWindow * sampleRate / f0 - 1e-3));
}

}  // namespace

void Fft::checkClassificationWindow(const AnaFrame& frame) {
  if (mShortWindowWarned || mChannel != 0 || frame.mZeroFrame || !(mSampleRate > 0.0)) return;
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  const double f0 = ext.mF0;
  if (!(f0 > 0.0) || ext.windowSize <= 0) return;
  const int needed = windowForF0(mSampleRate, f0);
  if (ext.windowSize >= needed) return;
  mShortWindowWarned = true;
  printMessage(getMessage("zuzoror-fft:classwindowf0"), ext.windowSize, f0,
               frame.fhead.inSegEndTime, needed);
}

}  // namespace trv_2_99_115
