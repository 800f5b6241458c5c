/*
 * Fills a symmetric window of odd length around a centre sample, then rescales whatever the vector
 * holds so that its sum is 2.
 */
#include "common/analysis_window.h"

#include <vector>

#include "fft/libfft.h"

namespace oscorcommon {

void makeAnalysisWindow(int kind, int frameLength, int& half,
                        kelvo::engine::KelvoVector<double>& window) {
  // A frame length of 1024 gives length 1023 and half 511; 0 gives -1 for both, and the length
  // test below then leaves the vector unresized.
  const int length = (frameLength % 2 != 0) ? frameLength : frameLength - 1;
  half = (length - 1) / 2;
  if (kind >= 0 && kind <= 3 && length > 0) {
    window.resize(length, 0.0);
    double* w = window.data();
    switch (kind) {
      case 0:
        libfft::window(blackman, length, w, 0.0, nullptr, nullptr, nullptr, nullptr);
        break;
      case 1:
        for (int i = 0; i < length; ++i) w[i] = 1.0;
        break;
      case 2:
        libfft::window(hamming, length, w, 0.0, nullptr, nullptr, nullptr, nullptr);
        break;
      default: {
        // Computing two extra points and dropping the outer ones removes the zeros: length 5 keeps
        // points 1 to 5 of 7.
        std::vector<double> wide(static_cast<std::size_t>(length) + 2);
        libfft::window(hanning, length + 2, wide.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < length; ++i) w[i] = wide[static_cast<std::size_t>(i) + 1];
        break;
      }
    }
  }
  double sum = 0.0;
  for (int i = 0; i < window.size(); ++i) sum += window.data()[i];
  const double scale = 2.0 / sum;
  for (int i = 0; i < window.size(); ++i) window.data()[i] *= scale;
}

}  // namespace oscorcommon
