// The synthesis frame and the decoding of its spectrum into a windowed grain.

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"
#include "engine/synthesis/synthese_kernels.h"
#include "engine/util/module_kind_codes.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

namespace {

constexpr std::int32_t kSynthesisWriterKind = 1024;

// The largest gain the spectrum of a truncated window takes.
constexpr double kMostTruncatedGrainGain = 4.0;
// A band of a frame whose window reached past the end of the data that holds more energy than
// this against what the last full frame's sound gives that much of the window holds sound the
// full frame did not (a click or an attack in the last milliseconds)...
constexpr double kEndFrameNewSound = 2.0;
// ...the band reaching this many bins of the window's own resolution to either side: about the
// main lobe of a partial seen through a window cut to half its length.
constexpr int kEndFrameBandBins = 4;
// The output seconds within which an end frame's copy of an attack restarted in an earlier end
// frame is heard as part of it (a click followed by its copy within about 5 ms is heard as one
// click): nearer, the copy restarts from the frame's own phases and makes up the attack's energy
// (at 44.1 kHz a 4096-sample window under -D1.5 places the copies 4.4 ms apart, and the first
// holds a third of a click's energy); further on it is heard again, an echo (under -D4 the second
// copy, 5.0 ms on, came back at 0.17 over a tone of 0.3), and the attack's bins go on from the
// full frame.
constexpr double kFusedCopySeconds = 0.0047;
// 2 pi: the phase a bin of one period per FFT length turns by over that length.
constexpr double kFullTurn = 6.283185307179586;
// The gain of a frame past the end against the steady sound going on: the seconds between the
// knots it is fitted at, how strongly it is held towards 1 (a share of the steady sound's energy
// per knot), its largest value (a frame past the end never raises the steady sound), the share of
// the frame's energy the fit may leave unexplained, and the seconds each side over which the
// energies are taken where it does.
constexpr double kEndShapeKnot = 0.0005;
constexpr double kEndShapeHold = 1e-3;
constexpr double kEndShapeLargest = 1.0;
constexpr double kEndShapeMiss = 0.05;
constexpr double kEndShapeSmooth = 0.0005;
// The most a grain's sound may rise above the data it was decoded from (3.5 dB) where its sound
// rose lately (Module_Synthese::soundRises).
constexpr float kDriftLevel = 1.5f;
// How far over the spread of a cut a bin must stand to hold sound of its own.
constexpr double kCutSpreadMargin = 2.0;
// The rise in energy from the quietest frame before it from which a frame's sound rises (6 dB).
constexpr double kRiseEnergy = 4.0;
// The windows' length over which a frame is taken to rise from the quietest frame before it.
constexpr double kRiseWindows = 2.0;

[[noreturn]] void throwDecodeError(const char* text) {
  throw InternalError(std::string("the synthesis cannot decode a frame: ") + text, -1);
}

// The transforms of the synthesis window, which the analysis used too, whole and held to its
// first `filled` samples, on the bins of an FFT of `fftSize` points: magnitudes |F| and |T| of
// bins 0 .. fftSize / 2. False (nothing written) for a window that is not cut or does not fit.
bool truncatedWindowMagnitudes(const SWindow& window, int filled, int fftSize,
                               std::vector<double>& full, std::vector<double>& cut) {
  const int size = window.win.size();
  if (filled >= size || size > fftSize || fftSize < 2) return false;
  std::vector<double> f(static_cast<std::size_t>(fftSize), 0.0);
  std::vector<double> c(static_cast<std::size_t>(fftSize), 0.0);
  for (int i = 0; i < size; ++i) {
    f[static_cast<std::size_t>(i)] = window.win[i];
    if (i < filled) c[static_cast<std::size_t>(i)] = window.win[i];
  }
  if (!libfft::realfft(f.data(), f.data(), fftSize, 1, nullptr) ||
      !libfft::realfft(c.data(), c.data(), fftSize, 1, nullptr)) {
    return false;
  }
  // Packed spectra: slot 0 holds bin 0, slot 1 the bin n/2.
  const int half = fftSize / 2;
  full.assign(static_cast<std::size_t>(half + 1), 0.0);
  cut.assign(static_cast<std::size_t>(half + 1), 0.0);
  full[0] = std::fabs(f[0]);
  cut[0] = std::fabs(c[0]);
  full[half] = std::fabs(f[1]);
  cut[half] = std::fabs(c[1]);
  for (int k = 1; k < half; ++k) {
    full[k] = std::hypot(f[2 * k], f[2 * k + 1]);
    cut[k] = std::hypot(c[2 * k], c[2 * k + 1]);
  }
  return true;
}

// What the truncated window takes from a frame's spectrum against the full one: for a steady
// sinusoid the magnitudes follow |T| where a full frame's follow |F|, so that their fit to the
// full frame's magnitudes, weighed by these, sum |T| |F| / sum |F|^2, falls short of 1. The
// result is the inverse of that shortfall, at most kMostTruncatedGrainGain.
double truncatedWindowGain(const std::vector<double>& full, const std::vector<double>& cut) {
  const std::size_t half = full.size() - 1;
  // Each bin but the first and the last stands for two of the full spectrum.
  double own = 0.0;
  double shared = 0.0;
  for (std::size_t k = 0; k <= half; ++k) {
    const double twice = k == 0 || k == half ? 1.0 : 2.0;
    own += twice * full[k] * full[k];
    shared += twice * full[k] * cut[k];
  }
  if (!(shared > 0.0) || !(own > 0.0)) return 1.0;
  return std::min(own / shared, kMostTruncatedGrainGain);
}

// The energy per bin (bins 0 .. n/2) that the truncated window sees at most of the sound whose
// magnitudes per bin through the full window are `held`: every line of that sound spread by |T|
// instead of |F|, taken as `held` convolved with |T| / sum |F| (which spreads the lines by the
// main lobe of F once more), squared. This holds the main lobe of the truncated window and what
// its cut spreads over the whole spectrum, which a cut sound shows far from its frequencies
// although it holds no new sound there. Far from the lines the spread is that of the step the cut
// makes, to which the lines (each with its mirror below 0 Hz) add in phase or against it: their
// magnitudes add, not their energies.
void truncatedWindowEnergy(const std::vector<double>& full, const std::vector<double>& cut,
                           const std::vector<double>& held, std::vector<double>& seen) {
  const int half = static_cast<int>(full.size()) - 1;
  const int n = 2 * half;
  std::vector<double> a(static_cast<std::size_t>(n), 0.0);
  std::vector<double> b(static_cast<std::size_t>(n), 0.0);
  double whole = 0.0;
  for (int k = 0; k <= half; ++k) {
    a[k] = k < static_cast<int>(held.size()) ? held[k] : 0.0;
    b[k] = cut[k];
    whole += (k == 0 || k == half ? 1.0 : 2.0) * full[k];
  }
  for (int k = 1; k < half; ++k) {
    a[n - k] = a[k];
    b[n - k] = b[k];
  }
  seen.assign(static_cast<std::size_t>(half + 1), 0.0);
  if (!(whole > 0.0) || !libfft::realfft(a.data(), a.data(), n, 1, nullptr) ||
      !libfft::realfft(b.data(), b.data(), n, 1, nullptr)) {
    return;
  }
  // The circular convolution of the two symmetric sequences: the product of their packed
  // transforms, transformed back.
  a[0] *= b[0];
  a[1] *= b[1];
  for (int k = 1; k < half; ++k) {
    const double re = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
    const double im = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    a[2 * k] = re;
    a[2 * k + 1] = im;
  }
  if (!libfft::realfft(a.data(), a.data(), n, -1, nullptr)) return;
  for (int k = 0; k <= half; ++k) {
    const double spread = std::max(a[k], 0.0) / whole;
    seen[k] = spread * spread;
  }
}

// The step the cut makes at the end of a frame's data, in the frame's magnitudes: far from its
// sound's lines a cut frame's magnitudes follow |J| / (2 sin(pi k / n)) for a step of J, and the
// smallest |X(k)| 2 sin(pi k / n) over the bins above n / 8 measures it. Sound the full frame did
// not hold adds to the step at some bins and against it at others, so the smallest stays at most
// the step's own; lines that overlap in the full frame, whose magnitudes partly cancel there,
// leave the step as it is.
double cutStep(const DataFrame& frame, double scale, int bins, int fftSize) {
  double least = std::numeric_limits<double>::infinity();
  for (int k = bins / 4; k < bins - 1; ++k) {
    const double turn = 2.0 * std::sin(kFullTurn * 0.5 * k / fftSize);
    least = std::min(least, std::fabs(scale * frame.mAmp[k]) * turn);
  }
  return std::isfinite(least) ? least : 0.0;
}

// Whether the analysis window of a frame began before the first sample of the sound: read as
// silence there, its data start with a cut.
bool windowReachesBeforeStart(const DataFrame& frame) {
  if (!frame.fhead.hasExt) return false;
  const int size = frame.fhead.extInfo.windowSize;
  const double centre = frame.fhead.inSegEndTime * frame.fhead.sampleRate;
  return std::llrint(centre - 0.5 * (size - 1)) < 0;
}

// The sound, over the n samples of an FFT, that the bins k of a frame hold for which `take(k)`
// holds: `scale` times its magnitude, its phase (referred to the window's centre, the centre of
// its first w samples) turned on by `advance` samples at the bin's frequency: the window's data
// moved on by `advance` samples, as a steady sound goes on.
template <class Take>
bool binsSound(const DataFrame& frame, double scale, double advance, int w, int n, Take take,
               std::vector<double>& x) {
  const int half = n / 2;
  const double slope = (w - 1) * 0.5 * kFullTurn / n;
  const double rate = frame.fhead.sampleRate;
  x.assign(static_cast<std::size_t>(n), 0.0);
  const int bins = std::min(half + 1, frame.mAmp.size());
  for (int k = 0; k < bins; ++k) {
    if (!take(k)) continue;
    double phase = frame.mPha[k] - k * slope;
    if (advance != 0.0 && k < frame.mFre.size() && rate > 0.0) {
      phase += std::remainder(kFullTurn * frame.mFre[k] * advance / rate, kFullTurn);
    }
    const std::complex<double> v = std::polar(
        scale * std::fabs(frame.mAmp[k]), frame.mAmp[k] < 0.0f ? phase + 0.5 * kFullTurn : phase);
    // Packed layout: slot 0 the DC value, slot 1 the value at half the sample rate.
    if (k == 0) {
      x[0] = v.real();
    } else if (k == half) {
      x[1] = v.real();
    } else {
      x[static_cast<std::size_t>(2 * k)] = v.real();
      x[static_cast<std::size_t>(2 * k + 1)] = v.imag();
    }
  }
  return libfft::realfft(x.data(), x.data(), n, -1);
}

// The running sums (filled + 1 values from 0) of the squared magnitude of the analytic signal of
// x held to its first `filled` of n samples.
bool analyticEnergySums(const std::vector<double>& x, int filled, int n,
                        std::vector<double>& sums) {
  std::vector<std::complex<double>> a(static_cast<std::size_t>(n));
  for (int t = 0; t < filled; ++t) a[static_cast<std::size_t>(t)] = x[static_cast<std::size_t>(t)];
  if (!libfft::complexfft(a.data(), a.data(), n, 1)) return false;
  const int half = n / 2;
  for (int k = 1; k < half; ++k) a[static_cast<std::size_t>(k)] *= 2.0;
  for (int k = half + 1; k < n; ++k) a[static_cast<std::size_t>(k)] = 0.0;
  if (!libfft::complexfft(a.data(), a.data(), n, -1)) return false;
  sums.assign(static_cast<std::size_t>(filled + 1), 0.0);
  for (int t = 0; t < filled; ++t) {
    sums[static_cast<std::size_t>(t + 1)] =
        sums[static_cast<std::size_t>(t)] + std::norm(a[static_cast<std::size_t>(t)]);
  }
  return true;
}

// How the sound of a frame whose data stop after `filled` of its w window samples stands to the
// steady sound of the last full frame going on, sample by sample over the data. Both are the
// frame's bins where `steady(k)` holds: the frame's own data against the full frame's moved on to
// the frame's place, which the frame's data are taken to be times a gain that moves smoothly
// from sample to sample (linear between knots half a millisecond apart, the last on the last
// sample of the data, fitted by least squares and held towards 1 where the steady sound gives
// too little to fit), at most 1. Where the steady sound going on does not explain the data (a
// sound that is not steady, lines too close for the window to part, noise), false, nothing
// written; unless `byEnergy`: a transposition in the spectral domain draws its peaks anew at
// their frequencies, so that the frame's data follow the steady sound in their energy only, and
// the gain is that of their energies over half a millisecond each side. False as well when the
// transforms fail.
template <class Steady>
bool endRatio(const DataFrame& own, const DataFrame& full, double ownScale, double fullScale,
              int filled, int w, int n, bool byEnergy, Steady steady, std::vector<double>& ratio) {
  std::vector<double> x;
  std::vector<double> r;
  const double rate = own.fhead.sampleRate;
  const double advance = (own.fhead.inSegEndTime - full.fhead.inSegEndTime) * rate;
  if (filled < 2 || filled > n || !binsSound(own, ownScale, 0.0, w, n, steady, x) ||
      !binsSound(full, fullScale, advance, w, n, steady, r)) {
    return false;
  }
  const int spacing = std::max(1, static_cast<int>(std::lround(kEndShapeKnot * rate)));
  const int knots = (filled - 1 + spacing - 1) / spacing + 1;
  // Knot j sits at sample filled - 1 - (knots - 1 - j) * spacing (the first one may lie before 0).
  const auto knotAt = [&](int j) { return filled - 1 - (knots - 1 - j) * spacing; };
  std::vector<double> diag(static_cast<std::size_t>(knots), 0.0);
  std::vector<double> upper(static_cast<std::size_t>(knots), 0.0);
  std::vector<double> rhs(static_cast<std::size_t>(knots), 0.0);
  double ownEnergy = 0.0;
  double steadyEnergy = 0.0;
  for (int t = 0; t < filled; ++t) {
    const double rt = r[static_cast<std::size_t>(t)];
    const double xt = x[static_cast<std::size_t>(t)];
    ownEnergy += xt * xt;
    steadyEnergy += rt * rt;
    const int j = std::min(knots - 2, std::max(0, (t - knotAt(0)) / spacing));
    const double f = static_cast<double>(t - knotAt(j)) / spacing;
    const double a = (1.0 - f) * rt;
    const double b = f * rt;
    diag[static_cast<std::size_t>(j)] += a * a;
    diag[static_cast<std::size_t>(j + 1)] += b * b;
    upper[static_cast<std::size_t>(j)] += a * b;
    rhs[static_cast<std::size_t>(j)] += a * xt;
    rhs[static_cast<std::size_t>(j + 1)] += b * xt;
  }
  if (!(steadyEnergy > 0.0) || knots < 2) return false;
  const double hold = kEndShapeHold * steadyEnergy / knots;
  for (int j = 0; j < knots; ++j) {
    diag[static_cast<std::size_t>(j)] += hold;
    rhs[static_cast<std::size_t>(j)] += hold;
  }
  // The tridiagonal system, forward elimination and back substitution.
  for (int j = 1; j < knots; ++j) {
    const double m = upper[static_cast<std::size_t>(j - 1)] / diag[static_cast<std::size_t>(j - 1)];
    diag[static_cast<std::size_t>(j)] -= m * upper[static_cast<std::size_t>(j - 1)];
    rhs[static_cast<std::size_t>(j)] -= m * rhs[static_cast<std::size_t>(j - 1)];
  }
  std::vector<double>& gain = rhs;
  gain[static_cast<std::size_t>(knots - 1)] /= diag[static_cast<std::size_t>(knots - 1)];
  for (int j = knots - 2; j >= 0; --j) {
    gain[static_cast<std::size_t>(j)] =
        (gain[static_cast<std::size_t>(j)] -
         upper[static_cast<std::size_t>(j)] * gain[static_cast<std::size_t>(j + 1)]) /
        diag[static_cast<std::size_t>(j)];
  }
  ratio.assign(static_cast<std::size_t>(filled), 1.0);
  double residual = 0.0;
  for (int t = 0; t < filled; ++t) {
    const int j = std::min(knots - 2, std::max(0, (t - knotAt(0)) / spacing));
    const double f = static_cast<double>(t - knotAt(j)) / spacing;
    const double g = std::min(std::max((1.0 - f) * gain[static_cast<std::size_t>(j)] +
                                           f * gain[static_cast<std::size_t>(j + 1)],
                                       0.0),
                              kEndShapeLargest);
    ratio[static_cast<std::size_t>(t)] = g;
    const double e = x[static_cast<std::size_t>(t)] - g * r[static_cast<std::size_t>(t)];
    residual += e * e;
  }
  if (!(residual <= kEndShapeMiss * (ownEnergy + kEndShapeHold * steadyEnergy))) {
    if (!byEnergy) return false;
    // The energies of their analytic signals, over kEndShapeSmooth seconds each side, against
    // each other: the way the sound's level goes whatever its waveform.
    std::vector<double> ex;
    std::vector<double> er;
    if (!analyticEnergySums(x, filled, n, ex) || !analyticEnergySums(r, filled, n, er)) {
      return false;
    }
    const int half = std::max(1, static_cast<int>(std::lround(kEndShapeSmooth * rate)));
    for (int t = 0; t < filled; ++t) {
      const int lo = std::max(0, t - half);
      const int hi = std::min(filled, t + half + 1);
      const double own = ex[static_cast<std::size_t>(hi)] - ex[static_cast<std::size_t>(lo)];
      const double ref = er[static_cast<std::size_t>(hi)] - er[static_cast<std::size_t>(lo)];
      ratio[static_cast<std::size_t>(t)] = ref > kEndShapeHold * er[filled] * (hi - lo) / filled
                                               ? std::min(std::sqrt(own / ref), kEndShapeLargest)
                                               : 1.0;
    }
  }
  return true;
}

// The gains `ratio` of the first ratio.size() samples of a frame's window, read for each of the w
// samples of its grain under a synthesis step `stretch` times the analysis step: a stretch
// spreads the window's data over as many more samples about its centre. Before the window the
// sound is as it was (1); past the last gain, which the output does not reach, it keeps it.
void readThroughTimeMap(const std::vector<double>& ratio, int w, double stretch, float* gains) {
  const double middle = 0.5 * (w - 1);
  const double spread = stretch > 0.0 && std::isfinite(stretch) ? stretch : 1.0;
  const int last = static_cast<int>(ratio.size()) - 1;
  for (int u = 0; u < w; ++u) {
    const double at = middle + (u - middle) / spread;
    double g = 1.0;
    if (at >= last) {
      g = ratio[static_cast<std::size_t>(last)];
    } else if (at > 0.0) {
      const int i = static_cast<int>(at);
      const double f = at - i;
      g = (1.0 - f) * ratio[static_cast<std::size_t>(i)] +
          f * ratio[static_cast<std::size_t>(i + 1)];
    }
    gains[u] = static_cast<float>(g);
  }
}

// The synthesis step of a grain against the analysis step of its frame (1 when either is not
// positive).
double stepRatio(const SynthFrame& f) {
  const double in = f.fhead.inframeStep;
  return in > 0.0 && f.mStep > 0.0 ? f.mStep / in : 1.0;
}

// The factor that brings a frame's magnitudes to the level of the sound: the inverse of its
// normalisation factor for a normalised spectrum, else 1.
double amplitudeScale(const DataFrame& frame) {
  const auto& ext = frame.fhead.extInfo;
  return frame.fhead.hasExt && ext.mSpecNorm && ext.mNormFact > 0.0f ? 1.0 / ext.mNormFact : 1.0;
}

// The largest magnitude of a grain's sound where the window is at least half its peak: the
// samples there divided by the window. A window whose samples there are one run is read over that
// run, four at a time under `sse` (the same bits); any other is tested sample by sample.
float soundLevel(const float* sound, const SWindow& window, bool sse) {
  const float* w = window.win.elbegin();
  if (window.halfPeakRun) {
    return (sse ? largestQuotientSse : largestQuotient)(sound, w, window.halfPeakBegin,
                                                        window.halfPeakEnd);
  }
  const int size = static_cast<int>(window.win.size());
  const float half = 0.5f * window.peak;
  float level = 0.0f;
  for (int i = 0; i < size; ++i) {
    if (w[i] >= half) level = std::max(level, std::fabs(sound[i]) / w[i]);
  }
  return level;
}

// level[k] becomes the magnitude of the frame's bin k, squared when `squared` (bins values).
void binLevel(const DataFrame& frame, double scale, int bins, bool squared,
              std::vector<double>& level) {
  level.resize(static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    const double a = scale * frame.mAmp[k];
    level[static_cast<std::size_t>(k)] = squared ? a * a : std::fabs(a);
  }
}

// sums[k] becomes the sum of values[j] for j below k (bins + 1 values).
void runningSum(const std::vector<double>& values, int bins, kelvo::KelvoVectorDC<double>& sums) {
  if (sums.size() != bins + 1) sums.resize(bins + 1);
  double sum = 0.0;
  sums[0] = 0.0;
  for (int k = 0; k < bins; ++k) {
    sum += values[static_cast<std::size_t>(k)];
    sums[k + 1] = sum;
  }
}

}  // namespace

