// trv with the voice-conversion filter end to end on a generated vowel: a conversion model that
// moves every line spectral frequency moves the vowel's formant up the harmonic series, a model
// that moves none keeps it, and a damaged model file stops the run with its name.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/filters/tests/vconv_model_writer.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

constexpr double kVowelRate = 44100.0;
constexpr double kVowelF0 = 150.0;
constexpr std::size_t kVowelLength = 88200;

// Two seconds of 50 harmonics of 150 Hz shaped by one resonance at 2 kHz (200 Hz wide).
trv_test::Sound vowel() {
  trv_test::Sound s;
  s.samples.assign(kVowelLength, 0.0);
  const double pi = 3.141592653589793;
  const double r = std::exp(-pi * 200.0 / kVowelRate);
  const double theta = 2.0 * pi * 2000.0 / kVowelRate;
  for (int h = 1; h <= 50; ++h) {
    const double w = 2.0 * pi * h * kVowelF0 / kVowelRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const double a = 0.004 / std::abs(1.0 - 2.0 * r * std::cos(theta) * z1 + r * r * z1 * z1);
    for (std::size_t i = 0; i < kVowelLength; ++i) s.samples[i] += a * std::sin(w * i + 0.3 * h);
  }
  return s;
}

// Level in dB of harmonic h over the steady middle of the sound.
double vowelHarmonicDb(const std::vector<double>& x, int h) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, 8192, kVowelLength - 16384, h * kVowelF0, kVowelRate, re, im);
  return 20.0 * std::log10(std::hypot(re, im) + 1e-300);
}

class VconvTrv : public ::testing::Test {
 protected:
  // Runs trv with the filter entry `entry` on the vowel; returns the output's first channel.
  test_support::ProgramRun convert(const std::string& entry, std::vector<double>* out) {
    const std::string in = dir.path() + "/vowel.wav";
    EXPECT_TRUE(trv_test::writeSound(in, vowel(), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    test_support::RunOptions options;
    options.keepOutput = false;
    const std::string result = dir.path() + "/out.wav";
    const test_support::ProgramRun run = test_support::runProgram(
        TRV_PROGRAM, {"-S" + in, "-A", "-Fvconv", entry, "-Z", result}, options);
    if (out != nullptr && run.status == 0) {
      trv_test::Sound s;
      EXPECT_TRUE(trv_test::readSound(result, s));
      EXPECT_EQ(s.frames(), static_cast<long>(kVowelLength));
      *out = s.channel(0);
    }
    return run;
  }

  trv_test::TempDirectory dir;
};

// The formant at 2 kHz sits at warped angle 1.30 rad of the filter's frequency axis; moving every
// LSF by 0.1 rad moves it by 0.2 rad (regression and global normalisation each add the shift), to
// about 2.6 kHz: the 17th harmonic (2550 Hz) rises against the 13th (1950 Hz).
TEST_F(VconvTrv, AnLsfShiftMovesTheVowelsFormantUp) {
  const trv_test::Sound input = vowel();
  const double inputTilt = vowelHarmonicDb(input.samples, 17) - vowelHarmonicDb(input.samples, 13);
  const struct {
    double shift;
    double minRise;
    double maxRise;
  } cases[] = {{0.0, -3.0, 3.0}, {0.1, 10.0, 60.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    const std::string model = dir.write("model.bin", vconv_model::shiftModel(10, c.shift).bytes());
    std::vector<double> out;
    const test_support::ProgramRun run = convert(model + ",1e-9", &out);
    ASSERT_EQ(run.status, 0) << run.err;
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
    const double tilt = vowelHarmonicDb(out, 17) - vowelHarmonicDb(out, 13);
    EXPECT_GT(tilt - inputTilt, c.minRise);
    EXPECT_LT(tilt - inputTilt, c.maxRise);
    RecordProperty(c.shift == 0.0 ? "vconv_identity_rise_db" : "vconv_shift_rise_db",
                   std::to_string(tilt - inputTilt));
  }
}

TEST_F(VconvTrv, ADamagedModelStopsTheRunNamingTheFile) {
  const std::string model =
      dir.write("cut.bin", vconv_model::shiftModel(10, 0.0).bytes().substr(0, 30));
  const test_support::ProgramRun run = convert(model, nullptr);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("the conversion model <" + model + "> is damaged"), std::string::npos)
      << run.err;
}

}  // namespace
