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
    char magnitude[64];
    const auto end = std::to_chars(magnitude, magnitude + sizeof magnitude, std::fabs(values[i]),
                                   std::chars_format::general, 6);
    throw std::runtime_error("the sound file '" + path + "' holds a sample of magnitude " +
                             std::string(magnitude, end.ptr) + " " + place + ", beyond the 1e+12 " +
                             "the analysis takes");
  }
}

}  // namespace oscorcommon
