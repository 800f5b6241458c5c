/*
 * Turns a signal into a normalised onset curve with a time for each frame. Geometry derived from
 * the sample rate sizes a stream that feeds overlapping blocks to the spectrogram context;
 * processFluxBlock appends each block's new frames to the caller's vectors and moves the shared
 * position on. Full blocks run as samples arrive and finish() takes the remainder, so it must come
 * last. Normalisation needs the complete curve and therefore follows the stream.
 */
#include "beat/onset_function.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kelvo/kelvo_error.h"

namespace oscorbeat {

// At 44100 Hz this gives a window of 4091, an FFT size of 4096, a hop of 256 and a half window of
// 2045.
OnsetGeometry onsetGeometry(double sampleRate) {
  // Written as a negated comparison so that a NaN rate is rejected too.
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || sampleRate > 1.0e7) {
    kelvo::KelvoError("computeOnsetFunction:: the sample rate must be positive and finite\n");
  }
  OnsetGeometry g;
  g.windowLength = static_cast<int>(std::round(sampleRate * 0.0927891156462585));
  // An odd length puts the window's centre on a sample: 4092 becomes 4091, centred on offset 2045.
  if (g.windowLength % 2 == 0) g.windowLength -= 1;
  g.fftSize = 1;
  while (g.fftSize < g.windowLength) g.fftSize *= 2;
  g.hop = static_cast<int>(std::round(sampleRate * 0.005804988662131519));
  g.halfWindow = (g.windowLength - 1) / 2;
  return g;
}

FluxBlockGeometry fluxBlockGeometry(float rf, int windowLength, int hop) {
  if (hop <= 0) kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  const int halfWindow = (windowLength - 1) / 2;
  FluxBlockGeometry g;
  g.blockLength = static_cast<int>(std::floor(rf * 10.0f + 0.5f));
  g.warmUp = static_cast<int>(std::nearbyint(rf * 2.3219955f));
  // A whole number of hops keeps the frames of successive blocks on one grid. At 44100 Hz: 441000
  // - 102400 - 2045 = 336555 samples, rounded down to 1314 hops, or 336384.
  g.advance = hop * ((g.blockLength - g.warmUp - halfWindow) / hop);
  // The first frame whose centre lies at or past the warm-up. In the same example ceil(100355 /
  // 256) = 393; a block of 441001 samples yields frames 0 to 1706, and the next block's first kept
  // frame is 1314 + 393 = 1707, so the curve has neither gap nor repeat.
  g.skipFrames = static_cast<int>(
      std::ceil(static_cast<double>(g.warmUp - halfWindow) / static_cast<double>(hop)));
  // A block must move forward and overlap the previous one by its warm-up.
  if (g.advance <= 0 || g.skipFrames < 0 || g.blockLength < windowLength) {
    kelvo::KelvoError("computeEnergyFlux:: the sample rate gives no usable block geometry\n");
  }
  return g;
}

// The cast below is unchecked, so runner.context must really be the double implementation. The
// placement has to precede compute(), which uses it to keep or reuse shared frames.
void processFluxBlock(FluxBlockRunner& runner, SampleView block) {
  // The frames that this block shares with the next one are transformed once.
  static_cast<klvspecgram::Fklvenergyfftsub_context_impl<double>*>(runner.context)
      ->placeNextBlock(runner.position, static_cast<long long>(runner.position) + runner.advance);
  runner.context->compute(block, runner.frames, runner.blockFlux);
  const int produced = runner.blockFlux.size();
  // The first block has no predecessor to supply its opening frames, so it keeps them all. The
  // clamp covers a short last block with fewer frames than the warm-up, which then adds nothing.
  const int skip = std::min(runner.position > 0 ? runner.skipFrames : 0, produced);
  const int newTotal = runner.framesWritten + produced - skip;
  kelvo::KelvoVector<double>& onset = *runner.onset;
  kelvo::KelvoVector<double>& times = *runner.frameTimes;
  onset.resize(newTotal);
  std::copy(runner.blockFlux.data() + skip, runner.blockFlux.data() + produced,
            onset.data() + runner.framesWritten);
  times.resize(newTotal);
  const int first = runner.frames.cstart();
  const int step = runner.frames.offset();
  for (int k = 0; k < produced - skip; ++k) {
    // Frame centres are relative to the block; adding position makes them signal samples. The
    // division runs in single precision before widening.
    const int sample = runner.position + first + (skip + k) * step;
    times[runner.framesWritten + k] =
        static_cast<double>(static_cast<float>(sample) / runner.sampleRate);
  }
  runner.framesWritten = newTotal;
  runner.position += runner.advance;
}

EnergyFluxStream::EnergyFluxStream(int windowLength, int hop, int fftSize, float sampleRate,
                                   long long expectedSamples, kelvo::KelvoVector<double>& onset,
                                   kelvo::KelvoVector<double>& frameTimes, lf_FFTPlan* plan,
                                   oscorcommon::ProgressSegment* progress)
    : plan_(plan), progress_(progress) {
  const FluxBlockGeometry g = fluxBlockGeometry(sampleRate, windowLength, hop);
  context_.reset(
      klvspecgram::makeEnergyFluxContext(windowLength, hop, fftSize, sampleRate, plan_.get()));
  runner_.context = context_.get();
  runner_.onset = &onset;
  runner_.frameTimes = &frameTimes;
  runner_.sampleRate = sampleRate;
  runner_.blockLength = g.blockLength;
  runner_.advance = g.advance;
  runner_.skipFrames = g.skipFrames;

  onset.resize(onset.size(), 1);
  frameTimes.resize(frameTimes.size(), 1);
  const long long n = expectedSamples;
  if (n > 0) {
    // Expected frames, about one per hop, plus 1000 spare: 441000 samples at hop 256 give 1723 +
    // 1000. processFluxBlock later resizes both vectors to the true count.
    const float frames = std::floor((static_cast<float>(n) / sampleRate) *
                                        (1.0f / (static_cast<float>(hop) / sampleRate)) +
                                    0.5f) +
                         1000.0f;
    // Capped while still a float, so the conversion to int stays in range.
    const int reserved = static_cast<int>(std::min(frames, 536870911.0f));
    onset.reserve(reserved);
    frameTimes.resize(reserved);
  }
  // Reports are sample positions, so the scale is the span per sample.
  if (progress_ != nullptr) progress_->scale = progress_->span / static_cast<double>(n);
}

