#include "beat/onset_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "beat/onset_kernels.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {
namespace klvspecgram {

namespace {

// dB per neper and its inverse, computed once when the library is loaded.
const double kDbPerNeper = 20.0 / std::log(10.0);
const double kNepersPerDb = std::log(10.0) / 20.0;

constexpr double kSilence = 2.220446049250313e-16;
constexpr double kFloorDepth = 50.0;

std::size_t pairs(int fftSize) {
  return static_cast<std::size_t>(fftSize / 2 + 1);
}

// After a packed forward transform: X(n/2) moves from slot 1 to its own bin, and bin 0 becomes
// real.
void unpackSpectrum(std::vector<double>& s, int n) {
  if (n % 2 == 0) {
    const std::size_t nyquist = 2 * static_cast<std::size_t>(n / 2);
    s[nyquist] = s[1];
    s[nyquist + 1] = 0.0;
  } else {
    const std::size_t middle = 2 * static_cast<std::size_t>((n - 1) / 2);
    s[middle + 1] = s[1];
  }
  s[1] = 0.0;
}

// The three spectra of one frame and where each bin's power moves.
void analyseFrame(Fklvenergyfftsub_context_impl<double>& c, const double* samples,
                  const FrameReassignment& r) {
  const int N = c.fftSize;
  const int L = c.windowLength;
  // The frame under each window, zero-padded to N, and its forward real FFT.
  const double* windows[3] = {c.window.data(), c.timeWeightedWindow.data(),
                              c.derivativeWindow.data()};
  double* spectra[3] = {c.spectrum.data(), c.auxSpectrum.data(), c.derivativeSpectrum.data()};
  const int products = std::min(L, N);
  for (int m = 0; m < 3; ++m) {
    double* s = spectra[m];
    kernels::multiply(s, samples, windows[m], products);
    std::fill(s + products, s + N, 0.0);
    if (!libfft::realfft(s, s, N, 1, c.plan)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  unpackSpectrum(c.spectrum, N);
  unpackSpectrum(c.auxSpectrum, N);
  unpackSpectrum(c.derivativeSpectrum, N);
  kernels::reassignBins(FrameSpectra{c.spectrum.data(), c.auxSpectrum.data(),
                                     c.derivativeSpectrum.data(), c.power.data(), c.offsets.data()},
                        r);
}

// Adds the power of frame j's bins to the spectrogram S (F columns of `rows` bins) where their
// offsets put them. Only the first and last frames can move power out of the block (a frame
// moves it at most `reach` frames): their moves are checked, and power that would leave the
// block is dropped.
void scatterFrame(double* S, int F, int rows, int j, int reach, const int* offsets,
                  const double* power) {
  double* own = S + static_cast<std::size_t>(j) * rows;
  if (j >= reach && j < F - reach) {
    for (int k = 0; k < rows; ++k) own[offsets[k]] += power[k];
    return;
  }
  const long long base = static_cast<long long>(j) * rows;
  const long long cells = static_cast<long long>(F) * rows;
  double dropped = 0.0;
  for (int k = 0; k < rows; ++k) {
    const long long at = base + offsets[k];
    double* target = (at >= 0) & (at < cells) ? S + at : &dropped;
    *target += power[k];
  }
}

}  // namespace

Fklvenergyfftsub_context_base<generic_stores<double>>::Fklvenergyfftsub_context_base(
    int windowLength_, int hop_, int fftSize_, float sampleRate_, lf_FFTPlan* plan_)
    : Fklvenergyfftsub_context(windowLength_, hop_, fftSize_, sampleRate_),
      window(windowLength_, 0.0),
      timeWeightedWindow(windowLength_, 0.0),
      derivativeWindow(windowLength_, 0.0),
      frameBuffer(windowLength_, 0.0),
      spectrum(2 * pairs(fftSize_), 0.0),
      auxSpectrum(2 * pairs(fftSize_), 0.0),
      power(fftSize_ / 2 + 1, 0.0),
      plan(plan_),
      derivativeSpectrum(2 * pairs(fftSize_), 0.0),
      offsets(pairs(fftSize_)) {}

void Fklvenergyfftsub_context_base<generic_stores<double>>::placeNextBlock(
    long long start, long long followingStart) {
  blockStart = start;
  followingBlockStart = followingStart;
}

Fklvenergyfftsub_context* makeEnergyFluxContext(int windowLength, int hop, int fftSize,
                                                float sampleRate, lf_FFTPlan* plan) {
  if (windowLength < 1 || fftSize < 1 || fftSize < windowLength) {
    kelvo::KelvoError("makeEnergyFluxContext:: window length and FFT size must be positive\n");
  }
  auto* context =
      new Fklvenergyfftsub_context_impl<double>(windowLength, hop, fftSize, sampleRate, plan);
  libfft::window(blackman, windowLength, context->window.data(), 0.0,
                 context->timeWeightedWindow.data(), context->derivativeWindow.data(), nullptr,
                 nullptr);
  double sum = 0.0;
  for (int i = 0; i < windowLength; ++i) sum += context->window[i];
  const double scale = 1.0 / static_cast<double>(static_cast<float>(sum * 0.5));
  for (int i = 0; i < windowLength; ++i) {
    context->window[i] *= scale;
    context->timeWeightedWindow[i] *= scale;
    context->derivativeWindow[i] *= scale;
  }
  if (plan != nullptr) libfft::addplansize<double>(plan, fftSize);
  return context;
}

namespace {

// The reassigned power spectrogram of a block, column by column: a column is zeroed just before
// the first frame that can move power into it, and handed to finishColumn(i) as soon as no later
// frame can (`reach` frames on), so that it is finished while it is still in the cache.
template <class FinishColumn>
int buildSpectrogram(Fklvenergyfftsub_context_impl<double>& c, SampleView block,
                     kelvo::Slice<int>& frames, FinishColumn finishColumn) {
  const int N = c.fftSize;
  const int L = c.windowLength;
  const int H = c.hop;
  const int l = (L - 1) / 2;
  const int n = block.size;
  const int F = (n - 1 - l >= l) ? (n - 1 - 2 * l) / std::max(H, 1) + 1 : 0;
  // The frame grid; a hop of 0 is refused by the slice itself.
  frames = kelvo::Slice<int>(l, H, F > 0 ? l + (F - 1) * H : l - H, frames.iscol());

  const int bins = N / 2 + 1;
  c.spectrogram.resize(bins, F);

  FrameReassignment r;
  r.bins = bins;
  r.half = N / 2;
  r.halfFrame = static_cast<double>(l);
  r.hopInverse = static_cast<double>(1.0f / static_cast<float>(H));
  r.binsPerRadian = N / 6.283185307179586;
  const double lobeBins = std::floor(static_cast<double>(static_cast<float>(N)) * 2.35 /
                                         static_cast<double>(static_cast<float>(L)) +
                                     0.5);
  r.maxBinShift = static_cast<double>(static_cast<int>(2.0 * lobeBins));

  // Frames shared with the blocks before and after: those of the previous block that start at
  // or after this block's start were kept; those from `keepFrom` on are kept for the next one.
  const long long start = c.blockStart;
  const bool placed = start >= 0;
  int reuseFrom = 0;
  int reuseCount = 0;
  if (placed && c.sharedFrames > 0 && c.sharedFirstStart >= start &&
      (c.sharedFirstStart - start) % H == 0) {
    reuseFrom = static_cast<int>((c.sharedFirstStart - start) / H);
    reuseCount = c.sharedFrames;
  }
  int keepFrom = F;
  const long long following = c.followingBlockStart;
  if (placed && following > start && (following - start) % H == 0 && (following - start) / H < F) {
    keepFrom = static_cast<int>((following - start) / H);
    // The kept frames overwrite the shared store, so they must come after the reused ones.
    if (keepFrom < reuseFrom + reuseCount) keepFrom = F;
  }
  const int keepCount = F - keepFrom;
  c.blockStart = -1;
  c.followingBlockStart = -1;
  if (F < 1) {
    c.sharedFrames = 0;
    return 1;
  }
  if (keepCount > 0) {
    const std::size_t cells = static_cast<std::size_t>(keepCount) * bins;
    if (c.sharedOffsets.size() < cells) {
      c.sharedOffsets.resize(cells);
      c.sharedPower.resize(cells);
    }
  }

  double* S = c.spectrogram.data();
  const int reach = largestFrameShift(r);
  int zeroed = 0;
  for (int j = 0; j < F; ++j) {
    const int needed =
        static_cast<int>(std::min<long long>(F, static_cast<long long>(j) + reach + 1));
    if (needed > zeroed) {
      std::fill(S + static_cast<std::size_t>(zeroed) * bins,
                S + static_cast<std::size_t>(needed) * bins, 0.0);
      zeroed = needed;
    }
    const int* offsets = c.offsets.data();
    const double* power = c.power.data();
    if (j >= reuseFrom && j < reuseFrom + reuseCount) {
      const std::size_t at = static_cast<std::size_t>(j - reuseFrom) * bins;
      offsets = c.sharedOffsets.data() + at;
      power = c.sharedPower.data() + at;
    } else {
      analyseFrame(c, block.data + static_cast<std::size_t>(j) * H, r);
      if (j >= keepFrom) {
        const std::size_t at = static_cast<std::size_t>(j - keepFrom) * bins;
        std::copy(c.offsets.data(), c.offsets.data() + bins, c.sharedOffsets.data() + at);
        std::copy(c.power.data(), c.power.data() + bins, c.sharedPower.data() + at);
      }
    }
    scatterFrame(S, F, bins, j, reach, offsets, power);
    if (j >= reach) finishColumn(j - reach);
  }
  for (int i = std::max(0, F - reach); i < F; ++i) finishColumn(i);
  c.sharedFrames = keepCount;
  c.sharedFirstStart = keepCount > 0 ? start + static_cast<long long>(keepFrom) * H : -1;
  return 1;
}

}  // namespace

int reassignedPowerSpectrogram(Fklvenergyfftsub_context_impl<double>& c, SampleView block,
                               kelvo::Slice<int>& frames) {
  return buildSpectrogram(c, block, frames, [](int) {});
}

int Fklvenergyfftsub_context_impl<double>::compute(SampleView block, kelvo::Slice<int>& frames,
                                                   kelvo::KelvoVector<double>& onset) {
  const int bins = fftSize / 2 + 1;
  const int half = fftSize / 2;
  // Per column: the magnitudes, their three-bin mean across frequency from the unsmoothed
  // neighbours, and per bin the largest result over the frames (the first frame's value,
  // replaced only by a greater one).
  binMaxima.assign(static_cast<std::size_t>(bins), 0.0);
  binScratch.resize(static_cast<std::size_t>(bins));
  double* largest = binMaxima.data();
  buildSpectrogram(*this, block, frames, [this, bins, largest](int i) {
    double* column = spectrogram.data() + static_cast<std::size_t>(i) * bins;
    // The magnitudes go to the scratch column, from which the smoothing writes the column back.
    double* magnitudes = binScratch.data();
    kernels::squareRoots(magnitudes, column, static_cast<std::size_t>(bins));
    column[0] = magnitudes[0];
    kernels::smoothFrame(column, magnitudes, largest, bins, i == 0);
  });
  const int F = spectrogram.ncols();
  double* S = spectrogram.data();
  if (half - 1 >= 1 && F == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  double M = 0.0;
  for (int col = 1; col <= half - 1; ++col) M = std::max(M, largest[col]);

  onset.resize(F, 1);
  std::fill(onset.data(), onset.data() + F, 0.0);
  if (!(M >= kSilence)) return 0;

  // Per bin: floored dB, the low-pass along the frames and its first difference, rectified;
  // the frame's value is the sum over the bins in ascending order.
  const double floorDb = std::log(M) * kDbPerNeper - kFloorDepth;
  const double floorLin = std::exp(floorDb * kNepersPerDb);
  filterState.assign(3 * static_cast<std::size_t>(bins), 0.0);
  double* s1 = filterState.data();
  double* s2 = s1 + bins;
  double* yPrev = s2 + bins;
  double* v = binScratch.data();
  aboveFloor.resize(static_cast<std::size_t>(bins));
  int* above = aboveFloor.data();
  // Frame i's value is summed while frame i + 1's logarithms are taken: a few of its bins after
  // each logarithm, in ascending order, the rest after them.
  const double* pending = nullptr;
  for (int i = 0; i <= F; ++i) {
    double* frame = i < F ? S + static_cast<std::size_t>(i) * bins : nullptr;
    // Every bin gets the floor, and those not below it are listed for their logarithm.
    const int count =
        frame != nullptr ? kernels::floorBins(frame, floorLin, floorDb, v, above, bins) : 0;
    const int step = count > 0 ? (bins + count - 1) / count : bins;
    double sum = 0.0;
    int summed = pending != nullptr ? 0 : bins;
    for (int k = 0; k < count; ++k) {
      const int col = above[k];
      v[col] = std::log(frame[col]) * kDbPerNeper;
      for (const int stop = std::min(bins, summed + step); summed < stop; ++summed) {
        sum += pending[summed];
      }
    }
    for (; summed < bins; ++summed) sum += pending[summed];
    if (pending != nullptr) onset[i - 1] = sum;
    if (frame == nullptr) break;
    kernels::lowPassFrame(v, s1, s2, yPrev, frame, bins);
    pending = frame;
  }
  return 1;
}

}  // namespace klvspecgram
}  // namespace oscorbeat
