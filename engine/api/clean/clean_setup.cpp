/*
 * Builds and feeds a streaming handle that cleans target channels with the help of noise channels.
 * The set-up checks the arguments, adds a resampler in front when the input rate is far above the
 * wanted band, starts an analysis engine for target and noise channels together and a synthesis
 * engine for the targets alone, and attaches the cleaning state that links the two. Each block is
 * then interleaved into one buffer, run through the analysis and handed to processCleanFrames. The
 * target count is read back from the synthesis engine and the noise count is the rest of the
 * analysis channels, so the two engines' channel counts must stay consistent.
 */
#include "engine/api/clean/clean_setup.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/owned_handles.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/engine_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_window.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

namespace {

// The arguments the formulas need: counts of at least one target channel and no negative noise
// count, positive sizes and rates, a named window, finite positive oversampling and highest
// frequency, a positive window duration and update count, a finite difference weight (0 or
// below, or not a number: off) and a positive gain bound. Returns the refusal text, empty when
// everything is usable.
std::string cleanCheckArguments(int channels, int windowSize, int fftSize, int sampleRate,
                                double oversampling, int windowType, double highFreq,
                                int noiseChannels, double windowDuration, double updatesPerWindow,
                                double deltaWeight, double maxGain) {
  if (channels < 1) return formatString("the target channel count %d is below 1", channels);
  if (noiseChannels < 0) {
    return formatString("the noise channel count %d is negative", noiseChannels);
  }
  // The analysis engine takes the target and the noise channels together.
  if (static_cast<long long>(channels) + noiseChannels > kMaxChannels) {
    // The sum is printed in 64 bits, as it was tested: two counts of 2000000000 would overflow an
    // int.
    return formatString(
        "channels %d and noiseChannels %d make %lld channels for the analysis, "
        "more than the %d an engine takes",
        channels, noiseChannels, static_cast<long long>(channels) + noiseChannels, kMaxChannels);
  }
  if (windowSize < 1) return formatString("the window size %d is below 1", windowSize);
  if (fftSize < 1) return formatString("the FFT size %d is below 1", fftSize);
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate)) {
    return formatString("sample rate %d is outside %d to %d Hz", sampleRate,
                        static_cast<int>(kMinSampleRate), static_cast<int>(kMaxSampleRate));
  }
  // The negated comparison also catches a value that is not a number, for which "<= 0.0" would be
  // false. The same form guards the other floating-point arguments.
  if (!(oversampling > 0.0) || !std::isfinite(oversampling)) {
    return "the oversampling must be a positive number";
  }
  // buildClean puts the name into the "-W%s" argument, so a type without one must stop here.
  if (windowTypeName(windowType) == nullptr) {
    return formatString("the window type %d has no name", windowType);
  }
  // buildClean converts 2.2 * highFreq to int, which is undefined beyond the int range; the last
  // test keeps highFreq below about 976 million Hz.
  if (!(highFreq > 0.0) || !std::isfinite(highFreq) || !(2.2 * highFreq < 2147483647.0)) {
    return "the highest frequency must be a positive number";
  }
  if (!(windowDuration > 0.0) || !std::isfinite(windowDuration)) {
    return "the window duration must be a positive number";
  }
  // Estimates a window or more apart leave the frames between them out of every estimate: they
  // would come out silent.
  if (!(updatesPerWindow > 1.0) || !std::isfinite(updatesPerWindow)) {
    return formatString(
        "the number of updates per window must be a number above 1, but %g was "
        "given (with one update per window or fewer, frames between two updates "
        "would be lost)",
        updatesPerWindow);
  }
  // A weight of 0 or below, or one that is not a number, turns the difference estimate off.
  if (deltaWeight > 3.4028234663852886e38) {
    // The bound is the largest finite float, so infinity is refused too, while a value that is not
    // a number compares false and passes on to count as off.
    return formatString("the difference weight %g is not a finite number a float carries",
                        deltaWeight);
  }
  // An infinite bound is accepted.
  if (!(maxGain > 0.0) || std::isnan(maxGain)) return "the gain bound must be a positive number";
  return std::string();
}

// The cast is unchecked: the handle must already carry a CleanHandleState, as it does after the
// first branch of attachCleanSignal. trv_process_clean, which may get any handle, uses
// dynamic_cast instead.
CleanHandleState& cleanState(TRV_handleS& h) {
  return static_cast<CleanHandleState&>(*h.mCleanState);
}

}  // namespace