bool Module_Synthese::soundRises(const DataFrame& in, double stretch) {
  const double rate = in.fhead.sampleRate;
  const double t = in.fhead.vSegEndTime;
  double energy = 0.0;
  if (!in.mZeroFrame) {
    // Every other bin: the window's main lobe spans more than two bins, so that every line and
    // every band of noise counts, and the energies of frames compare as the whole spectra's do.
    const int bins = in.mAmp.size();
    const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(in.mAmp.stride());
    const float* a = in.mAmp.data();
    float sum = 0.0f;
    for (int k = 0; k < bins; k += 2, a += step) sum += *a * *a;
    const double scale = amplitudeScale(in);
    energy = static_cast<double>(sum) * scale * scale;
  }
  // A grain holds the shape the running phases took from the first frames of a rise as long as
  // its window holds the output time they put it at: two windows' length after the quietest
  // frame, and as many more as the stretch shortens the sound.
  const double span = rate > 0.0 ? kRiseWindows * in.fhead.extInfo.windowSize / rate *
                                       (stretch > 0.0 && stretch < 1.0 ? 1.0 / stretch : 1.0)
                                 : 0.0;
  // Before the first frame the sound was silent. The least energy is that of the quietest frame
  // within the span before this one, however long the frames after it stay near it: over a held
  // sound, whose frames differ little, the quietest may lie early in the span, and a frame that
  // forgot it there took the level of an attack under way for the quiet, so that the grains of
  // the attack's first window, which the running phases shape as they do after a rise from
  // silence, went without a bound.
  if (!mQuietKnown) {
    mQuietKnown = true;
    mvQuiet.clear();
    mQuietFirst = 0;
    mvQuiet.push_back({t, 0.0});
  }
  while (mQuietFirst < mvQuiet.size() && !(t - mvQuiet[mQuietFirst].time <= span)) ++mQuietFirst;
  const bool rises =
      mQuietFirst < mvQuiet.size() && energy > kRiseEnergy * mvQuiet[mQuietFirst].energy;
  while (mvQuiet.size() > mQuietFirst && !(mvQuiet.back().energy < energy)) mvQuiet.pop_back();
  if (mQuietFirst > 0 && 2 * mQuietFirst >= mvQuiet.size()) {
    mvQuiet.erase(mvQuiet.begin(), mvQuiet.begin() + static_cast<std::ptrdiff_t>(mQuietFirst));
    mQuietFirst = 0;
  }
  mvQuiet.push_back({t, energy});
  return rises;
}

