// The window a low-pitched sound needs. A partial stands apart from its neighbours in the
// spectrum only when the analysis window holds at least two of its periods; below that, the
// main lobes of the f0 and its harmonics merge, the phase vocoder reads one partial where there
// are two, a stretch or a transposition adds partials between the harmonics (a bass reads an
// octave low) and the transient detection takes each period for an attack. The default window
// (1024 samples) holds two periods down to 86 Hz at 44.1 kHz and 188 Hz at 96 kHz: bass lines,
// low voices and high sample rates need a longer one, four periods of their lowest f0. The run
// says so once, with the window to give, when the f0 file or the sound itself shows it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

namespace {

constexpr int kFftAnalysisKind = 256;
constexpr double kLimitPeriods = 2.0;   // periods a window must hold to part the partials
constexpr double kNeededPeriods = 4.0;  // periods the window the warning names holds
// How long a partial below the limit must lead the sound before it counts as its pitch (a kick
// drum's body or a short low note does not).
constexpr double kHeldSeconds = 0.2;
// Partials below this frequency (and the bins next to 0 Hz) are offsets, not pitches.
constexpr double kLowestPitch = 20.0;

// The bin of the strongest partial of a spectrum of amplitudes `amp(k)`, k = 1 .. half - 1;
// 0 when the spectrum is silent.
template <class Amplitude>
int strongestBin(Amplitude amp, int half) {
  int best = 0;
  double peak = 1e-9;
  for (int k = 1; k < half; ++k) {
    const double a = amp(k);
    if (a > peak) {
      peak = a;
      best = k;
    }
  }
  return best;
}

// The phase wrapped into [-pi, pi].
double wrapped(double phase) {
  return phase - 2.0 * M_PI * std::nearbyint(phase / (2.0 * M_PI));
}

}  // namespace

void Fft::checkLowPitchWindow(const FftFrame& frame) {
  if (mLowPitchWarned || mChannel != 0 || module->mKind != kFftAnalysisKind ||
      !(mSampleRate > 0.0) || frame.fhead.eof || !frame.fhead.hasExt) {
    return;
  }
  if (frame.mZeroFrame) {
    mLowPitchSince = -1.0;  // silence ends a low note
    mLowPitchPhases.resize(0);
    return;
  }
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  const int window = ext.windowSize;
  if (window <= 0 || mFftSize <= 0) return;
  const double limit = kLimitPeriods * mSampleRate / window;
  const double time = frame.fhead.inSegEndTime;
  double f0 = 0.0;
  bool held = false;
  const bool f0File = !module->mHandle->input[module->mTrack].f0File.empty();
  if (f0File) {
    // The f0 file says what the pitch is: its first voiced frame below the limit suffices.
    f0 = ext.mF0;
    held = f0 > 0.0 && f0 < limit;
  } else {
    // The strongest partial's frequency from the advance of its phase since the previous frame:
    // its bin alone is too coarse where the window holds few periods (the lobes of the f0 and
    // its harmonics merge into one). Only the bins up to just above the limit are followed.
    const int half = mFftSize / 2;
    const int top = std::min(half, static_cast<int>(std::ceil(limit * mFftSize / mSampleRate)) + 2);
    // The frames' phases in two vectors that trade places: no allocation once they are sized.
    std::vector<double>& phases = mLowPitchScratch;
    phases.assign(static_cast<std::size_t>(top) + 1, 0.0);
    int best = 0;
    bool offset = false;  // the strongest bin is 0 Hz's leakage, not a partial
    if (frame.mAmpPha.size() >= 2 * (half + 1)) {
      const float* ap = frame.mAmpPha.data();
      best = strongestBin([ap](int k) { return static_cast<double>(ap[2 * k]); }, half);
      offset = ap[0] >= ap[2 * best];
      for (int k = 0; k <= top; ++k) phases[k] = ap[2 * k + 1];
    } else if (frame.mComplex.size() >= half) {
      const ComplexFloat* z = frame.mComplex.data();
      const auto amp = [z](int k) {
        return std::hypot(static_cast<double>(z[k].real()), static_cast<double>(z[k].imag()));
      };
      best = strongestBin(amp, half);
      offset = amp(0) >= amp(best);
      for (int k = 0; k < std::min(top + 1, half); ++k)
        phases[k] = std::atan2(z[k].imag(), z[k].real());
    }
    const double hop = (time - mLowPitchTime) * mSampleRate;
    const bool followed = best > 0 && best < top && mLowPitchPhases.size() == phases.size();
    if (followed && !offset && hop > 0.0 && hop <= 0.5 * window) {
      const double expected = 2.0 * M_PI * best * hop / mFftSize;
      const double deviation = wrapped(phases[best] - mLowPitchPhases[best] - expected);
      f0 = (best + deviation * mFftSize / (2.0 * M_PI * hop)) * mSampleRate / mFftSize;
    }
    mLowPitchPhases.swap(phases);
    mLowPitchTime = time;
    if (best >= top) {
      mLowPitchSince = -1.0;  // led by a partial above the limit
    } else if (f0 >= kLowestPitch && f0 < limit) {
      if (mLowPitchSince < 0.0) {
        mLowPitchSince = time;
        mLowPitchSum = 0.0;
        mLowPitchCount = 0;
      }
      mLowPitchSum += f0;
      ++mLowPitchCount;
      held = time - mLowPitchSince >= kHeldSeconds;
      f0 = mLowPitchSum / mLowPitchCount;
    } else if (f0 >= limit) {
      mLowPitchSince = -1.0;
    }
  }
  if (!held) return;
  mLowPitchWarned = true;
  const int needed = static_cast<int>(std::ceil(kNeededPeriods * mSampleRate / f0));
  printMessage(getMessage(f0File ? "zuzoror-fft:lowpitchwindowf0" : "zuzoror-fft:lowpitchwindow"),
               window, f0, f0File ? time : mLowPitchSince, needed);
}

}  // namespace trv_2_99_115
