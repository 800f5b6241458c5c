// The window a low-pitched sound needs. A partial stands apart from its neighbours in the spectrum
// only when the analysis window holds at least two of its periods; below that, the main lobes of
// the f0 and its harmonics merge, the phase vocoder reads one partial where there are two, a
// stretch or a transposition adds partials between the harmonics (a bass reads an octave low) and
// the transient detection takes each period for an attack. A stretch of the frames by about two and
// more (-D2, an octave up) needs three and a half: with fewer the leakage between the harmonics,
// which beats at the f0, beats at half of it after the stretch, and an octave up leaves the old
// pitch's odd harmonics of a harmonic tone 17 to 27 dB under the new ones from two and a half to
// 3.3 periods (over 30 dB from 3.4 on; a vowel of 2.3 periods: 8 dB): below three every voice keeps
// its old pitch, and up to 3.3 a voice whose kept envelope holds a formant on those harmonics (an
// /a/ of 150 Hz at 48 kHz). The default window (1024 samples) holds two periods down to 86 Hz at
// 44.1 kHz and 188 Hz at 96 kHz, three and a half down to 151 Hz and 329 Hz: bass lines, low voices
// and high sample rates need a longer one, four periods of their lowest f0. Each channel follows
// the f0 of its sound (the f0 file's when one is given); at the end of the sound the run says once,
// with the window to give, what the lowest f0 below the window's reach was.
#include <algorithm>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

namespace {

constexpr double kLimitPeriods = 2.0;   // periods a window must hold to part the partials
constexpr double kNeededPeriods = 4.0;  // periods the window the warning names holds
// A stretch of the frames from this factor on needs kStretchedPeriods (from 1.75 the half f0
// appears on voices of 2.5 periods, at 1.5 none does above two).
constexpr double kOctaveStretch = 1.7;
constexpr double kStretchedPeriods = 3.5;

// The periods a frame's window must hold under the frame's stretch (the phase vocoder's, a
// transposition by resampling included).
double limitPeriods(const FrameHeaderExt& head) {
  const auto& stretch = head.pc_stretch_factors;
  for (int i = 0; i < stretch.size(); ++i) {
    if (stretch[i] >= kOctaveStretch) return kStretchedPeriods;
  }
  return kLimitPeriods;
}

}  // namespace

bool Fft::lowPitchNeedsSignal() const {
  const P_handle& h = *module->mHandle;
  const int track = module->mTrack;
  if (module->mKind != kFftAnalysisModuleKind || !h.input[track].f0File.empty()) return false;
  int shortest = h.maxWindowSize[track];
  for (const std::int32_t size : h.windowSizes[track]) shortest = std::min(shortest, size);
  return shortest > 0 && kStretchedPeriods * mSampleRate / shortest > LowPitchTracker::lowestF0();
}

void Fft::checkLowPitchWindow(const FftFrame& frame) {
  if (mLowPitchEnded || module->mKind != kFftAnalysisModuleKind || !(mSampleRate > 0.0)) return;
  if (frame.fhead.eof) {
    reportLowPitchWindow();
    return;
  }
  if (!frame.fhead.hasExt) return;
  const P_handle& h = *module->mHandle;
  if (!mLowPitchStarted) {
    mLowPitch.start(mSampleRate, h.maxWindowSize[module->mTrack]);
    mLowPitchStarted = true;
  }
  if (frame.mZeroFrame) {
    mLowPitch.interrupt();  // silence ends a note
    return;
  }
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  const int window = ext.windowSize;
  if (window <= 0) return;
  mLowPitchWindow = window;
  const double time = frame.fhead.inSegEndTime;
  const double periods = limitPeriods(frame.fhead);
  mLowPitchPeriods = std::max(mLowPitchPeriods, periods);
  const double limit = periods * mSampleRate / window;
  if (!h.input[module->mTrack].f0File.empty()) {
    // The f0 file says what the pitch is.
    const double f0 = ext.mF0;
    if (f0 > 0.0 && f0 < limit && (mLowPitchFileF0 == 0.0 || f0 < mLowPitchFileF0)) {
      mLowPitchFileF0 = f0;
      mLowPitchFileTime = time;
    }
    return;
  }
  if (frame.mBD.size() < window) return;
  for (const SWindow& w : h.windows[module->mTrack]) {
    if (w.win.size() != window) continue;
    // The frame is timed at its centre, (window - 1) / 2 samples after its first (half a sample
    // off the grid for an even window): rounding the centre instead would slip the joined
    // stream by a sample at some frames, whose clicks, every few frames, read as a low pitch.
    const long long first = std::llrint(time * mSampleRate - 0.5 * (window - 1));
    mLowPitch.add(frame.mBD.data(), w.win.data(), window, first, limit);
    return;
  }
}

void Fft::reportLowPitchWindow() {
  mLowPitchEnded = true;
  P_handle& h = *module->mHandle;
  const int track = module->mTrack;
  const bool fromFile = !h.input[track].f0File.empty();
  double f0 = 0.0, since = 0.0;
  if (mLowPitchWindow > 0) {
    const double limit = mLowPitchPeriods * mSampleRate / mLowPitchWindow;
    if (fromFile) {
      f0 = mLowPitchFileF0;
      since = mLowPitchFileTime;
    } else {
      f0 = mLowPitch.lowest(limit, since);
    }
  }
  AnalysisShared::LowPitchReport& report = h.analysisShared.lowPitch[track];
  std::lock_guard<std::mutex> guard(report.lock);
  if (f0 > 0.0 && (report.f0 == 0.0 || f0 < report.f0)) {
    report.f0 = f0;
    report.since = since;
    report.window = mLowPitchWindow;
    report.fromFile = fromFile;
    report.channel = mChannel;
  }
  // The last channel to end says it, for them all; of several channels it names the one whose
  // f0 it is (an f0 file gives every channel the same).
  const int channels = h.trackChannels(track);
  if (++report.ended != channels || report.f0 == 0.0) return;
  const int needed = static_cast<int>(std::ceil(kNeededPeriods * mSampleRate / report.f0));
  // Below two periods of the f0 the window fails every stretch, below three and a half a stretch
  // by two.
  const bool twoPeriods = report.f0 * report.window < kLimitPeriods * mSampleRate;
  if (channels > 1 && !report.fromFile) {
    printMessage(getMessage(twoPeriods ? "zuzoror-fft:lowpitchwindowchannel"
                                       : "zuzoror-fft:lowpitchwindowchannelstretched"),
                 report.window, report.f0, report.channel + 1, report.since, needed);
    return;
  }
  const char* key =
      report.fromFile
          ? (twoPeriods ? "zuzoror-fft:lowpitchwindowf0" : "zuzoror-fft:lowpitchwindowf0stretched")
          : (twoPeriods ? "zuzoror-fft:lowpitchwindow" : "zuzoror-fft:lowpitchwindowstretched");
  printMessage(getMessage(key), report.window, report.f0, report.since, needed);
}

}  // namespace trv_2_99_115
