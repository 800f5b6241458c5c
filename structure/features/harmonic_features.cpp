#include "structure/features/harmonic_features.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/analysis_window.h"
#include "common/pitch_class_map.h"
#include "common/row_median_filter.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorstructure {

using oscorcommon::buildPitchClassMap;
using oscorcommon::makeAnalysisWindow;
using oscorcommon::medianFilterRows;

namespace {

// Scales a column so that its largest value becomes 1 (a column whose largest value is 0 stays).
void normaliseColumn(double* column, int rows) {
  if (rows <= 0) return;
  double top = column[0];
  for (int r = 1; r < rows; ++r) top = std::max(top, column[r]);
  if (top == 0.0) return;
  const double q = 1.0 / top;
  for (int r = 0; r < rows; ++r) column[r] *= q;
}

}  // namespace

void computeHarmonicFeatures(const KelvoVector<double>& signal, double rate, int frameLength,
                             int hop, double lowEdge, double highEdge, double relativeThreshold,
                             KelvoMatrix<double>& features, FrameGrid& frames, lf_FFTPlan* plan,
                             oscorcommon::ProgressSegment& progress) {
  KelvoVector<double> window;
  int half = 0;
  makeAnalysisWindow(0, frameLength, half, window);
  const int length = window.size();

  frames = makeFrameGrid(signal.size(), half, hop);

  int p = 1;
  while (p < length) p *= 2;
  const int fftSize = 2 * p;

  std::vector<float> win(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i)
    win[static_cast<std::size_t>(i)] = static_cast<float>(window.data()[i]);

  KelvoMatrix<double> weightsDouble;
  KelvoMatrix<int> classIndices;
  int firstBin = 0;
  buildPitchClassMap(fftSize, rate, lowEdge, highEdge, weightsDouble, classIndices, firstBin);
  const int bins = weightsDouble.ncols();
  std::vector<float> weights(static_cast<std::size_t>(2) * bins);
  for (int k = 0; k < 2 * bins; ++k)
    weights[static_cast<std::size_t>(k)] = static_cast<float>(weightsDouble.data()[k]);
  weightsDouble = KelvoMatrix<double>();
  int dimension = 0;
  for (int k = 0; k < 2 * bins; ++k) dimension = std::max(dimension, classIndices.data()[k] + 1);
  const float threshold = static_cast<float>(relativeThreshold);

  std::vector<float> buffer(static_cast<std::size_t>(fftSize) + 2);
  if (plan != nullptr) libfft::addplansize<float>(plan, fftSize);

  const int count = frames.count;
  progress.scale = progress.span / count;
  features.resize(dimension, count);
  const double* x = signal.data();
  const int* indices = classIndices.data();
  double done = 0.0;
  for (int i = 0; i < count; ++i) {
    const long long c = frames.first + static_cast<long long>(i) * hop;
    float* b = buffer.data();
    float sum = 0.0f;
    for (int k = 0; k < length; ++k) {
      b[k] = static_cast<float>(x[c - half + k]);
      sum += b[k];
    }
    const float mean = sum / static_cast<float>(length);
    for (int k = 0; k < length; ++k) b[k] = (b[k] - mean) * win[static_cast<std::size_t>(k)];
    std::fill(b + length, b + fftSize + 2, 0.0f);
    if (!libfft::realfft(b, b, fftSize, 1, plan))
      kelvo::KelvoError("realfft_vec:: Error in realfft");
    b[fftSize] = b[1];
    b[fftSize + 1] = 0.0f;
    b[1] = 0.0f;
    for (int k = 0; k <= fftSize / 2; ++k) {
      const float re = b[2 * k];
      const float im = b[2 * k + 1];
      b[k] = re * re + im * im;
    }
    double* column = features.data() + static_cast<long long>(i) * dimension;
    std::fill(column, column + dimension, 0.0);
    float top = b[0];
    for (int k = 1; k <= fftSize / 2; ++k) top = std::max(top, b[k]);
    if (top != 0.0f) {
      const float t = top * threshold;
      const float q = 1.0f / top;
      for (int j = 0; j < bins; ++j) {
        float power = b[firstBin + j];
        if (power >= t) {
          power *= q;
          column[indices[2 * j]] += power * weights[static_cast<std::size_t>(2 * j)];
          column[indices[2 * j + 1]] += power * weights[static_cast<std::size_t>(2 * j + 1)];
        }
      }
      normaliseColumn(column, dimension);
    }
    done += 1.0;
    oscorcommon::reportProgress(progress, done);
  }
  const int n = std::min(static_cast<int>(std::lround(count * 0.25)), 10);
  medianFilterRows(features, n);
  for (int i = 0; i < count; ++i)
    normaliseColumn(features.data() + static_cast<long long>(i) * dimension, dimension);
}

}  // namespace oscorstructure
