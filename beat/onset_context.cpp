#include "beat/onset_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {
namespace klvspecgram {

namespace {

// dB per neper and its inverse, computed once when the library is loaded.
const double kDbPerNeper = 20.0 / std::log(10.0);
const double kNepersPerDb = std::log(10.0) / 20.0;

constexpr double kSmoothing = 0.3333333333333333;
constexpr double kSilence = 2.220446049250313e-16;
constexpr double kFloorDepth = 50.0;
constexpr double kB0 = 0.009859;  // also b2
constexpr double kB1 = 0.009085;
constexpr double kA1 = -1.743077;
constexpr double kA2 = 0.77188;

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
      timeCorrection(fftSize_ / 2 + 1, 0.0),
      frequencyCorrection(fftSize_ / 2 + 1, 0.0),
      plan(plan_) {}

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

double* windowedForwardFft(const double* frame, const double* window, int length,
                           std::vector<double>& spectrum, int n, lf_FFTPlan* plan) {
  double* s = spectrum.data();
  const int products = std::min(length, n);
  for (int i = 0; i < products; ++i) s[i] = frame[i] * window[i];
  for (int i = products; i < n; ++i) s[i] = 0.0;
  if (!libfft::realfft(s, s, n, 1, plan)) kelvo::KelvoError("realfft_vec:: Error in realfft");
  return s;
}

int reassignedPowerSpectrogram(Fklvenergyfftsub_context_impl<double>& c, SampleView block,
                               kelvo::Slice<int>& frames) {
  const int N = c.fftSize;
  const int L = c.windowLength;
  const int H = c.hop;
  const int l = (L - 1) / 2;
  const int n = block.size;
  const int F = (n - 1 - l >= l) ? (n - 1 - 2 * l) / std::max(H, 1) + 1 : 0;
  // The frame grid; a hop of 0 is refused by the slice itself.
  frames = kelvo::Slice<int>(l, H, F > 0 ? l + (F - 1) * H : l - H, frames.iscol());

  const int bins = N / 2 + 1;
  std::fill(c.spectrogram.data(), c.spectrogram.data() + c.spectrogram.size(), 0.0);
  c.spectrogram.resize(F, bins);
  std::fill(c.spectrogram.data(), c.spectrogram.data() + c.spectrogram.size(), 0.0);

  const double hopInverse = static_cast<double>(1.0f / static_cast<float>(H));
  const double binsPerRadian = N / 6.283185307179586;
  const int half = N / 2;
  const double lobeBins = std::floor(static_cast<double>(static_cast<float>(N)) * 2.35 /
                                         static_cast<double>(static_cast<float>(L)) +
                                     0.5);
  const double maxBinShift = static_cast<double>(static_cast<int>(2.0 * lobeBins));
  if (F < 1) return 1;

  double* S = c.spectrogram.data();
  double* frame = c.frameBuffer.data();
  std::vector<double>& X = c.spectrum;
  std::vector<double>& A = c.auxSpectrum;
  for (int j = 0; j < F; ++j) {
    const int centre = l + j * H;
    std::copy(block.data + (centre - l), block.data + (centre + l + 1), frame);

    windowedForwardFft(frame, c.window.data(), L, X, N, c.plan);
    unpackSpectrum(X, N);
    for (int k = 0; k < bins; ++k) {
      const double re = X[2 * k];
      const double im = X[2 * k + 1];
      c.power[k] = re * re + im * im;
      // The regularised reciprocal 1 / (X + 1e-16), the offset on the real part only.
      const double a = re + 1e-16;
      const double d = a * a + im * im;
      X[2 * k] = a / d;
      X[2 * k + 1] = -im / d;
    }

    windowedForwardFft(frame, c.timeWeightedWindow.data(), L, A, N, c.plan);
    unpackSpectrum(A, N);
    for (int k = 0; k < bins; ++k) {
      c.timeCorrection[k] = A[2 * k] * X[2 * k] - A[2 * k + 1] * X[2 * k + 1];
    }

    windowedForwardFft(frame, c.derivativeWindow.data(), L, A, N, c.plan);
    unpackSpectrum(A, N);
    for (int k = 0; k < bins; ++k) {
      c.frequencyCorrection[k] =
          (A[2 * k + 1] * X[2 * k] + A[2 * k] * X[2 * k + 1]) * binsPerRadian;
    }

    float kf = 0.0f;
    for (int k = 0; k < bins; ++k, kf += 1.0f) {
      const double tc = c.timeCorrection[k];
      const double fc = c.frequencyCorrection[k];
      // A NaN correction fails both tests and drops the bin's power.
      long long i = -1;
      if (std::fabs(tc) <= l) i = j + std::llrint(tc * hopInverse);
      long long m = -1;
      if (std::fabs(fc) <= maxBinShift) m = std::llrint(static_cast<double>(kf) - fc);
      if (i >= 0 && i < F && m >= 0 && m < half) {
        S[static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * F] += c.power[k];
      }
    }
  }
  return 1;
}

int Fklvenergyfftsub_context_impl<double>::compute(SampleView block, kelvo::Slice<int>& frames,
                                                   kelvo::KelvoVector<double>& onset) {
  reassignedPowerSpectrogram(*this, block, frames);
  const int F = spectrogram.nrows();
  const int bins = fftSize / 2 + 1;
  double* S = spectrogram.data();
  const std::size_t total = static_cast<std::size_t>(F) * bins;
  for (std::size_t e = 0; e < total; ++e) S[e] = std::sqrt(S[e]);

  // Three-bin mean across frequency from the unsmoothed neighbours, and the largest result.
  previousColumn.resize(static_cast<std::size_t>(F));
  currentColumn.resize(static_cast<std::size_t>(F));
  std::copy(S, S + F, previousColumn.data());
  double M = 0.0;
  for (int col = 1; col <= fftSize / 2 - 1; ++col) {
    double* column = S + static_cast<std::size_t>(col) * F;
    const double* next = column + F;
    std::copy(column, column + F, currentColumn.data());
    for (int i = 0; i < F; ++i) {
      column[i] = ((currentColumn[i] + previousColumn[i]) + next[i]) * kSmoothing;
    }
    if (F == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
    double largest = column[0];
    for (int i = 1; i < F; ++i) {
      if (column[i] > largest) largest = column[i];
    }
    M = std::max(M, largest);
    std::swap(previousColumn, currentColumn);
  }
  double* nyquist = S + static_cast<std::size_t>(fftSize / 2) * F;
  std::fill(nyquist, nyquist + F, 0.0);

  onset.resize(F, 1);
  std::fill(onset.data(), onset.data() + F, 0.0);
  if (!(M >= kSilence)) return 0;

  const double floorDb = std::log(M) * kDbPerNeper - kFloorDepth;
  const double floorLin = std::exp(floorDb * kNepersPerDb);
  for (int col = 0; col < bins; ++col) {
    double* column = S + static_cast<std::size_t>(col) * F;
    double s1 = 0.0;
    double s2 = 0.0;
    double yPrev = 0.0;
    for (int i = 0; i < F; ++i) {
      const double x = column[i];
      const double v = (floorLin > x) ? floorDb : std::log(x) * kDbPerNeper;
      const double p = kB0 * v;
      const double y = p + s1;
      column[i] = y - yPrev;
      s1 = (kB1 * v + s2) - (kA1 * y);
      s2 = p - kA2 * y;
      yPrev = y;
    }
    for (int i = 0; i < F; ++i) {
      column[i] = std::max(0.0, column[i]);
      onset[i] += column[i];
    }
  }
  return 1;
}

}  // namespace klvspecgram
}  // namespace oscorbeat