float Module_Synthese::grainLevel(SynthFrame& f) const {
  if (f.mLevel < 0.0f) {
    // The windowed samples are the sound times the squared window (and mGain): over the
    // window's half-peak run, the sound is those samples divided by the squares.
    const SWindow& window = synthesisWindow(f.mWinIndex);
    const auto& sq = mvWinSquare[f.mWinIndex];
    const int size = std::min({static_cast<int>(window.win.size()), sq.size(), f.mBD.size()});
    const float* x = f.mBD.elbegin();
    const float* s = sq.elbegin();
    float level = 0.0f;
    if (window.halfPeakRun && window.halfPeakEnd <= size) {
      level = (useSse() ? largestQuotientSse : largestQuotient)(x, s, window.halfPeakBegin,
                                                                window.halfPeakEnd);
    } else {
      const float half = 0.5f * window.peak;
      for (int i = 0; i < size; ++i) {
        if (window.win[i] >= half) level = std::max(level, std::fabs(x[i]) / s[i]);
      }
    }
    f.mLevel = std::min(level, f.mDataLevel);
  }
  return f.mLevel;
}

float Module_Synthese::grainRunLevel(SynthFrame& f) const {
  if (f.mRunLevel < 0.0f) {
    const SWindow& window = synthesisWindow(f.mWinIndex);
    const auto& sq = mvWinSquare[f.mWinIndex];
    const int size = std::min({static_cast<int>(window.win.size()), sq.size(), f.mBD.size()});
    const float half = 0.5f * window.peak;
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < size; ++i) {
      if (!(window.win[i] >= half)) continue;
      const double q = static_cast<double>(f.mBD[i]) / sq[i];
      sum += q * q;
      ++count;
    }
    const float rms = count > 0 ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
    f.mRunLevel = std::min(rms, grainLevel(f));
  }
  return f.mRunLevel;
}

