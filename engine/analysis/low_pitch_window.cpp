// The window a low-pitched sound needs. A partial stands apart from its neighbours in the spectrum
// only when the analysis window holds at least two of its periods; below that, the main lobes of
// the f0 and its harmonics merge, the phase vocoder reads one partial where there are two, a
// stretch or a transposition adds partials between the harmonics (a bass reads an octave low) and
// the transient detection takes each period for an attack. A stretch of the frames by 1.7 and
// more (-D1.7 and up, the ratio of a transposition by resampling included: -trans 919 cents and
// up, an octave up) needs three and a half: with fewer the leakage between the harmonics,
// which beats at the f0, beats at half of it after the stretch, and an octave up leaves the old
// pitch's odd harmonics of a harmonic tone 17 to 27 dB under the new ones from two and a half to
// 3.3 periods (over 30 dB from 3.4 on; a vowel of 2.3 periods: 8 dB): below three every voice keeps
// its old pitch, and up to 3.3 a voice whose kept envelope holds a formant on those harmonics (an
// /a/ of 150 Hz at 48 kHz). The default window (1024 samples) holds two periods down to 86 Hz at
// 44.1 kHz and 188 Hz at 96 kHz, three and a half down to 151 Hz and 329 Hz: bass lines, low voices
// and high sample rates need a longer one, four periods of their lowest f0. Each channel follows
// the f0 its sound holds (the f0 file's when one is given): a note held at its level, not the body
// of a drum, which dies away; at the end of the sound the run says once, with the window to give,
// what the lowest f0 below the window's reach was.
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

constexpr double kLimitPeriods = 2.0;  // periods a window must hold to part the partials
// Periods the window the warning names holds, and those the sinusoid classification needs.
constexpr double kNeededPeriods = 4.0;
// A stretch of the frames from this factor on needs kStretchedPeriods (from 1.75 the half f0
// appears on voices of 2.5 periods, at 1.5 none does above two).
constexpr double kOctaveStretch = 1.7;
constexpr double kStretchedPeriods = 3.5;

// The largest stretch of a frame (the phase vocoder's, a transposition by resampling included).
double frameStretch(const FrameHeaderExt& head) {
  const auto& stretch = head.pc_stretch_factors;
  double largest = 0.0;
  for (int i = 0; i < stretch.size(); ++i) largest = std::max(largest, stretch[i]);
  return largest;
}

// Whether the run changes what a short window reads of the partials: it stretches or transposes
// (its frames, or its curves anywhere), or it looks for attacks. A plain resynthesis (-A -Z, with
// -H too) gives the sound back whatever the window, and a warning would speak of what the run
// does not do.
bool runMovesPartials(const P_handle& h, double frameStretch, bool transients) {
  if (transients || std::fabs(frameStretch - 1.0) > 1e-9) return true;
  if (!h.bpfSet.table) return false;
  const auto holds = [&](BPTypeE type, double value) {
    for (const BreakPoint& p : (*h.bpfSet.table)[type]) {
      if (p.y != value) return false;
    }
    return true;
  };
  return !holds(eDilate, 1.0) || !holds(eTranspose, 0.0) || !holds(eTransposeNc, 0.0) ||
         !holds(eTransposeKe, 0.0) ||
         (h.synthesis.trmdlp.size() >= 4 && h.synthesis.trmdlp[0] > 0.0 &&
          h.synthesis.trmdlp[3] != 0.0);
}

}  // namespace

bool Fft::lowPitchWatched() const {
  return module->mKind == kFftAnalysisModuleKind ||
         (classificationWanted() && module->mHandle->input[module->mTrack].f0File.empty());
}

double Fft::lowPitchLimitPeriods(double stretchPeriods) const {
  return classificationWanted() ? std::max(stretchPeriods, kNeededPeriods) : stretchPeriods;
}

bool Fft::lowPitchNeedsSignal() const {
  const P_handle& h = *module->mHandle;
  const int track = module->mTrack;
  if (!lowPitchWatched() || !h.input[track].f0File.empty()) return false;
  int shortest = h.maxWindowSize[track];
  for (const std::int32_t size : h.windowSizes[track]) shortest = std::min(shortest, size);
  return shortest > 0 && lowPitchLimitPeriods(kStretchedPeriods) * mSampleRate / shortest >
                             LowPitchTracker::lowestF0();
}