// A handle that already has a cleaning state keeps it, with its header queue, and only the signal
// is replaced. count is the number of synthesis frames, one for each target channel.
void attachCleanSignal(TRV_handleS* h, std::unique_ptr<CleanSignal> clean, int count) {
  if (h->mCleanState == nullptr) {
    h->mCleanState = new CleanHandleState(std::move(clean));
  } else {
    cleanState(*h).cleanSignal = std::move(clean);
  }
  cleanState(*h).sizeSynthFrames(count);
}

namespace {

// Returns null on a refusal; until the final release, smart pointers hold what was built, so an
// early return or an exception lets go of it.
TRV_handleS* buildClean(int channels, int windowSize, int fftSize, int sampleRate,
                        double oversampling, lf_WindowType windowType, double highFreq,
                        int noiseChannels, double windowDuration, double updatesPerWindow,
                        double deltaWeight, double maxGain, int& processingRate) {
  // Set before the checks, so the caller gets the input rate back even on a refusal of the
  // arguments. Only the resampling branch changes it.
  processingRate = sampleRate;
  // The set-up's trace line, which the quiet switch silences like every engine message.
  if (!isQuiet()) {
    std::fprintf(stderr, "highfreq %f %d windowSize %d \n", 2.5 * highFreq, sampleRate, windowSize);
  }
  const std::string refused = cleanCheckArguments(
      channels, windowSize, fftSize, sampleRate, oversampling, windowType, highFreq, noiseChannels,
      windowDuration, updatesPerWindow, deltaWeight, maxGain);
  if (!refused.empty()) {
    setErrorMessage(("initClean: " + refused + "\n").c_str());
    return nullptr;
  }
  HandlePtr frontEnd;
  int window = windowSize;
  // Resampling starts above 2.5 times highFreq but goes down to 2.2 times, so it always lowers the
  // rate, by at least about 12 percent. With highFreq 8000 the limit is 20000 Hz: 48000 Hz input
  // runs at 17600 Hz, 16000 Hz input is left alone.
  if (static_cast<double>(sampleRate) > 2.5 * highFreq) {
    processingRate = static_cast<int>(2.2 * highFreq);
    if (!(processingRate >= kMinSampleRate && processingRate <= kMaxSampleRate)) {
      setErrorMessage(formatString("initClean: highFreq %g Hz gives a processing rate of %d Hz "
                                   "(2.2 x highFreq), outside %d to %d Hz\n",
                                   highFreq, processingRate, static_cast<int>(kMinSampleRate),
                                   static_cast<int>(kMaxSampleRate))
                          .c_str());
      return nullptr;
    }
    // The product in 64 bits: window and rate may each be large.
    const std::int64_t scaled = static_cast<std::int64_t>(windowSize) * processingRate / sampleRate;
    // The block is one window at the new rate divided by the oversampling, but at least 10. A
    // window of 2048 at 48000 Hz becomes 750 at 17600 Hz, and an oversampling of 8 gives a block
    // of 93.
    int block = static_cast<int>(static_cast<double>(scaled) / oversampling);
    if (block < 10) block = 10;
    // Target and noise channels go through the same resampler, so they stay aligned in time.
    frontEnd.reset(initResample(channels + noiseChannels, block, sampleRate, processingRate, 50));
    if (!frontEnd) return nullptr;
    // The window shrinks with the rate and so spans about the same time: 2048 samples at 48000 Hz
    // and 750 at 17600 Hz are both near 43 ms. The FFT size is not scaled.
    window = static_cast<int>(static_cast<double>(processingRate) * windowSize / sampleRate);
    if (window < 10) window = 10;
  }
  setquiet(1);
  ArgList a;
  a.add("trv");
  // The FFT length itself: "-Np" would read it as an exponent of the window-derived length.
  a.addf("-N%d", fftSize);
  a.addf("-W%s", windowTypeName(windowType));
  a.addf("-M%d", window);
  a.add("-nmt");
  a.add("-oversamp");
  a.addf("%f", oversampling);
  a.addf("-R%d", processingRate);
  a.add("-numC");
  // The copy is taken while "-numC" still waits for its value, so each list must add its channel
  // count next. With 2 targets and 3 noise channels the analysis gets 5 and the synthesis 2.
  ArgList synthesis = a;
  a.addf("%d", channels + noiseChannels);
  a.add("-Imem");
  a.add("-Araw");
  a.add("2");
  a.add("--");
  synthesis.addf("%d", channels);
  synthesis.add("-memfullfft");
  synthesis.add("-A");
  synthesis.add("-Z");
  synthesis.add("--");

  EnginePtr analysis = startEngine(a);
  if (!analysis) return nullptr;
  // The engine is released from its EnginePtr only after the handle exists; were that order
  // reversed, a failing allocation would lose the engine.
  HandlePtr handle(new TRV_handleS(analysis.get(), eKindMultiFront));
  analysis.release();
  handle->mFrontEnd = frontEnd.release();
  EnginePtr synth = startEngine(synthesis, window);
  if (!synth) return nullptr;
  // The entry is stored before synth lets go, for the same reason: push_back may throw.
  handle->mHandles.push_back({synth.get(), eKindTransform});
  synth.release();
  // Half the FFT size, 512 for 1024 points, which leaves out the topmost bin. cleanFlowCounts
  // computes the same value for each batch, and the matrices given to the signal take their rows
  // from it, so both must change together.
  const int bins = getFFTSize(handle->mMainHandle, 0) >> 1;
  // Off, the weight counts as 0: the plain estimate alone, its coefficients unscaled.
  const double weight = deltaWeight > 0.0 ? deltaWeight : 0.0;
  attachCleanSignal(handle.get(),
                    std::make_unique<CleanSignal>(channels, noiseChannels, bins, windowDuration,
                                                  updatesPerWindow, weight, maxGain),
                    channels);
  return handle.release();
}

}  // namespace