float Module_Synthese::dataLevel(const DataFrame& in, const SWindow& window) {
  const float none = std::numeric_limits<float>::infinity();
  const int n = mFftSize;
  const int bins = n / 2 + 1;
  const int w = window.win.size();
  if ((in.mCode & kRepresentationMask) != eAMPFREQPHASE_REP || in.mZeroFrame || w > n ||
      in.mAmp.size() < bins || in.mPha.size() < bins) {
    return none;
  }
  int k = 0;
  while (k < bins && in.mPha[k] == 0.0f) ++k;
  if (k == bins) return none;
  // The frame's magnitudes and phases as the decoding turns them into a grain, the restarted bins
  // without their restart gain (the frame's own amplitudes where no bin restarts).
  const auto& restart = in.mvPhRestart;
  const float gain = restartGain(in);
  const float own = gain > 0.0f ? 1.0f / gain : 1.0f;
  mvDataGrain.resize(n + 2);
  mvDataPhase.resize(bins);
  float* x = mvDataGrain.elbegin();
  float* phase = mvDataPhase.elbegin();
  const bool sse = useSse();
  // The amplitudes and phases are read where they lie in turn in the frame's data, which is how
  // a frame holds them unless its views were pointed elsewhere; then they are gathered first.
  const float* data = in.mAmp.data();
  if (in.mAmp.stride() != 2 || in.mPha.stride() != 2 || in.mPha.data() != data + 1) {
    for (k = 0; k < bins; ++k) {
      x[2 * k] = in.mAmp[k];
      x[2 * k + 1] = in.mPha[k];
    }
    data = x;
  }
  (sse ? splitPhasesSse : splitPhases)(data, bins, phase);
  const float* amp = data;
  if (own != 1.0f) {
    const int restarted = std::min(bins, static_cast<int>(restart.size()));
    for (k = 0; k < bins; ++k) x[2 * k] = data[2 * k];
    for (k = 0; k < restarted; ++k) {
      if (restart[k] != 0) x[2 * k] = own * data[2 * k];
    }
    amp = x;
  }
  if (sse) {
    ampphase2cart_shift_sse(x, amp, bins, phase, bins, w);
  } else {
    ampphase2cart_shift(x, amp, bins, 2, phase, bins, w);
  }
  if (!libfft::realfft(x, x, n, -1, nullptr)) return none;
  return soundLevel(x, window, sse) * static_cast<float>(amplitudeScale(in));
}

// ---- SynthFrame --------------------------------------------------------------------------------

SynthFrame::SynthFrame(Module_Synthese* synth, int winSize, int frameSize, int dataSize,
                       double sampleRate)
    : DataFrame(dataSize + 2, 0, false), mSynth(synth), mWinSize(winSize) {
  mFrameTag = eSynthFrameTag;
  mCode = 0;
  mWriterKind = kSynthesisWriterKind;
  fhead.sampleRate = sampleRate;
  fhead.frameSize = frameSize;
  mWinIndex = synth->nearestWindowIndex(winSize);
}

SynthFrame::SynthFrame() : DataFrame(true) {
  mFrameTag = eSynthFrameTag;
}

SynthFrame::SynthFrame(const SynthFrame& other) : DataFrame(true) {
  mFrameTag = eSynthFrameTag;
  // A copy belongs to the module of its source, so that its window lookup has a table.
  mSynth = other.mSynth;
  assignTo(other);
}

SynthFrame::~SynthFrame() = default;

DataFrame* SynthFrame::clone() const {
  return new SynthFrame(*this);
}

DataFrame& SynthFrame::assignTo(const DataFrame& source) {
  if (&source == this) return *this;
  DataFrame::assignTo(source);
  if (source.mFrameTag == eSynthFrameTag) {
    const auto& src = static_cast<const SynthFrame&>(source);
    if (mSynth == nullptr) mSynth = src.mSynth;
    mWinSize = src.mWinSize;
    fhead.frameSize = src.fhead.frameSize;
    mWinIndex = mSynth->nearestWindowIndex(mWinSize);
    mReadPos = src.mReadPos;
    mlUse = src.mlUse;
    mlNoWinSum = src.mlNoWinSum;
    mGain = src.mGain;
    mLevel = src.mLevel;
    mRunLevel = src.mRunLevel;
    mDataLevel = src.mDataLevel;
    mFadeFrom = std::numeric_limits<std::int64_t>::max();
    return *this;
  }
  if (!source.fhead.hasExt) source.fhead.throwError("SynthFrame::assignTo", kNoExtendedHeaderInfo);
  if (mSynth == nullptr) {
    throw InternalError("SynthFrame::assignTo", "synthesis frame without a synthesis module\n", -1);
  }
  mWinSize = source.fhead.extInfo.windowSize;
  fhead.frameSize = source.fhead.frameSize;
  mWinIndex = mSynth->nearestWindowIndex(mWinSize);
  mReadPos = 0;
  mlUse = true;
  mlNoWinSum = false;
  return *this;
}

