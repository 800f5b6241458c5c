/*
 * Turns one segment of values into two spectra, each read off on its own grid and then resampled
 * by a spline onto the other's grid. The init functions check the ranges and build the window and
 * splines, so they must run before the compute functions. Each kernel subtracts the mean,
 * transforms in place and leaves its result in the set-up's work buffer, where the resampling
 * picks it up. Contexts on the same set-up share that buffer, so a kernel and its resampling must
 * finish before the other kernel starts.
 */
#include "beat/periodicity_spectra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

double meanOf(const std::vector<double>& x) {
  double sum = 0.0;
  for (double v : x) sum += v;
  return sum / static_cast<double>(x.size());
}

// Keeps work[range] only, reverses it (ascending bins become ascending periods, ascending lags
// ascending tempi), resamples it with the spline and writes the clamped values to `out`.
void resampleOntoOtherGrid(std::vector<double>& work, const IndexRange& range,
                           SplineInterpolator& spline, std::vector<double>& out) {
  // The count must equal the spline's knot count, otherwise evaluate raises; an empty range ends
  // in that error too.
  const int count = range.count();
  if (count > 0) {
    std::copy(work.begin() + range.first, work.begin() + range.first + count, work.begin());
  }
  work.resize(static_cast<std::size_t>(count));
  std::reverse(work.begin(), work.end());
  // Replaces the ordinates by one value per query, so work changes length here and out may be no
  // longer than the query list.
  spline.evaluate(work);
  // A cubic can dip below zero between non-negative knots; NaN fails the comparison and becomes 0
  // too.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = work[i] > 0.0 ? work[i] : 0.0;
}

}  // namespace

