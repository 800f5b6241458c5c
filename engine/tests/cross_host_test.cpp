// Cross synthesis from a C host (c_cross_host.c): a harmonic source and a resonant noise mixed
// by trv_init_crossX and vtrv_init_crossX. The result must keep the source's harmonics and take
// the noise's spectral envelope.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

extern "C" int trv_c_host_cross(int form, int flags, double resonance, float* out, int capacity);

namespace {

constexpr double kCrossRate = 44100.0;
constexpr int kCrossFrames = 66150;  // the 1.5 s the host streams

double magnitudeAt(const std::vector<double>& x, double f) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, 16384, 32768, f, kCrossRate, re, im);
  return std::hypot(re, im);
}

std::vector<double> crossOutput(int form, int flags, double resonance) {
  std::vector<float> out(2 * kCrossFrames);
  const int n = trv_c_host_cross(form, flags, resonance, out.data(), static_cast<int>(out.size()));
  if (n < 0) {
    char text[1024] = {0};
    trv_getErrorMessage(text, sizeof text);
    ADD_FAILURE() << "result " << n << ": " << text;
    return {};
  }
  return std::vector<double>(out.begin(), out.begin() + n);
}

TEST(CrossHost, OutputKeepsTheSourcePitchAndTakesTheFilterEnvelope) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  for (int form : {0, 1}) {
    SCOPED_TRACE(form == 0 ? "trv_init_crossX" : "vtrv_init_crossX");
    // Harmonics near the two resonances: 880 and 1100 Hz, 2860 and 3080 Hz.
    double low[2];
    double high[2];
    int i = 0;
    for (double resonance : {1000.0, 3000.0}) {
      const std::vector<double> out = crossOutput(form, 0, resonance);
      ASSERT_GE(out.size(), static_cast<std::size_t>(kCrossFrames - 512));
      for (double v : out) ASSERT_TRUE(std::isfinite(v));
      low[i] = magnitudeAt(out, 880.0) + magnitudeAt(out, 1100.0);
      high[i] = magnitudeAt(out, 2860.0) + magnitudeAt(out, 3080.0);
      // The source's harmonics, not the noise between them.
      const double near = resonance == 1000.0 ? 1100.0 : 3080.0;
      EXPECT_GT(magnitudeAt(out, near), 8.0 * magnitudeAt(out, near - 110.0)) << resonance;
      EXPECT_GT(magnitudeAt(out, near), 8.0 * magnitudeAt(out, near + 110.0)) << resonance;
      ++i;
    }
    // The envelope follows the filter input.
    EXPECT_GT(low[0], 5.0 * high[0]);
    EXPECT_GT(high[1], 5.0 * low[1]);
  }
}

TEST(CrossHost, EveryFlagOfBothFormsStreams) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  struct Case {
    int form;
    int flags;
  };
  // trv_init_crossX: 1 "-P0", 2 "-P1", 4 preroll; vtrv_init_crossX: 1 "-P0", else "-Pn", 2
  // preroll.
  const Case cases[] = {{0, 0}, {0, 1}, {0, 2}, {0, 6}, {1, 1}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << c.form << " flags " << c.flags);
    const std::vector<double> out = crossOutput(c.form, c.flags, 1000.0);
    ASSERT_GE(out.size(), static_cast<std::size_t>(kCrossFrames - 512));
    EXPECT_LE(out.size(), static_cast<std::size_t>(kCrossFrames + 2048));
    EXPECT_GT(trv_test::rms(out, 16384, 49152), 1e-3);
  }
}

}  // namespace