bool SynthFrame::needsVUFShape(double stretch, const DataFrame& in) const {
  const FrameHeader& h = in.fhead;
  const bool scaled = stretch > 1.1 || std::fabs(h.inframeStep - h.frameStep) > 0.1 * h.frameStep;
  if (mSynth->mRndForce) return true;
  if (mSynth->mShapeInv == 0) return false;
  if (scaled) return true;
  if (mSynth->mRndVufKe) return h.transp_ke_factor > 1.1;
  return false;
}

// ---- decoding ----------------------------------------------------------------------------------

void SynthFrame::decode(Module_Synthese& m, const DataFrame& in, std::int64_t startPos,
                        bool phaseOnlyRequest, bool use, double step) {
  mStep = step;
  static_cast<FrameHeader&>(fhead) = in.fhead;
  mGain = 1.0f;
  mvShape.resize(0);
  // Decoded with the running phases, a grain may hold more than the data it was analysed from.
  // In the frames whose window began before the sound, the cut at the start spreads over the
  // whole grain, which the weights of thinly overlapping windows (a long synthesis step) would
  // divide into a burst: their grains are held to the level of the data they hold. Where a sound
  // rose within two windows' length (a pluck, a hit, the start of a note), the running phases of
  // its bins carry the shape of the first frames that held it, the attack at the edge of their
  // windows, under the magnitudes of the full sound that follows: a waveform that peaks up to
  // twice as high as the sound (a plucked string). Those grains are held to kDriftLevel times the
  // level of their data. A rise that begins with an attack whose bins restart goes on from the
  // phases the attack's frame was analysed with, which hold the attack whole where it lies, not
  // at the edge of a window: where the grains of such a rise hold more than their data, it is the
  // running phases of a noisy attack meeting in phase (hits at full scale over a held tone,
  // stretched 6 times under -P1, peaked at 1.58, half as high again as the hits), and they are
  // held to the level of their data. Every other grain keeps the sound its phases give it: a
  // steady sound whose running phases line its partials up otherwise than the analysed ones
  // (partials that meet in phase, a square wave) changes its waveform but not its energy.
  const bool cut = windowReachesBeforeStart(in);
  const bool rises =
      m.soundRises(in, in.fhead.inframeStep > 0.0 ? step / in.fhead.inframeStep : 1.0);
  m.mRiseFromAttack = rises && (mRestarts || m.mRiseFromAttack);
  mDataLevel = cut || rises ? m.dataLevel(in, m.synthesisWindow(mWinIndex)) *
                                  (cut || m.mRiseFromAttack ? 1.0f : kDriftLevel)
                            : std::numeric_limits<float>::infinity();
  if (in.fhead.hasExt) {
    mvBinOffset = in.fhead.extInfo.mvBinOffset;
    mVUFreq = in.fhead.extInfo.mVUFreq;
    const float norm = in.fhead.extInfo.mNormFact;
    if (in.fhead.extInfo.mSpecNorm && norm > 0.0f) mGain = 1.0f / norm;
  }
  mWriterKind = kSynthesisWriterKind;
  mStartPos = startPos;
  mFadeFrom = std::numeric_limits<std::int64_t>::max();
  mlUse = use;
  mReadPos = grainReadPosition(m.mOutPos, startPos, mWinSize);
  const bool phaseOnly = !use || phaseOnlyRequest;
  const std::int32_t encoding = in.mCode & kRepresentationMask;
  const DataFrame& source = m.spectrumToDecode(*this, in);
  // The frames whose window began before the sound hold its first sample as a cut, spread over
  // their spectrum. Decoded with the running phases, that spread puts the cut where the first
  // grain had it, on the output's first sample, but only up to the FFT's length: a grain placed
  // after that sample held the cut again a whole FFT after it (a sine cut mid-cycle, stretched 8
  // times at 96 kHz, stepped at output sample 1024 by 20 times the largest step of its body). A
  // grain that begins after the output's first sample holds no cut: it leaves the spread out
  // (leaveOutCutSpread).
  const bool running = (encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP) &&
                       !(encoding == eAMPFREQPHASE_REP && m.mForceOrigPhases);
  mCutStep = running && !in.mZeroFrame && startPos > m.mStartOffset &&
                     windowReachesBeforeStart(in) && source.mAmp.size() == mAmp.size()
                 ? static_cast<float>(cutStep(source, 1.0, mAmp.size(), mBD.size() - 2))
                 : 0.0f;

  if (in.mZeroFrame) {
    mZeroFrame = true;
    mLevel = 0.0f;
    mRunLevel = 0.0f;
    std::fill(mBD.elbegin(), mBD.elend(), 0.0f);
    std::fill(m.mvSynPha.elbegin(), m.mvSynPha.elend(), 0.0f);
    mCode = phaseOnly && encoding != eCOMPLEX_REP ? eAMPPHASE_REP : eCOMPLEX_REP;
    if (encoding == eAMPFREQPHASE_REP) mvPhSyncChanOffset.resize(0);
  } else {
    // Every encoding reads the input over the frame's length: a frame of another size, or one too
    // short to hold a spectrum, is refused before anything is read.
    if (in.mBD.size() != mBD.size() || mBD.size() < 4 || (mBD.size() % 2) != 0) {
      fatalMessage("%s",
                   "internal error: a synthesis frame does not have the size of its window\n");
    }
    mZeroFrame = false;
    const int n = mBD.size() - 2;
    const int bins = n / 2 + 1;
    switch (encoding) {
      case eCOMPLEX_REP: {
        if (mVUFreq >= 0.0) {
          m.mvPolarSpec.resize(in.mBD.size());
          libfft::carpactopol(in.mBD.elbegin(), in.mBD.elbegin() + n, m.mvPolarSpec.elbegin());
          // The running phases take the phase of each magnitude/phase pair.
          m.mvSynPha.resize((m.mvPolarSpec.size() - 1) / 2 + 1);
          for (int k = 0; k < m.mvSynPha.size() && 2 * k + 1 < m.mvPolarSpec.size(); ++k) {
            m.mvSynPha[k] = m.mvPolarSpec[2 * k + 1];
          }
        }
        libfft::phdetrendc(in.mBD.elbegin(), in.mBD.elbegin() + n, mBD.elbegin(), mWinSize, n, -1);
        if (phaseOnly) {
          throwDecodeError(
              "cannot use phase only decoding for TRV_COMPLEX encoded input spectrum\n");
        }
        mCode = eCOMPLEX_REP;
        break;
      }
      case eAMPPHASE_REP: {
        m.mvSynPha.resize(in.mPha.size());
        for (int k = 0; k < in.mPha.size(); ++k) m.mvSynPha[k] = in.mPha[k];
        decodeAmpPhase(*this, in, m.mvSynPha, m.mvShapeInvPha);
        if (phaseOnly) {
          throwDecodeError("cannot use phase only decoding for AMPPHASE encoded input spectrum\n");
        }
        mCode = eCOMPLEX_REP;
        break;
      }
      case eAMPFREQ_REP:
      case eAMPFREQPHASE_REP: {
        if (encoding == eAMPFREQPHASE_REP && m.mForceOrigPhases) {
          m.mvSynPha.resize(in.mPha.size());
          for (int k = 0; k < in.mPha.size(); ++k) m.mvSynPha[k] = in.mPha[k];
          if (!phaseOnly) decodeAmpPhase(*this, in, m.mvSynPha, m.mvShapeInvPha);
        } else {
          propagatePhases(*this, m, source, m.mvSynPha, encoding == eAMPFREQPHASE_REP, phaseOnly);
        }
        if (phaseOnly) {
          mCode = eAMPPHASE_REP;
          mBD = source.mBD;
          updateViews();
          // The inter-channel step decodes the amplitudes held here: they take the restart
          // factor now.
          if (mRestartUndo != 1.0f) {
            const auto& restart = source.mvPhRestart;
            const int restarted = std::min(mAmp.size(), restart.size());
            for (int k = 0; k < restarted; ++k) {
              if (restart[k] != 0) mAmp[k] *= mRestartUndo;
            }
            mRestartUndo = 1.0f;
          }
        } else {
          mCode = eCOMPLEX_REP;
        }
        break;
      }
      default:
        fatalMessage("\n*** ERROR: %s\n", getMessage("synthese:badffttype"));
    }
    (void)bins;
  }

  if (!phaseOnly && !m.mFirstCall) m.updateLastSinPhaseDecoded();
  if (mCode == eCOMPLEX_REP) {
    if (!mZeroFrame) {
      const int n = mBD.size() - 2;
      if (!libfft::realfft(mBD.elbegin(), mBD.elbegin(), n, -1, nullptr)) {
        throw InternalError("<<SynthFrame::decode()>>\n", "inverse FFT failed\n", -1);
      }
      const SWindow& window = m.synthesisWindow(mWinIndex);
      if (window.win.size() > n) {
        throw InternalError("<<SynthFrame::decode()>>\n",
                            "synthesis window longer than the FFT size\n", -1);
      }
      windowGrain(window);
    }
    mCode = eSAMPLES_REP;
  }
}