void initDftPeriodicityContext(DftPeriodicityContext& context, PeriodicitySetup& setup) {
  const int N = setup.windowLength;
  if (N < 3) kelvo::KelvoError("initDftPeriodicityContext:: the window needs at least 3 frames\n");
  context.setup = &setup;
  // For an fftSize of 1024 this is 255, whose real and imaginary parts sit at 510 and 511 of the
  // packed transform.
  context.lastBin = setup.fftSize / 4 - 1;
  // Both bin ranges must lie in the lowest quarter of the spectrum that the kernel keeps.
  if (setup.dftBins.last > context.lastBin || setup.splineBins.last > context.lastBin) {
    kelvo::KelvoError("initDftPeriodicityContext:: the frame rate is too low for the DFT grid\n");
  }
  context.spline.reset();
  setup.work.reserve(static_cast<std::size_t>(setup.fftSize));
  context.window.assign(static_cast<std::size_t>(N), 0.0);
  libfft::window(hamming, N, context.window.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
  double sum = 0.0;
  for (double w : context.window) sum += w;
  // With the weights summing to 2, a sinusoid of amplitude A peaks at a magnitude of about A,
  // since each of its two spectral lines carries half.
  const double scale = 2.0 / sum;
  for (double& w : context.window) w *= scale;
  // The spline keeps pointers to both grids, so they must outlive the context and stay unchanged.
  context.spline = std::make_unique<SplineInterpolator>(*setup.binPeriods, *setup.lagGrid);
  if (setup.plan != nullptr) libfft::addplansize<double>(setup.plan, setup.fftSize);
}

void initAcfPeriodicityContext(AcfPeriodicityContext& context, PeriodicitySetup& setup) {
  context.setup = &setup;
  context.spline.reset();
  // The doubled length keeps the circular correlation from wrapping: a segment of 800 values in a
  // transform of 2048 has clean lags up to 1248.
  context.fftSize = 2 * setup.fftSize;
  if (setup.acfLags.last >= context.fftSize || setup.splineLags.last >= context.fftSize) {
    kelvo::KelvoError("initAcfPeriodicityContext:: the lag grid exceeds the transform\n");
  }
  setup.work.reserve(static_cast<std::size_t>(context.fftSize));
  context.spline = std::make_unique<SplineInterpolator>(*setup.lagTempi, *setup.tempoGrid);
  if (setup.plan != nullptr) libfft::addplansize<double>(setup.plan, context.fftSize);
}

void computeDftMagnitude(DftPeriodicityContext& context, const std::vector<double>& segment,
                         std::vector<double>& dftOnTempo) {
  PeriodicitySetup& setup = *context.setup;
  std::vector<double>& work = setup.work;
  const int n = setup.fftSize;
  const double mean = meanOf(segment);
  work.assign(static_cast<std::size_t>(n), 0.0);
  const int L = std::min(static_cast<int>(context.window.size()), n);
  if (static_cast<int>(segment.size()) < L) {
    kelvo::KelvoError("computeDftMagnitude:: the segment is shorter than the window\n");
  }
  for (int i = 0; i < L; ++i) work[i] = (segment[i] - mean) * context.window[i];
  if (!libfft::realfft(work.data(), work.data(), n, 1, setup.plan)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  work[0] = work[0] * work[0];
  // Compacts in place: bin k is read from 2k and 2k + 1 and written to k, so ascending order never
  // overwrites a pair still to be read.
  for (int k = 1; k <= context.lastBin; ++k) {
    work[k] = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
  }
  work.resize(static_cast<std::size_t>(context.lastBin + 1));
  double m = work[0];
  for (double v : work) {
    if (v > m) m = v;
  }
  const int splineLast = std::min(setup.splineBins.last, context.lastBin);
  // The peak is taken over bins 0 to lastBin, and powers are divided before the root: power 4
  // against a peak of 16 gives 0.5. Bins outside splineBins keep their raw power, so dftBins must
  // lie within splineBins.
  if (m != 0.0) {
    const double inverse = 1.0 / m;
    for (int k = setup.splineBins.first; k <= splineLast; ++k)
      work[k] = std::sqrt(work[k] * inverse);
  } else {
    for (int k = setup.splineBins.first; k <= splineLast; ++k) work[k] = std::sqrt(work[k]);
  }
  for (std::size_t j = 0; j < dftOnTempo.size(); ++j) {
    dftOnTempo[j] = work[static_cast<std::size_t>(setup.dftBins.first) + j];
  }
}

void computeAutocorrelation(AcfPeriodicityContext& context, const std::vector<double>& segment,
                            std::vector<double>& acfOnLags) {
  PeriodicitySetup& setup = *context.setup;
  std::vector<double>& work = setup.work;
  const int n = context.fftSize;
  const double mean = meanOf(segment);
  work.assign(static_cast<std::size_t>(n), 0.0);
  const int count = std::min(static_cast<int>(segment.size()), n);
  for (int i = 0; i < count; ++i) work[i] = segment[i] - mean;
  if (!libfft::realfft(work.data(), work.data(), n, 1, setup.plan)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  // The first two packed slots are the real DC and Nyquist terms, not a complex pair, so each is
  // squared alone.
  work[0] = work[0] * work[0];
  work[1] = work[1] * work[1];
  for (int k = 1; k < n / 2; ++k) {
    work[2 * k] = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
    work[2 * k + 1] = 0.0;
  }
  if (!libfft::realfft(work.data(), work.data(), n, -1, setup.plan)) {
    kelvo::KelvoError("realifft_vec:: Error in realfft");
  }
  // Lag 0 holds the energy, so dividing by it also cancels any constant factor of the inverse
  // transform. A constant segment can give 0 here and then stays undivided.
  if (work[0] != 0.0) {
    const double inverse = 1.0 / work[0];
    for (double& v : work) v *= inverse;
  }
  // Only the copy is clamped; work keeps its negative lags so that the spline runs through the
  // true curve.
  for (std::size_t j = 0; j < acfOnLags.size(); ++j) {
    const double v = work[static_cast<std::size_t>(setup.acfLags.first) + j];
    acfOnLags[j] = v > 0.0 ? v : 0.0;
  }
}

void computeDftPeriodicity(DftPeriodicityContext& context, const std::vector<double>& segment,
                           std::vector<double>& dftOnTempo, std::vector<double>& dftOnLags) {
  computeDftMagnitude(context, segment, dftOnTempo);
  resampleOntoOtherGrid(context.setup->work, context.setup->splineBins, *context.spline, dftOnLags);
}

void computeAcfPeriodicity(AcfPeriodicityContext& context, const std::vector<double>& segment,
                           std::vector<double>& acfOnLags, std::vector<double>& acfOnTempo) {
  computeAutocorrelation(context, segment, acfOnLags);
  resampleOntoOtherGrid(context.setup->work, context.setup->splineLags, *context.spline,
                        acfOnTempo);
}

}  // namespace oscorbeat
