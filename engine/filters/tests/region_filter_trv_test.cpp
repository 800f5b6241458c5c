// trv with the denoise, surface and noise subtraction filters end to end on generated sounds:
// every figure is measured on the written file against the generated one (tone levels by
// demodulation over stretches away from the regions' edges, noise by its energy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/filters/tests/filter_trv_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;

constexpr double kRegionRate = 44100.0;

// Two seconds of tones (frequency, amplitude) plus white noise of the given uniform amplitude.
Sound regionSound(const std::vector<std::pair<double, double>>& tones, double noise,
                  unsigned seed) {
  Sound s;
  s.samples.resize(88200);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    double v = noise * uniform(random);
    for (const auto& [f, a] : tones) v += a * std::sin(2.0 * trv_test::kPi * f * i / kRegionRate);
    s.samples[i] = v;
  }
  return s;
}

// Level in dB of the tone at f over [from, to) seconds.
double regionToneDb(const std::vector<double>& x, double f, double from, double to) {
  const auto begin = static_cast<std::size_t>(from * kRegionRate);
  const auto length = static_cast<std::size_t>((to - from) * kRegionRate);
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, begin, length, f, kRegionRate, re, im);
  return 20.0 * std::log10(std::hypot(re, im) + 1e-300);
}

class RegionFilterTrv : public filter_trv::TrvFilterTest {
 protected:
  static test_support::ProgramRun run(const std::vector<std::string>& args) {
    return filter_trv::runTrv(args);
  }
};

// Stretches inside the regions' time span (0.5 s to 1.5 s) and outside it, each well away from
// the span's edges by more than an analysis window.
struct Stretch {
  double from;
  double to;
  bool inside;
};
const Stretch kRegionStretches[] = {{0.1, 0.35, false}, {0.7, 1.3, true}, {1.65, 1.9, false}};

// A weak tone inside the denoise region disappears while the region lasts; outside the region's
// time it and, everywhere, the loud tone below the region stay within 0.2 dB.
TEST_F(RegionFilterTrv, DenoiseClearsTheWeakToneInsideTheRegionOnly) {
  const Sound input = regionSound({{440.0, 0.3}, {3000.0, 0.001}}, 0.0, 1);
  const std::vector<double> out = process(
      input,
      {"-Fdenoise", dir.write("regions.txt", "J 4 0 0.5 2000 0.5 4000 1.5 4000 1.5 2000\n")});
  for (const Stretch& s : kRegionStretches) {
    SCOPED_TRACE(s.from);
    EXPECT_NEAR(regionToneDb(out, 440.0, s.from, s.to),
                regionToneDb(input.samples, 440.0, s.from, s.to), 0.2);
    const double weakIn = regionToneDb(input.samples, 3000.0, s.from, s.to);
    const double weakOut = regionToneDb(out, 3000.0, s.from, s.to);
    if (s.inside) {
      EXPECT_LT(weakOut, weakIn - 60.0);
    } else {
      EXPECT_NEAR(weakOut, weakIn, 0.2);
    }
  }
}

// A -20 dB surface over 2 to 4 kHz from 0.5 s to 1.5 s lowers the 3 kHz tone by 20 dB there and
// leaves the rest within 0.2 dB.
TEST_F(RegionFilterTrv, SurfaceLowersItsAreaByTheAskedAmount) {
  const Sound input = regionSound({{440.0, 0.3}, {3000.0, 0.3}}, 0.0, 1);
  for (const double db : {-20.0, -6.0}) {
    SCOPED_TRACE(db);
    const std::string text = "J 4 " + std::to_string(db) + " 0.5 2000 0.5 4000 1.5 4000 1.5 2000\n";
    const std::vector<double> out = process(input, {"-Fsurface", dir.write("surface.txt", text)});
    for (const Stretch& s : kRegionStretches) {
      SCOPED_TRACE(s.from);
      EXPECT_NEAR(regionToneDb(out, 440.0, s.from, s.to),
                  regionToneDb(input.samples, 440.0, s.from, s.to), 0.2);
      EXPECT_NEAR(regionToneDb(out, 3000.0, s.from, s.to),
                  regionToneDb(input.samples, 3000.0, s.from, s.to) + (s.inside ? db : 0.0), 0.2);
    }
  }
}

// Energy of x over [from, to) seconds, in dB.
double regionEnergyDb(const std::vector<double>& x, double from, double to) {
  double e = 0.0;
  for (auto i = static_cast<std::size_t>(from * kRegionRate);
       i < static_cast<std::size_t>(to * kRegionRate); ++i) {
    e += x[i] * x[i];
  }
  return 10.0 * std::log10(e + 1e-300);
}

// A noise template learned by trv's averaging output from a noise-only recording lowers another
// recording of the same noise by the closed-form amount of amplitude subtraction, and a tone in
// that noise keeps its level.
TEST_F(RegionFilterTrv, SubtractionOfALearnedNoiseTemplate) {
  const std::string noise = path("noise.wav");
  ASSERT_TRUE(
      trv_test::writeSound(noise, regionSound({}, 0.05, 7), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string templ = path("noise.sdif");
  const test_support::ProgramRun learn = run({"-S" + noise, "-Afft", "-OM1", templ});
  ASSERT_EQ(learn.status, 0) << learn.err;

  // With Rayleigh-distributed bin amplitudes of mean m, the band gain of amplitude subtraction
  // is E[X (X - m); X > m] / E[X^2]: -10.72 dB. Gains that vary from frame to frame leave a
  // little more energy than that mean gain.
  const Sound other = regionSound({}, 0.05, 8);
  const std::vector<double> out = process(other, {"-Fsub", templ});
  const double drop = regionEnergyDb(out, 0.2, 1.8) - regionEnergyDb(other.samples, 0.2, 1.8);
  EXPECT_NEAR(drop, -10.72, 1.5);
  RecordProperty("subtraction_noise_drop_db", std::to_string(drop));

  const Sound tone = regionSound({{440.0, 0.3}}, 0.05, 9);
  const std::vector<double> kept = process(tone, {"-Fsub", templ});
  EXPECT_NEAR(regionToneDb(kept, 440.0, 0.2, 1.8), regionToneDb(tone.samples, 440.0, 0.2, 1.8),
              0.2);
}

TEST_F(RegionFilterTrv, BadFilesAreRefusedNamingThem) {
  const std::string in = path("in.wav");
  ASSERT_TRUE(trv_test::writeSound(in, regionSound({{440.0, 0.3}}, 0.0, 1),
                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string text = dir.write("plain.txt", "0 1 2\n");
  const std::string bad = dir.write("bad.txt", "J 4 -20 0 0 1\n");
  struct Case {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"-Fsub", text}, "is not an SDIF file"},
      {{"-Fdenoise", bad}, bad},
      {{"-Fsurface", bad}, bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args{"-S" + in, "-A"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-Z", path("out.wav")});
    const test_support::ProgramRun r = run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