void SynthFrame::windowGrain(const SWindow& window) {
  float* grain = mBD.elbegin();
  const int size = static_cast<int>(window.win.size());
  if (mvShape.size() == size) {
    for (int i = 0; i < size; ++i) grain[i] *= mvShape[i];
  }
  // A grain held to its data takes its level now; every other grain's level is read from its
  // samples when a block needs it (Module_Synthese::grainLevel).
  mLevel =
      mDataLevel < std::numeric_limits<float>::infinity()
          ? std::min(soundLevel(grain, window, mSynth->useSse()) * std::fabs(mGain), mDataLevel)
          : -1.0f;
  mRunLevel = -1.0f;
  window.apply(grain);
  if (mGain == 1.0f) return;
  const int n = static_cast<int>(window.win.size());
  for (int i = 0; i < n; ++i) grain[i] *= mGain;
}

std::int32_t grainReadPosition(std::int64_t outPos, std::int64_t startPos, std::int32_t winSize) {
  if (startPos >= outPos) return 0;
  // A grain that lies wholly before the output position has nothing left to add.
  const std::int64_t behind = outPos - startPos;
  return behind >= winSize ? std::max(winSize, 0) : static_cast<std::int32_t>(behind);
}

// ---- amplitude/phase to spectrum ---------------------------------------------------------------

namespace {

// The grain of f leaves out the bins that hold no more than the spread of a cut of height
// f.mCutStep (kCutSpreadMargin times what a step that high gives the bin), but for the main lobes
// of the peaks that stand higher, the sound's own lines (those of a chord low in the spectrum at a
// high rate stand under the spread at their flanks). The bins it keeps take the energy of those
// it leaves out: the spread is the data's own sound, which the cut only spread out.
void leaveOutCutSpread(SynthFrame& f, const DataFrame& in) {
  const int n = f.mBD.size() - 2;
  const int bins = f.mAmp.size();
  const int lobe = f.mWinSize > 0 ? static_cast<int>(std::ceil(2.0 * n / f.mWinSize)) : 2;
  std::vector<std::uint8_t>& keep = f.mSynth->mvKeptBins;
  keep.assign(static_cast<std::size_t>(bins), 0);
  const auto above = [&](int k) {
    const double spread = f.mCutStep / (2.0 * std::sin(kFullTurn * 0.5 * k / n));
    return std::fabs(in.mAmp[k]) > kCutSpreadMargin * spread;
  };
  for (int k = 0; k < bins; ++k) {
    if (!above(k)) continue;
    keep[static_cast<std::size_t>(k)] = 1;
    const float a = std::fabs(in.mAmp[k]);
    const bool peak = (k == 0 || a >= std::fabs(in.mAmp[k - 1])) &&
                      (k + 1 == bins || a >= std::fabs(in.mAmp[k + 1]));
    if (!peak) continue;
    for (int j = std::max(0, k - lobe); j <= std::min(bins - 1, k + lobe); ++j) {
      keep[static_cast<std::size_t>(j)] = 1;
    }
  }
  double all = 0.0;
  double kept = 0.0;
  for (int k = 0; k < bins; ++k) {
    const double a = in.mAmp[k];
    all += a * a;
    if (keep[static_cast<std::size_t>(k)] != 0) kept += a * a;
  }
  const double ratio = kept > 0.0 ? std::sqrt(all / kept) : 1.0;
  const float gain = std::isfinite(ratio) ? static_cast<float>(ratio) : 1.0f;
  for (int k = 0; k < bins; ++k) {
    f.mAmp[k] = keep[static_cast<std::size_t>(k)] == 0 ? 0.0f : f.mAmp[k] * gain;
  }
}

}  // namespace

void decodeAmpPhase(SynthFrame& f, const DataFrame& in, kelvo::KelvoVectorDC<float>& p,
                    kelvo::KelvoVectorDC<float>& s) {
  Module_Synthese& m = *f.mSynth;
  const int k = (f.mBD.size() - 2) / 2;
  const int bins = k + 1;
  if (in.mAmp.size() < f.mAmp.size()) {
    throw InternalError("decodeAmpPhase", "input spectrum shorter than the synthesis frame\n", -1);
  }
  for (int i = 0; i < f.mAmp.size(); ++i) f.mAmp[i] = in.mAmp[i];
  if (f.mCutStep > 0.0f) leaveOutCutSpread(f, in);
  if (f.mRestartUndo != 1.0f) {
    const auto& restart = in.mvPhRestart;
    const int restarted = std::min(f.mAmp.size(), restart.size());
    for (int i = 0; i < restarted; ++i) {
      if (restart[i] != 0) f.mAmp[i] *= f.mRestartUndo;
    }
  }
  m.postProcessVUFShape(f, in, p, s, m.mvDecPha);
  if (m.mvDecPha.size() < bins) {
    throw InternalError("decodeAmpPhase", "fewer phases than bins\n", -1);
  }
  float* out = f.mBD.elbegin();
  const float* pha = m.mvDecPha.elbegin();
  const bool sse = m.useSse();
  if (f.mvBinOffset.size() == 0) {
    if (sse) {
      ampphase2cart_shift_sse(out, out, f.mAmp.size(), pha, bins, f.mWinSize);
    } else {
      ampphase2cart_shift(out, out, f.mAmp.size(), 2, pha, bins, f.mWinSize);
    }
    return;
  }
  // The bin re-mapping reads one offset per complex bin; offsets naming a bin outside 0..K would
  // write outside the accumulators, so the frame is refused instead.
  if (f.mvBinOffset.size() < k) {
    throw InternalError("decodeAmpPhase", "bin offsets shorter than the spectrum\n", -1);
  }
  for (int i = 0; i < k; ++i) {
    const std::int64_t target = static_cast<std::int64_t>(i) + f.mvBinOffset[i];
    if (target < 0 || target > k) {
      throw InternalError("decodeAmpPhase", "bin offset outside the spectrum\n", -1);
    }
  }
  if (sse) {
    ampphase2cart_sse(out, out, f.mAmp.size(), pha, bins);
  } else {
    ampphase2cart(out, out, f.mAmp.size(), 2, pha, bins);
  }
  m.mvBinSum.resize(k + 1);
  std::fill(m.mvBinSum.elbegin(), m.mvBinSum.elend(), ComplexFloat(0.0f, 0.0f));
  for (int i = 0; i < k; ++i) {
    ComplexFloat& t = m.mvBinSum[i + f.mvBinOffset[i]];
    t = ComplexFloat(t.real() + out[2 * i], t.imag() + out[2 * i + 1]);
  }
  for (int i = 0; i < k; ++i) {
    out[2 * i] = m.mvBinSum[i].real();
    out[2 * i + 1] = m.mvBinSum[i].imag();
  }
  out[1] = 0.0f;
  libfft::phdetrendc(out, out + 2 * k, out, f.mWinSize, 2 * k, -1);
}

