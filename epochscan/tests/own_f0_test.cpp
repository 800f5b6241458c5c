// epochscan computing its own f0: the real hv7 beside it (as the build lays them out, or as an
// installation does when TRV_INSTALLED_PREFIX names one) on a generated voiced sound whose
// glottal closures and f0 are known. The f0 step file and the pitch marks are read back with a
// decoder of the SDIF layout written here, not with the program's own readers.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "epochscan/tests/test_support.h"
#include "epochscan/tests/voice_generator.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_writer.h"

namespace {

using epochscan_test::Generated;
using epochscan_test::TempDir;

constexpr int kRate = 44100;
constexpr double kDuration = 2.0;
constexpr double kF0Start = 100.0;
constexpr double kF0End = 180.0;

void write_wav(const std::string& path, const std::vector<double>& samples) {
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, samples);
}

// The first matrix of every frame with the signatures given: (time, column `column` of row 0).
std::vector<std::pair<double, double>> column_of(const std::string& path, const char* frame,
                                                 const char* matrix, int column) {
  std::vector<test_support::SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(path, frames)) << path;
  std::vector<std::pair<double, double>> rows;
  for (const test_support::SdifFrame& f : frames) {
    if (f.signature != frame) continue;
    for (const test_support::SdifMatrix& m : f.matrices) {
      if (m.signature != matrix || m.rows == 0 || m.cols <= static_cast<std::uint32_t>(column)) {
        continue;
      }
      rows.push_back({f.time, m.at(0, static_cast<std::uint32_t>(column))});
    }
  }
  return rows;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `<bin>/epochscan -i v.wav -E -U -T -M -S` on the glide in a fresh folder, with no hv7
