#include "structure/features/timbre_features.h"

#include <algorithm>
#include <vector>

#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "structure/features/mel_cepstrum.h"
#include "structure/features/spectral_contrast.h"

namespace oscorstructure {

void computeTimbreFeatures(const KelvoVector<double>& signal, double rate, int frameLength,
                           const FrameGrid& frames, KelvoMatrix<double>& mfcc,
                           KelvoMatrix<double>* contrast, oscorcommon::ProgressSegment& progress) {
  const int length = (frameLength % 2 != 0) ? frameLength : frameLength - 1;
  const int half = (length - 1) / 2;
  std::vector<float> window(static_cast<std::size_t>(length));
  libfft::window(blackman, length, window.data(), 0.0f, nullptr, nullptr, nullptr, nullptr);
  float windowSum = 0.0f;
  for (float w : window) windowSum += w;
  const float windowScale = 2.0f / windowSum;
  for (float& w : window) w *= windowScale;

  int p = 1;
  while (p <= length) p *= 2;
  const int fftSize = 2 * p;

  MelFilterBank bank;
  buildMelFilterBank(fftSize, rate, bank);
  KelvoMatrix<double> dct;
  makeDctMatrix(kMelBands, kCepstrumCoefficients, dct);
  SpectralContrastBands bands;
  if (contrast != nullptr) makeSpectralContrastBands(fftSize, bands);
  std::vector<float> buffer(static_cast<std::size_t>(fftSize) + 2, 0.0f);
  float energies[kMelBands];

  const int count = frames.count;
  progress.scale = progress.span / count;
  if (count <= 0) return;
  const double* x = signal.data();
  const int mfccRows = mfcc.nrows();
  const int contrastRows = contrast != nullptr ? contrast->nrows() : 0;
  for (int t = 0; t < count; ++t) {
    const long long start = frames.first + static_cast<long long>(t) * frames.step - half;
    float* b = buffer.data();
    float sum = 0.0f;
    for (int i = 0; i < length; ++i) {
      const long long at = start + i;
      const double previous = at > 0 ? x[at - 1] : 0.0;
      b[i] = static_cast<float>(x[at] - 0.97 * previous);
      sum += b[i];
    }
    const float mean = sum / static_cast<float>(length);
    for (int i = 0; i < length; ++i) b[i] = (b[i] - mean) * window[static_cast<std::size_t>(i)];
    std::fill(b + length, b + fftSize + 2, 0.0f);
    if (!libfft::realfft(b, b, fftSize, 1, nullptr)) {
      kelvo::KelvoError("realfft_vec:: Error in realfft");
    }
    b[fftSize] = b[1];
    b[fftSize + 1] = 0.0f;
    b[1] = 0.0f;
    for (int k = 0; k <= fftSize / 2; ++k) {
      const float re = b[2 * k];
      const float im = b[2 * k + 1];
      b[k] = re * re + im * im;
    }
    if (contrast != nullptr) computeSpectralContrast(b, bands, contrast->data() + t, contrastRows);
    accumulateBandEnergies(b, bank, energies);
    bandsToCepstrum(energies, mfcc.data() + t, mfccRows, dct);
    oscorcommon::reportProgress(progress, t + 1.0);
  }
}

}  // namespace oscorstructure