// ---- phase advance -----------------------------------------------------------------------------

void propagatePhases(SynthFrame& f, Module_Synthese& m, const DataFrame& in,
                     kelvo::KelvoVectorDC<float>& p, bool interChannel, bool phaseOnly) {
  const int bins = (f.mBD.size() - 2) / 2 + 1;
  if (in.mFre.size() != bins) {
    throw InternalError("propagatePhases", "bin frequencies do not match the spectrum\n", -1);
  }
  // The running phases always cover every bin (a zero input may have left them empty).
  if (p.size() != bins) p.resize(bins);
  const float dc = in.mPha.size() > 0 ? in.mPha[0] : 0.0f;
  if (m.useSse()) {
    advancePhasesSSE(in.fhead.sampleRate, in.fhead.inframeStep, dc, in.mFre.elbegin(), bins,
                     p.elbegin(), f.mStep);
  } else {
    advancePhases(in.fhead.sampleRate, in.fhead.inframeStep, dc, in.mFre.elbegin(), bins,
                  p.elbegin(), f.mStep);
  }
  // A frame whose frequencies are not finite (a spectrum that overflowed on an absurd input)
  // leaves its running phases not finite; they start again from 0, so that the damage stays in
  // the frames that hold it instead of every later frame.
  float* phases = p.elbegin();
  for (int k = 0; k < bins; ++k) {
    if (!std::isfinite(phases[k])) phases[k] = 0.0f;
  }
  if (interChannel) {
    m.syncInterChannelPhase(f, in, p, phaseOnly, false);
    return;
  }
  if (!phaseOnly) decodeAmpPhase(f, in, p, m.mvShapeInvPha);
}