void EnergyFluxStream::report(double value) {
  if (progress_ != nullptr) {
    oscorcommon::reportProgress(*progress_, value);
  } else {
    reports_.push_back(value);
  }
}

void EnergyFluxStream::advance(const SignalSource& signal) {
  // The strict comparison guarantees the blockLength + 1 samples that the block reads.
  while (signal.end() > static_cast<long long>(runner_.position) + runner_.blockLength) {
    processFluxBlock(runner_, SampleView{signal.at(runner_.position), runner_.blockLength + 1});
    report(runner_.position);
  }
}

void EnergyFluxStream::finish(const SignalSource& signal) {
  advance(signal);
  const long long n = signal.end();
  // After advance() at most blockLength samples remain. Blocks overlap, so the rest is 0 only for
  // an empty signal, which still runs one empty block.
  const int rest = static_cast<int>(std::max(0LL, n - runner_.position));
  processFluxBlock(runner_,
                   SampleView{rest > 0 ? signal.at(runner_.position) : signal.at(n), rest});
  report(static_cast<double>(n));
}

void EnergyFluxStream::replayProgress(oscorcommon::ProgressSegment& progress,
                                      long long samples) const {
  // Same scale as the constructor sets, now from the actual length.
  progress.scale = progress.span / static_cast<double>(samples);
  for (double v : reports_) oscorcommon::reportProgress(progress, v);
}

int computeEnergyFlux(SampleView signal, int windowLength, int hop, int fftSize, float sampleRate,
                      kelvo::KelvoVector<double>& onset, kelvo::KelvoVector<double>& frameTimes,
                      lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress) {
  EnergyFluxStream stream(windowLength, hop, fftSize, sampleRate, signal.size, onset, frameTimes,
                          plan, &progress);
  consumeWhole(signal.data, signal.size, stream);
  return 1;
}

// For example 2, 4, 6 is centred to -2, 0, 2, divided by the deviation 2 to -1, 0, 1, and shifted
// to 0, 1, 2.
void normaliseOnsetFunction(kelvo::KelvoVector<double>& onset) {
  const int n = onset.size();
  double* x = onset.data();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i];
  const double mean = sum / n;
  for (int i = 0; i < n; ++i) x[i] -= mean;
  double s = 0.0;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    s += x[i];
    squares += x[i] * x[i];
  }
  const double d = (n - 1 > 1) ? n - 1 : 1;
  // The s * s / n term removes what rounding left of the mean. The divisor is n - 1 but at least
  // 1, so a single value gives variance 0.
  double variance = (squares - s * s / n) / d;
  // Catches a NaN as well as a slightly negative result.
  if (!(variance >= 0.0)) variance = 0.0;
  const double sd = std::sqrt(variance);
  // A practically constant curve is left unscaled, avoiding a division by zero or the
  // amplification of rounding noise.
  if (sd > 2.220446049250313e-16) {
    const double factor = 1.0 / sd;
    for (int i = 0; i < n; ++i) x[i] *= factor;
  }
  if (n == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  double smallest = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < smallest) smallest = x[i];
  }
  for (int i = 0; i < n; ++i) x[i] -= smallest;
}

void raiseToOnsetFloor(kelvo::KelvoVector<double>& onset) {
  for (int i = 0; i < onset.size(); ++i) {
    if (onset[i] < 0.0005) onset[i] = 0.0005;
  }
}

double computeOnsetFunctionCore(SampleView signal, double sampleRate,
                                kelvo::KelvoVector<double>& onset,
                                kelvo::KelvoVector<double>& frameTimes, lf_FFTPlan* plan,
                                oscorcommon::ProgressSegment& progress) {
  const OnsetGeometry g = onsetGeometry(sampleRate);
  computeEnergyFlux(signal, g.windowLength, g.hop, g.fftSize, static_cast<float>(sampleRate), onset,
                    frameTimes, plan, progress);
  normaliseOnsetFunction(onset);
  // Uses the rounded hop, so the frame rate varies slightly: 44100 / 256 is about 172.27, 48000 /
  // 279 about 172.04.
  return sampleRate / g.hop;
}

double computeOnsetFunction(SampleView signal, double sampleRate,
                            kelvo::KelvoVector<double>& frameTimes,
                            kelvo::KelvoVector<double>& onset, lf_FFTPlan* plan,
                            oscorcommon::ProgressSegment& progress) {
  const double rate =
      computeOnsetFunctionCore(signal, sampleRate, onset, frameTimes, plan, progress);
  // Normalisation leaves the smallest value at 0, so the floor lifts at least that one.
  raiseToOnsetFloor(onset);
  return rate;
}

}  // namespace oscorbeat
