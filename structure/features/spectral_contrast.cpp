#include "structure/features/spectral_contrast.h"

#include <algorithm>
#include <cmath>

namespace oscorstructure {

namespace {
// 2^-52 keeps the logarithm of a silent band finite.
constexpr float kFloor = 2.220446049250313e-16f;

float meanOf(const float* values, int count) {
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) sum += values[i];
  return sum / static_cast<float>(count);
}
}  // namespace

void makeSpectralContrastBands(int fftSize, SpectralContrastBands& bands) {
  bands.bandCount = 6;
  bands.firstEdge = fftSize >> 6;
  bands.neighbourCount.resize(bands.bandCount, 0);
  int edge = bands.firstEdge;
  int previous = 0;
  for (int b = 0; b < bands.bandCount; ++b) {
    bands.neighbourCount.data()[b] = static_cast<int>(std::ceil(0.05 * (edge + 1 - previous)));
    previous = edge;
    edge *= 2;
  }
  bands.scratch.reserve(fftSize / 4 + 1);
}

void computeSpectralContrast(const float* power, SpectralContrastBands& bands, double* out,
                             int stride) {
  int lo = 0;
  int edge = bands.firstEdge;
  for (int b = 0; b < bands.bandCount; ++b) {
    const int n = edge - lo + 1;
    const int k = bands.neighbourCount.data()[b];
    bands.scratch.resize(n, 0.0f);
    float* s = bands.scratch.data();
    std::copy(power + lo, power + edge + 1, s);
    std::nth_element(s, s + (k - 1), s + n);
    // Only the values after the k smallest take part in the search for the k largest.
    if (n - k >= k && n > k) std::nth_element(s + k, s + (n - k), s + n);
    const double peak = std::log(static_cast<double>(meanOf(s + n - k, k) + kFloor));
    const double valley = std::log(static_cast<double>(meanOf(s, k) + kFloor));
    out[static_cast<long long>(b) * stride] = peak;
    out[static_cast<long long>(6 + b) * stride] = peak - valley;
    lo = edge;
    edge *= 2;
  }
}

}  // namespace oscorstructure
