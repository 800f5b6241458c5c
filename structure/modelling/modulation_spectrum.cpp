/*
 * For each centre and feature column, the window's mean is removed, the rest is scaled by the
 * frame count, zero-padded and transformed, and the magnitudes of the bins in each band are
 * summed. modulationBands fixes the bands once per call, so all rows share one layout, whose width
 * depends on the frame rate and the transform size. One buffer holds first the input and then the
 * spectrum of each column in turn.
 */
#include "structure/modelling/modulation_spectrum.h"

#include <algorithm>
#include <cmath>

#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "structure/modelling/modelling_window.h"

namespace oscorstructure {

namespace {

// Complex modulus without overflow.
double modulus(double re, double im) {
  const double a = std::fabs(re);
  const double b = std::fabs(im);
  const double big = std::max(a, b);
  const double small = std::min(a, b);
  if (big == 0.0) return 0.0;
  // The ratio is at most 1, so its square cannot overflow: 3 and 4 give q = 0.75 and 4 * 1.25 = 5.
  const double q = small / big;
  return big * std::sqrt(1.0 + q * q);
}

}  // namespace

std::vector<std::pair<int, int>> modulationBands(double frameRate, int fftSize) {
  const int half = fftSize / 2;
  auto bin = [&](double f) { return static_cast<int>(std::round(f / frameRate * fftSize)); };
  std::vector<std::pair<int, int>> bands;
  if (bin(1.0) > half) return bands;
  // At 37.5 frames per second and 64 points the bands are (2, 3), (5, 26) and (26, 32): bin 26
  // counts in two bands, and bin 43 for 25 Hz is cut to 32.
  bands.emplace_back(bin(1.0), std::min(half, bin(2.0)));
  if (bin(3.0) > half) return bands;
  bands.emplace_back(bin(3.0), std::min(half, bin(15.0)));
  if (bin(15.0) > half) return bands;
  bands.emplace_back(bin(15.0), std::min(half, bin(25.0)));
  return bands;
}

void modelModulationSpectrum(const KelvoMatrix<double>& features, double frameRate, int length,
                             const KelvoVector<int>& centres, KelvoMatrix<double>& model,
                             oscorcommon::ProgressSegment& progress) {
  int fftSize = 1;
  while (fftSize < length) fftSize *= 2;
  const auto bands = modulationBands(frameRate, fftSize);
  const int perColumn = static_cast<int>(bands.size()) + 1;
  const int dims = features.ncols();
  const int rows = features.nrows();
  const int steps = centres.size();
  model.resize(steps, dims * perColumn);
  std::vector<double> buffer(static_cast<std::size_t>(fftSize) + 2, 0.0);
  progress.scale = progress.span / static_cast<double>(steps);
  for (int s = 0; s < steps; ++s) {
    const ModellingWindow w = modellingWindow(centres.data()[s], length, rows);
    const int n = w.count();
    for (int j = 0; j < dims; ++j) {
      double sum = 0.0;
      for (int t = w.first; t <= w.last; ++t) sum += features(t, j);
      const double m = sum / n;
      const double inverse = 1.0 / n;
      // A length of 4 gives up to 5 frames but 4 points, so the last frame is then left out of the
      // transform, though not of the mean.
      const int filled = std::min(n, fftSize);
      for (int i = 0; i < filled; ++i)
        buffer[static_cast<std::size_t>(i)] = (features(w.first + i, j) - m) * inverse;
      // Clears what the previous column's spectrum left behind.
      std::fill(buffer.begin() + filled, buffer.end(), 0.0);
      double* b = buffer.data();
      if (fftSize > 1) {
        if (!libfft::realfft(b, b, fftSize, 1, nullptr))
          kelvo::KelvoError("realfft_vec:: Error in realfft");
        // The transform packs the real value of bin N / 2 into b[1]; moving it to the end gives
        // each bin its own (re, im) pair.
        b[fftSize] = b[1];
        b[fftSize + 1] = 0.0;
        b[1] = 0.0;
      } else {
        b[1] = 0.0;  // one point: X[0] is the value itself
      }
      const int base = j * perColumn;
      model(s, base) = std::fabs(m);
      for (std::size_t band = 0; band < bands.size(); ++band) {
        double value = 0.0;
        for (int k = bands[band].first; k <= bands[band].second; ++k) {
          value += modulus(b[2 * k], b[2 * k + 1]);
        }
        model(s, base + 1 + static_cast<int>(band)) = value;
      }
    }
    oscorcommon::reportProgress(progress, s + 1.0);
  }
}

}  // namespace oscorstructure
