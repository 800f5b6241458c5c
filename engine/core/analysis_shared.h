#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/handle_vector.h"

namespace trv_2_99_115 {

class PeakSLInfo2;

// Data of the engine handle that the short-time analyses of all channels share: written while
// the graph is connected (before any worker thread runs) and only read while frames run.
struct AnalysisShared {
  // Per analysed input, the spectra the FFT pre-processing module computes for the analyses
  // downstream: bits set by the analyses while they connect, read by the module every frame.
  // 0x001 windowed signal, 0x200 windowed signal only for transposed frames, 0x002 complex
  // spectrum (window-centred phases), 0x100 complex spectrum with its linear phase trend, 0x004
  // amplitudes, 0x008 phases, 0x010 frequencies, 0x080 frequency-reassignment terms, 0x020
  // time-reassignment terms, 0x040 their squared cross terms.
  std::int32_t preFftRequest[2] = {0, 0};
  // Per analysed input, the bins whose phases the analyses asking for 0x400 (phases of the low
  // bins only) read: the most any of them reads.
  std::int32_t preFftPhaseBins[2] = {0, 0};
  // Seconds that the transient processing keeps frames after a transient; the largest over all
  // analyses that raise it.
  double trKeepTime = 0.0;
  // The sinusoid thresholds of the peak classification, one set per engine: the noise error
  // level they were computed for, the spread threshold below which a peak is a sinusoid, the
  // width of its graded zone, and the band sinusoid share that only the top tenth of noise
  // bands reaches (-1 until the calibration has run).
  float mSinNoiseErrLev = -1.0f;
  float mSinThreshold = -1.0f;
  float mSinThresholdFade = 0.0f;
  float mNoiseBandSinRatio = -1.0f;
  // The amplitude restart table of the transient preservation: overlap factors 0 to 23 and the
  // amplitude factor of each; built once under the first input's window lock, then constant.
  HandleVector<float> ampRestartOverlaps;
  HandleVector<float> ampRestartFactors;
  // The ratio of a window length to the largest input step that still allows the phase
  // difference frequency estimate; nothing changes it.
  double winStepRatio = 2.0;
  // Per analysed input, the peak-slope tables of each window of the input's window table (null
  // until the first analysis that needs them builds them); shared by the input's channels and
  // the synthesis.
  std::vector<std::shared_ptr<PeakSLInfo2>> peakSlInfo[2];
  // Set-up state of the handle's equal-loudness tables as the envelope scaling uses them: bit
  // value 1 the per-bin weights are built, 2 the level-scaling mode is set. Read without a lock
  // (acquire) and set under the handle's tableMutex (release), so the weights are built once.
  std::atomic<int> envScalingInitFlags{0};
  // Level-scaling mode of the envelope scaling (0 mean of percentiles, 1 energy, 2 mean of
  // logarithms, 3 dynamic), set once, by the first envelope processor of the handle.
  int envLevelScalingMode = 0;
  // Per analysed input, the low-pitch window warning that its channels' short-time analyses
  // report together at the end of the sound: the lowest f0 below a window's two-period limit
  // that a channel saw held (0: none), where it began, the window, whether it came from an f0
  // file, and how many channels have ended. Guarded by `lock`.
  struct LowPitchReport {
    std::mutex lock;
    double f0 = 0.0;
    double since = 0.0;
    int window = 0;
    bool fromFile = false;
    int channel = 0;              // the channel whose f0 it is
    double stretch = 0.0;         // the largest stretch of a frame
    bool classification = false;  // f0 within the window's reach, not of the classification's
    int ended = 0;
  };
  LowPitchReport lowPitch[2];
};

}  // namespace trv_2_99_115
