// The window that the sinusoid classification needs. Partials stand apart in the spectrum only
// when the main lobe of the analysis window is narrower than their spacing, that is when the
// window holds four periods of the f0 (the rule of the automatic window size as well). With a
// shorter window neighbouring partials share one lobe, whose shape the classification takes for
// noise: shape invariance, the voiced/unvoiced analysis and the voiced/unvoiced remix then lose
// partials (every other one where the partials fall between bins). The run says which window it
// needs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

constexpr double kPeriodsPerWindow = 4.0;
// The lowest f0 that the engine's f0 analysis looks for: windows that serve it need no warning.
constexpr double kLowestVoiceF0 = 50.0;

// The window length in samples that holds four periods of f0 (a thousandth of a sample of
// rounding in the f0 does not ask for one more sample).
int windowForF0(double sampleRate, double f0) {
  return static_cast<int>(std::ceil(kPeriodsPerWindow * sampleRate / f0 - 1e-3));
}

}  // namespace

void Fft::warnClassificationWindow() {
  if (!classificationWanted() || mChannel != 0 || !(mSampleRate > 0.0)) return;
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  // With an f0 file every frame is checked against its own f0 instead.
  if (!h.input[input].f0File.empty()) return;
  const auto& sizes = h.windowSizes[input];
  int shortest = h.maxWindowSize[input];
  for (const std::int32_t size : sizes) {
    if (size > 0) shortest = std::min(shortest, static_cast<int>(size));
  }
  if (shortest <= 0 || shortest >= windowForF0(mSampleRate, kLowestVoiceF0)) return;
  printMessage(getMessage("zuzoror-fft:classwindow"), shortest,
               kPeriodsPerWindow * mSampleRate / shortest);
}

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