// processingRate is an output: the rate the engines run at, which may be below sampleRate.
TRV_handleS* initClean(int channels, int windowSize, int fftSize, int sampleRate,
                       double oversampling, lf_WindowType windowType, double highFreq,
                       int noiseChannels, double windowDuration, double updatesPerWindow,
                       double deltaWeight, double maxGain, int& processingRate) {
  const FpuStateGuard guard("initClean");
  // Every refusal and failure gives null with its text: nothing leaves as an exception.
  try {
    return buildClean(channels, windowSize, fftSize, sampleRate, oversampling, windowType, highFreq,
                      noiseChannels, windowDuration, updatesPerWindow, deltaWeight, maxGain,
                      processingRate);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("initClean: unknown exception\n");
  }
  return nullptr;
}

// Expects frames to be 0 or more, which trv_process_clean has checked. With 2 targets and 1 noise
// channel, each frame becomes target, target, noise in the buffer, the channel order in which
// processCleanFrames later takes the analysis frames off the output.
int CleanHandleState::feedCleanBlock(TRV_handleS& h, const short* target, const short* noise,
                                     int frames) {
  const int targets = h.mHandles.front().handle->numChannels;
  const int total = h.mMainHandle->numChannels;
  const int noises = total - targets;
  if (frames > 0 && target == nullptr) {
    throw InternalError("trv_process_clean: the target samples are null", -1);
  }
  if (frames > 0 && noises > 0 && noise == nullptr) {
    throw InternalError("trv_process_clean: the noise samples are null", -1);
  }
  // The buffer is kept while the shape stays the same. Its old samples need no clearing, since the
  // loop overwrites every one of them.
  if (cleanInputRows != total || cleanInputColumns != frames) {
    cleanInputBuffer.assign(static_cast<std::size_t>(total) * static_cast<std::size_t>(frames), 0);
    cleanInputRows = total;
    cleanInputColumns = frames;
  }
  const std::size_t t = static_cast<std::size_t>(targets);
  const std::size_t all = static_cast<std::size_t>(total);
  for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
    short* column = cleanInputBuffer.data() + f * all;
    std::copy(target + f * t, target + (f + 1) * t, column);
    if (noises > 0) {
      const std::size_t m = static_cast<std::size_t>(noises);
      std::copy(noise + f * m, noise + (f + 1) * m, column + t);
    }
  }
  const int r = process(&h, cleanInputBuffer.data(), frames);
  // A failed analysis returns before any frames move. Otherwise the answer is the output level
  // from processCleanFrames, not the result of process.
  if (r < 0) return r;
  return processCleanFrames(h);
}

int trv_process_clean(TRV_handleS* h, const short* target, const short* noise, int frames) {
  const FpuStateGuard guard("trv_process_clean");
  if (!usableStream(h, "trv_process_clean")) return -1;
  // Checked before the count is converted to an unsigned size, where a negative value would turn
  // into a huge one.
  if (frames < 0) {
    setErrorMessage("trv_process_clean: the frame count is negative\n");
    return -1;
  }
  auto* state = dynamic_cast<CleanHandleState*>(h->mCleanState);
  // Both a missing state and one of another type give null here; such a handle is run as a plain
  // stream and the noise samples are ignored.
  if (state == nullptr) return process(h, target, frames);
  try {
    return state->feedCleanBlock(*h, target, noise, frames);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return -1;
}

}  // namespace trv_2_99_115
