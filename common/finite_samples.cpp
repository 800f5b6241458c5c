#include "common/finite_samples.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace oscorcommon {

void checkUsableSamples(const double* values, int frames, int channels, long long firstFrame,
                        int rate, const std::string& path) {
  if (frames <= 0 || channels <= 0) return;
  const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::fabs(values[i]) <= kLoudestSample) continue;
    const long long frame = firstFrame + static_cast<long long>(i / channels);
    const int channel = static_cast<int>(i % channels) + 1;
    // The time in the C form whatever the locale.
    char seconds[64];
    const auto written = std::to_chars(seconds, seconds + sizeof seconds,
                                       rate > 0 ? static_cast<double>(frame) / rate : 0.0,
                                       std::chars_format::fixed, 3);
    const std::string place = "(channel " + std::to_string(channel) + " at " +
                              std::string(seconds, written.ptr) + " s, frame " +
                              std::to_string(frame) + ")";
    if (!std::isfinite(values[i])) {
      throw std::runtime_error("the sound file '" + path +
                               "' holds a sample that is not a finite number " + place);
    }
    // The shortest text that reads back as the sample (as the float it was stored as, when it
    // is one): a sample just beyond the bound is no longer printed as the bound itself
    // (1.0000001e+12, not 1e+12).
    char magnitude[64];
    const double size = std::fabs(values[i]);
    const float narrow = static_cast<float>(size);
    const auto end = static_cast<double>(narrow) == size
                         ? std::to_chars(magnitude, magnitude + sizeof magnitude, narrow,
                                         std::chars_format::general)
                         : std::to_chars(magnitude, magnitude + sizeof magnitude, size,
                                         std::chars_format::general);
    throw std::runtime_error("the sound file '" + path + "' holds a sample of magnitude " +
                             std::string(magnitude, end.ptr) + " " + place + ", beyond the 1e+12 " +
                             "the analysis takes");
  }
}

}  // namespace oscorcommon