const DataFrame& Module_Synthese::spectrumToDecode(SynthFrame& f, const DataFrame& in) {
  const std::int32_t encoding = in.mCode & kRepresentationMask;
  const bool frequencyCoded = encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP;
  if (!frequencyCoded || (encoding == eAMPFREQPHASE_REP && mForceOrigPhases)) return in;
  const int filled = f.fhead.frameSize;
  if (filled < 0 || filled >= f.mWinSize) {
    // A silent full frame is held too (its data are zero), so that what comes after it at the
    // end is new sound.
    mFullFrame.assignTo(in);
    if (in.mZeroFrame) std::fill(mFullFrame.mBD.elbegin(), mFullFrame.mBD.elend(), 0.0f);
    // Its restarts belong to its own time: a frame decoded from it goes on with the phases.
    mFullFrame.mvPhRestart.resize(0);
    mFullFrameHeld = true;
    mFullFrameWhole = !windowReachesBeforeStart(in);
    mvEndAttackBins.resize(0);
    return in;
  }
  // Advanced by the analysis step, the phases come back to the analysis phases and the grain to
  // the data where they were: the frame is decoded as it is. Otherwise the frequencies that the
  // analysis reads from windows ever less filled drift from those of the sound and their
  // spectra widen: decoded as they are, the grains of the last frames drift apart and fade.
  // A transposition in the spectral domain (the frame's bin offsets) moves the cut as well: the
  // spread of the truncated window, moved with the lines, no longer ends where the data end, and
  // the grain clicks there. Its full frame must hold the sound over its whole window: one that
  // began before the sound (in a sound not much longer than a window) holds the start's cut,
  // moved the same way.
  const bool moved = in.fhead.hasExt && in.fhead.extInfo.mvBinOffset.size() > 0;
  if (in.mZeroFrame || filled == 0 || !mFullFrameHeld || mFullFrame.mCode != in.mCode ||
      mFullFrame.mBD.size() != in.mBD.size() || mFullFrame.mFre.size() != in.mFre.size() ||
      (f.mStep == in.fhead.inframeStep && !moved) || (moved && !mFullFrameWhole)) {
    return in;
  }
  const SWindow& window = synthesisWindow(f.mWinIndex);
  std::vector<double> fullWindow;
  std::vector<double> cutWindow;
  if (!truncatedWindowMagnitudes(window, filled, mFftSize, fullWindow, cutWindow)) return in;
  const double gain = truncatedWindowGain(fullWindow, cutWindow);
  // What the full frame's sound gives the truncated window, bin by bin, against what the frame
  // holds: the bands that hold more keep the frame's own bins, the others take the full frame's.
  const double ownScale = amplitudeScale(in);
  const double fullScale = amplitudeScale(mFullFrame);
  const int bins = std::min(in.mAmp.size(), mFullFrame.mAmp.size());
  std::vector<double> levels;
  std::vector<double> seen;
  binLevel(mFullFrame, fullScale, bins, false, levels);
  truncatedWindowEnergy(fullWindow, cutWindow, levels, seen);
  // The step of the cut spreads over the spectrum as measured when it is larger than what the
  // full frame's magnitudes bound.
  const double step = cutStep(in, ownScale, bins, mFftSize);
  for (int k = 1; k < bins; ++k) {
    const double spread = step / (2.0 * std::sin(kFullTurn * 0.5 * k / mFftSize));
    seen[static_cast<std::size_t>(k)] =
        std::max(seen[static_cast<std::size_t>(k)], spread * spread);
  }
  runningSum(seen, bins, mvFullEnergy);
  binLevel(in, ownScale, bins, true, levels);
  runningSum(levels, bins, mvEndEnergy);
  const int reach =
      std::max(1, static_cast<int>(std::lround(kEndFrameBandBins * static_cast<double>(mFftSize) /
                                               std::max(window.win.size(), 1))));
  auto holdsNewSound = [&](int k) {
    const int lo = std::max(0, k - reach);
    const int hi = std::min(bins, k + reach + 1);
    const double own = mvEndEnergy[hi] - mvEndEnergy[lo];
    const double full = mvFullEnergy[hi] - mvFullEnergy[lo];
    return own > kEndFrameNewSound * full;
  };
  // The level of the frame against the full one where it holds the full frame's sound: its
  // magnitudes fitted to the full frame's, weighed by these, and raised by the gain the truncated
  // window takes (1 for a steady sound).
  mEndFrame.assignTo(mFullFrame);
  mEndFrame.mvPhRestart.resize(bins);
  // A bin whose phase is tied to another's (the full frame's marks, which the blend keeps) goes
  // with that bin, so that the phases tied together come from one frame. The frames after an
  // attack's frame past the end hold no data it did not (each holds the last samples of the one
  // before), and each grain holds the attack where its own window has it: the synthesis step less
  // the analysis step further on with every frame. Restarted from their own phases while that
  // copy fuses with the attack, the attack's bins go on from the full frame once it would not (a
  // click 3 ms before the end of a tone of 0.3 under -P1 -D8 came back every 2.9 ms, seven times,
  // up to 0.19 over the tone).
  const auto& tied = mEndFrame.mvPhSyncOffset;
  const double apart = static_cast<double>(f.mStartPos - mEndAttackStart) -
                       (in.fhead.inSegEndTime - mEndAttackTime) * in.fhead.sampleRate;
  const bool echoes =
      mvEndAttackBins.size() > 0 && std::fabs(apart) > kFusedCopySeconds * mSampleRate;
  double fit = 0.0;
  double norm = 0.0;
  for (int k = 0; k < bins; ++k) {
    const int governing = std::min(std::max(k < tied.size() ? k + tied[k] : k, 0), bins - 1);
    const bool played =
        echoes && governing < mvEndAttackBins.size() && mvEndAttackBins[governing] != 0;
    const bool own = holdsNewSound(governing) && !played;
    mEndFrame.mvPhRestart[k] = own ? 1 : 0;
    if (own) continue;
    const double a = fullScale * mFullFrame.mAmp[k];
    fit += a * ownScale * in.mAmp[k];
    norm += a * a;
  }
  double level = norm > 0.0 ? gain * fit / norm : 0.0;
  // With the phases the analysis measured, the frame's sound is followed in time instead of by
  // one level: the grain holds the full frame's steady sound shaped by how the frame's own sound
  // stands to it, sample by sample through the time map, so that a sound that ends cut keeps its
  // level to its last sample and a fade or a decay of the last milliseconds comes out as the
  // data hold it.
  std::vector<double> ratio;
  const int w = window.win.size();
  if (encoding == eAMPFREQPHASE_REP &&
      endRatio(
          in, mFullFrame, ownScale, fullScale, filled, w, mFftSize, moved,
          [&](int k) { return mEndFrame.mvPhRestart[k] == 0; }, ratio)) {
    level = 1.0;
    f.mvShape.resize(w);
    readThroughTimeMap(ratio, w, stepRatio(f), f.mvShape.elbegin());
  }
  // The decoding scales the result as it does the frame's own spectrum; the bins of new sound
  // restart from the frame's own phases (where its coding carries them), so that what they hold
  // stays where the frame has it, and keep their own magnitudes: new sound lies on the data the
  // window holds, which sees it whole, as a full frame would (the truncated window's gain makes
  // up for the steady sound the cut took away, and would raise a click above itself).
  // Placed by its centre, the grain of a shortened sound runs past the end of the output by
  // (1 - S)(filled - W / 2) for a stretch S below 1: its own sound moves earlier by as much, so
  // that the end of the data meets the end of the output instead of falling past it (what the
  // circular shift brings round lands past the end too).
  const float fullGain = static_cast<float>(level * fullScale / ownScale);
  const double stretch = f.mStep / in.fhead.inframeStep;
  const double shift = in.fhead.inframeStep > 0.0 && stretch > 0.0 && stretch < 1.0
                           ? (1.0 - stretch) * (filled - 0.5 * f.mWinSize)
                           : 0.0;
  const double shiftPhase = kFullTurn * shift / mFftSize;
  // A bin the transposition moved by d bins keeps the phase the frame's window saw at its centre
  // c, which at its new frequency lacks the turn of 2 pi d c / n (n the FFT size) that the
  // running phases of the frames decoded as they are carry. Restarted from the frame's own
  // phase, it takes that turn too, so that a click the last frames hold adds up from one grain
  // to the next instead of cancelling.
  const double centre = in.fhead.inSegEndTime * in.fhead.sampleRate;
  for (int k = 0; k < bins; ++k) {
    if (mEndFrame.mvPhRestart[k] != 0) {
      mEndFrame.mAmp[k] = in.mAmp[k];
      double advance = std::remainder(shiftPhase * k, kFullTurn);
      if (moved && k < f.mvBinOffset.size()) {
        advance += kFullTurn * std::remainder(f.mvBinOffset[k] * centre, mFftSize) / mFftSize;
      }
      mEndFrame.mPha[k] = princargEven(static_cast<float>(in.mPha[k] + advance));
      mEndFrame.mFre[k] = in.mFre[k];
    } else {
      mEndFrame.mAmp[k] *= fullGain;
    }
  }
  if (f.mRestarts && mPlacesAttacks) {
    const auto& restart = in.mvPhRestart;
    mvEndAttackBins.resize(bins);
    for (int k = 0; k < bins; ++k) {
      mvEndAttackBins[k] =
          k < restart.size() && restart[k] != 0 && mEndFrame.mvPhRestart[k] != 0 ? 1 : 0;
    }
    mEndAttackStart = f.mStartPos;
    mEndAttackTime = in.fhead.inSegEndTime;
  }
  // The bins taken from the full frame go where its transposition moves them.
  if (moved) {
    const auto& fullOffsets = mFullFrame.fhead.extInfo.mvBinOffset;
    const int n = std::min({f.mvBinOffset.size(), fullOffsets.size(), bins});
    for (int k = 0; k < n; ++k) {
      if (mEndFrame.mvPhRestart[k] == 0) f.mvBinOffset[k] = fullOffsets[k];
    }
  }
  return mEndFrame;
}

int prepareIcpsLockedBins(SynthFrame& f, const DataFrame& in, kelvo::KelvoVectorDC<float>& p) {
  const int bins = p.size();
  checkPhaseSyncMarks(in, bins, "prepareIcpsLockedBins");
  const auto& c = in.mvPhSyncOffset;
  const auto& e = in.mvPhSyncChanOffset;
  const int ni = c.size();
  const int ne = e.size();
  auto cAt = [&](int k) { return k < ni ? static_cast<int>(c[k]) : 0; };
  auto eAt = [&](int k) { return k < ne ? static_cast<int>(e[k]) : 0; };
  auto a = [&](int k) { return k < in.mPha.size() ? in.mPha[k] : 0.0f; };
  const float s = in.fhead.back ? -1.0f : 1.0f;
  f.mvAnaPhase.resize(ne);
  for (int k = 0; k < ne; ++k) f.mvAnaPhase[k] = a(k);
  for (int k = 0; k < ne; ++k) {
    const int ck = cAt(k);
    if (ck == 0) continue;
    const float x = (a(k) - a(k + ck)) * s;
    if (eAt(k + ck) != 0) {
      f.mvAnaPhase[k] = x;
    } else {
      p[k] = princargEven(x + p[k + ck]);
    }
  }
  int d = ne;
  while (d < ni && cAt(d) < 0 && eAt(d + cAt(d)) != 0) {
    f.mvAnaPhase.push_back((a(d) - a(d + cAt(d))) * s);
    p[d] = a(d);
    ++d;
  }
  // The inter-channel step reads the frame's marks with these phases: the marks of `in`, also
  // when the frame was decoded from the last full frame (a frame past the end of the sound).
  f.mvPhSyncChanOffset = e;
  f.mvPhSyncOffset.resize(d);
  for (int k = 0; k < d; ++k) f.mvPhSyncOffset[k] = c[k];
  return f.mvAnaPhase.size();
}

}  // namespace trv_2_99_115