void Fft::checkLowPitchWindow(const FftFrame& frame) {
  if (mLowPitchEnded || !lowPitchWatched() || !(mSampleRate > 0.0)) return;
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
  const double stretch = frameStretch(frame.fhead);
  const double periods = stretch >= kOctaveStretch ? kStretchedPeriods : kLimitPeriods;
  mLowPitchPeriods = std::max(mLowPitchPeriods, periods);
  mLowPitchStretch = std::max(mLowPitchStretch, stretch);
  const double limit = periods * mSampleRate / window;
  if (!h.input[module->mTrack].f0File.empty()) {
    // The f0 file says what the pitch is (and each classified frame is checked against it).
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
    mLowPitch.add(frame.mBD.data(), w.win.data(), window, first,
                  lowPitchLimitPeriods(periods) * mSampleRate / window);
    return;
  }
}

void Fft::reportLowPitchWindow() {
  mLowPitchEnded = true;
  P_handle& h = *module->mHandle;
  const int track = module->mTrack;
  const bool fromFile = !h.input[track].f0File.empty();
  // The lowest f0 below the reach of the window under the run's stretch, else (for the sinusoid
  // classification) the lowest below four periods.
  double f0 = 0.0, since = 0.0;
  bool classification = false;
  if (mLowPitchWindow > 0) {
    const double limit = mLowPitchPeriods * mSampleRate / mLowPitchWindow;
    if (fromFile) {
      f0 = mLowPitchFileF0;
      since = mLowPitchFileTime;
    } else {
      if (module->mKind == kFftAnalysisModuleKind) f0 = mLowPitch.lowest(limit, since);
      if (f0 == 0.0 && classificationWanted()) {
        f0 = mLowPitch.lowest(kNeededPeriods * mSampleRate / mLowPitchWindow, since);
        classification = f0 > 0.0;
      }
    }
  }
  AnalysisShared::LowPitchReport& report = h.analysisShared.lowPitch[track];
  std::lock_guard<std::mutex> guard(report.lock);
  // A channel below the window's reach is said before one the classification alone misses.
  const bool first = report.f0 == 0.0 || (report.classification && !classification);
  if (f0 > 0.0 && (first || (classification == report.classification && f0 < report.f0))) {
    report.f0 = f0;
    report.since = since;
    report.window = mLowPitchWindow;
    report.fromFile = fromFile;
    report.channel = mChannel;
    report.classification = classification;
  }
  report.stretch = std::max(report.stretch, mLowPitchStretch);
  // The last channel to end says it, for them all; of several channels it names the one whose
  // f0 it is (an f0 file gives every channel the same).
  const int channels = h.trackChannels(track);
  if (++report.ended != channels || report.f0 == 0.0) return;
  if (!report.classification &&
      !runMovesPartials(h, report.stretch, preservesTransients() || detectsTransients())) {
    return;
  }
  const int needed = static_cast<int>(std::ceil(kNeededPeriods * mSampleRate / report.f0));
  // Below two periods of the f0 the window fails every stretch, below three and a half a stretch
  // by kOctaveStretch or more, which the text names with the run's own, below four the
  // classification.
  if (report.classification) {
    if (channels > 1) {
      printMessage(getMessage("zuzoror-fft:classwindowchannel"), report.window, report.f0,
                   report.channel + 1, report.since, needed);
    } else {
      printMessage(getMessage("zuzoror-fft:classwindow"), report.window, report.f0, report.since,
                   needed);
    }
  } else if (report.f0 * report.window < kLimitPeriods * mSampleRate) {
    if (channels > 1 && !report.fromFile) {
      printMessage(getMessage("zuzoror-fft:lowpitchwindowchannel"), report.window, report.f0,
                   report.channel + 1, report.since, needed);
    } else {
      printMessage(getMessage(report.fromFile ? "zuzoror-fft:lowpitchwindowf0"
                                              : "zuzoror-fft:lowpitchwindow"),
                   report.window, report.f0, report.since, needed);
    }
  } else if (channels > 1 && !report.fromFile) {
    printMessage(getMessage("zuzoror-fft:lowpitchwindowchannelstretched"), report.window, report.f0,
                 report.channel + 1, report.since, kOctaveStretch, report.stretch, needed);
  } else {
    printMessage(getMessage(report.fromFile ? "zuzoror-fft:lowpitchwindowf0stretched"
                                            : "zuzoror-fft:lowpitchwindowstretched"),
                 report.window, report.f0, report.since, kOctaveStretch, report.stretch, needed);
  }
}

}  // namespace trv_2_99_115