// on the search path (PATH holds the system folders only), and checks the f0 step file and the
// marks against the sound's f0 and closures.
void check_own_f0(const std::string& bin) {
  TempDir dir;
  const Generated g = epochscan_test::generate(kRate, kDuration, kF0Start, kF0End);
  write_wav(dir / "v.wav", g.samples);
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  const epochscan_test::Result r =
      epochscan_test::run_program(bin + "/epochscan", {"-i", "v.wav", "-E", "-U", "-T", "-M", "-S"},
                                  dir.path(), env, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The f0 step: one 1FQ0 frame per analysis frame; on every frame whose window (hv7 -M, 4
  // periods of the lowest f0 of 50 Hz: 80 ms) lies inside the sound, within 1 % of the glide.
  const auto f0 = column_of(dir / "PSOv/v.1FQ0.sdif", "1FQ0", "1FQ0", 0);
  ASSERT_GE(f0.size(), 150u);
  int voiced = 0, within = 0;
  double worst = 0;
  for (const auto& [t, value] : f0) {
    if (t < 0.04 || t > kDuration - 0.04) continue;
    const double truth = kF0Start + (kF0End - kF0Start) * t / kDuration;
    const double error = std::fabs(value - truth) / truth;
    worst = std::max(worst, error);
    ++voiced;
    within += error <= 0.01;
  }
  EXPECT_GE(voiced, 180);
  EXPECT_EQ(within, voiced) << "worst relative f0 error " << worst;

  // The marks: the voiced marks of the 1VUT file on the closures, after the median lag of the
  // marks behind the closures (the analysis marks the energy of each period, which follows the
  // closure by a fixed delay of the formant filters).
  // The 1VUT file: one frame per mark at its time, holding its flag (1 voiced).
  std::vector<double> marks;
  for (const auto& [t, flag] : column_of(dir / "PSOv/v.1VUT.sdif", "1VUV", "1VUT", 0)) {
    if (flag == 1 && t > 0) marks.push_back(t);
  }
  ASSERT_GT(marks.size(), 100u);
  std::vector<double> lags;
  for (double m : marks) {
    const auto next = std::lower_bound(g.pulses.begin(), g.pulses.end(), m);
    double best = 1e9;
    if (next != g.pulses.end()) best = m - *next;
    if (next != g.pulses.begin() && std::fabs(m - *(next - 1)) < std::fabs(best)) {
      best = m - *(next - 1);
    }
    lags.push_back(best);
  }
  const double lag = median(lags);
  int close = 0;
  for (double l : lags) close += std::fabs(l - lag) <= 0.0005;
  EXPECT_GE(close, static_cast<int>(marks.size()) * 95 / 100)
      << close << " of " << marks.size() << " marks within 0.5 ms, median lag " << lag * 1000
      << " ms";
  const double closures = static_cast<double>(g.pulses.size());
  EXPECT_LE(std::fabs(static_cast<double>(marks.size()) - closures), 0.05 * closures)
      << marks.size() << " marks for " << g.pulses.size() << " closures";

  std::printf(
      "f0: worst relative error %.4f %% over %d frames; marks: %d of %zu within 0.5 ms "
      "of the closures after a median lag of %.3f ms, %zu marks for %zu closures\n",
      worst * 100, voiced, close, marks.size(), lag * 1000, marks.size(), g.pulses.size());

  // The 1PSO file was written.
  EXPECT_FALSE(column_of(dir / "PSOv/v.1PSO.sdif", "1PSO", "1PSO", 0).empty());
}

TEST(OwnF0, BuiltHv7BesideEpochscan) {
  std::string program = EPOCHSCAN_PROGRAM;
  check_own_f0(program.substr(0, program.rfind('/')));
}

// A harmonic source with faint components at f0/2 and its odd multiples, 20 and 30 dB under
// its fundamental: epochscan's f0 (hv7's) is the harmonic series', not the half below it, on
// every voiced frame.
TEST(OwnF0, FaintSubharmonicComponentsLeaveTheF0) {
  std::string program = EPOCHSCAN_PROGRAM;
  const std::string bin = program.substr(0, program.rfind('/'));
  const double f0 = 220.0, seconds = 0.5;
  for (const double below : {20.0, 30.0}) {
    SCOPED_TRACE(std::to_string(below) + " dB down");
    TempDir dir;
    std::vector<double> samples(static_cast<std::size_t>(seconds * kRate));
    const double sub = 0.3 * std::pow(10.0, -below / 20.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0.0;
      for (int h = 1; h * f0 < 4000.0; ++h) {
        v += 0.3 / h * std::sin(2.0 * M_PI * h * f0 * t + 0.7 * h * h);
        v += sub * std::sin(2.0 * M_PI * (h - 0.5) * f0 * t + 0.3 * h);
      }
      samples[i] = v;
    }
    write_wav(dir / "v.wav", samples);
    const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    const epochscan_test::Result r = epochscan_test::run_program(
        bin + "/epochscan", {"-i", "v.wav", "-E", "-U", "-T", "-M", "-S"}, dir.path(), env,
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<double> voiced;
    int low = 0;
    for (const auto& [t, value] : column_of(dir / "PSOv/v.1FQ0.sdif", "1FQ0", "1FQ0", 0)) {
      if (t < 0.05 || t > seconds - 0.05 || !(value > 0.0)) continue;
      voiced.push_back(value);
      low += value < 0.75 * f0;
    }
    ASSERT_GE(voiced.size(), 30u);
    EXPECT_EQ(low, 0) << "of " << voiced.size() << " voiced frames";
    EXPECT_NEAR(median(voiced), f0, 0.01 * f0);
  }
}

// The CI's installation step runs this test with the installed prefix named: the installed
// epochscan finds hv7 in the installation's helper folder (libexec/trv), not on the search path.
TEST(OwnF0, InstalledEpochscanStartsTheInstalledHv7) {
  const char* prefix = std::getenv("TRV_INSTALLED_PREFIX");
  if (prefix == nullptr || prefix[0] == '\0') GTEST_SKIP() << "TRV_INSTALLED_PREFIX is not set";
  check_own_f0(std::string(prefix) + "/bin");
}

}  // namespace
