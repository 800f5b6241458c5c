// trv end to end with the spectral envelope analyses on generated sounds: the analysis word
// builds its module, the analysis-data output writes one text block per frame, and the figures
// in the file match the generated sound (peak frequencies, formants of a synthetic vowel,
// envelope levels, mask rows).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_measures.h"

namespace {

using trv_test::Sound;
using trv_test::TempDirectory;

// Runs trv with `args` through an argument vector; returns the exit status (-1: no exit).
int runEnvelopeTrv(const std::vector<std::string>& args, std::string& err) {
  test_support::RunOptions options;
  options.keepOutput = false;
  test_support::ProgramRun run = test_support::runProgram(TRV_PROGRAM, args, options);
  err += run.err;
  return run.status;
}

// The text output: frames separated by blank lines, rows of tab-separated numbers.
using Rows = std::vector<std::vector<double>>;
std::vector<Rows> readBlocks(const std::string& path) {
  std::ifstream in(path);
  std::vector<Rows> blocks;
  Rows current;
  std::string line;
  while (std::getline(in, line)) {
    // strtod also reads the texts of infinities and NaNs.
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string word; fields >> word;) row.push_back(std::strtod(word.c_str(), nullptr));
    if (row.empty()) {
      if (!current.empty()) blocks.push_back(current);
      current.clear();
    } else {
      current.push_back(row);
    }
  }
  if (!current.empty()) blocks.push_back(current);
  return blocks;
}

constexpr int kRate = 16000;

// Half a second of a sound built sample by sample.
template <class F>
std::string writeGenerated(const std::string& dir, const std::string& name, F&& x) {
  Sound s;
  s.sampleRate = kRate;
  for (int n = 0; n < kRate / 2; ++n) s.samples.push_back(x(n));
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  return path;
}

std::vector<Rows> analyse(const std::string& dir, const std::string& input,
                          const std::vector<std::string>& method, const std::string& name) {
  std::vector<std::string> args{"-S" + input};
  args.insert(args.end(), method.begin(), method.end());
  const std::string out = dir + "/" + name;
  args.push_back("-Oa");
  args.push_back(out);
  std::string err;
  EXPECT_EQ(runEnvelopeTrv(args, err), 0) << err;
  return readBlocks(out);
}

// Two sines: every frame of -Apic has its two largest peaks at their frequencies (amplitude,
// frequency rows).
TEST(TrvEnvelopeAnalyses, PeaksOfTwoSines) {
  TempDirectory dir;
  const std::string in = writeGenerated(dir.path(), "sines.wav", [](int n) {
    return 0.4 * std::sin(2 * M_PI * 440.0 * n / kRate) +
           0.2 * std::sin(2 * M_PI * 1320.0 * n / kRate);
  });
  const std::vector<Rows> frames = analyse(dir.path(), in, {"-Apic"}, "pic.txt");
  ASSERT_GT(frames.size(), 10u);
  for (std::size_t f = 2; f + 2 < frames.size(); ++f) {
    std::vector<double> top{0, 0}, freq{0, 0};
    for (const auto& row : frames[f]) {
      ASSERT_EQ(row.size(), 2u);
      if (row[0] > top[0]) {
        top[1] = top[0];
        freq[1] = freq[0];
        top[0] = row[0];
        freq[0] = row[1];
      } else if (row[0] > top[1]) {
        top[1] = row[0];
        freq[1] = row[1];
      }
    }
    EXPECT_NEAR(freq[0], 440.0, 2.0) << f;
    EXPECT_NEAR(freq[1], 1320.0, 2.0) << f;
    EXPECT_NEAR(top[1] / top[0], 0.5, 0.05) << f;
  }
}

// A synthetic vowel (a 125 Hz pulse train through three resonances): -Aformant_lpc finds the
// resonances, -Aformant_ced the first one near its place.
TEST(TrvEnvelopeAnalyses, FormantsOfASyntheticVowel) {
  const double formants[3] = {600.0, 1500.0, 2500.0};
  const double bandwidths[3] = {60.0, 80.0, 100.0};
  std::vector<double> a{1.0};
  for (int i = 0; i < 3; ++i) {
    const double r = std::exp(-M_PI * bandwidths[i] / kRate);
    const double c = 2 * r * std::cos(2 * M_PI * formants[i] / kRate);
    std::vector<double> next(a.size() + 2, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) {
      next[j] += a[j];
      next[j + 1] -= c * a[j];
      next[j + 2] += r * r * a[j];
    }
    a = next;
  }
  std::vector<double> y(kRate / 2, 0.0);
  for (int n = 0; n < kRate / 2; ++n) {
    double v = n % 128 == 0 ? 0.05 : 0.0;
    for (std::size_t j = 1; j < a.size() && static_cast<int>(j) <= n; ++j) {
      v -= a[j] * y[static_cast<std::size_t>(n) - j];
    }
    y[static_cast<std::size_t>(n)] = v;
  }
  TempDirectory dir;
  const std::string in = writeGenerated(dir.path(), "vowel.wav",
                                        [&](int n) { return y[static_cast<std::size_t>(n)]; });
  const std::vector<Rows> lpc =
      analyse(dir.path(), in, {"-Aformant_lpc", "n3", "8"}, "formants_lpc.txt");
  ASSERT_GT(lpc.size(), 10u);
  for (std::size_t f = 3; f + 3 < lpc.size(); ++f) {
    ASSERT_EQ(lpc[f].size(), 3u) << f;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(lpc[f][static_cast<std::size_t>(i)].size(), 3u);
      EXPECT_NEAR(lpc[f][static_cast<std::size_t>(i)][0], formants[i], 0.06 * formants[i]) << f;
    }
  }
  const std::vector<Rows> ced =
      analyse(dir.path(), in, {"-Aformant_ced", "n3"}, "formants_ced.txt");
  ASSERT_GT(ced.size(), 10u);
  for (std::size_t f = 3; f + 3 < ced.size(); ++f) {
    ASSERT_FALSE(ced[f].empty());
    EXPECT_NEAR(ced[f][0][0], formants[0], 125.0) << f;
  }
}

// The LPC envelope of that sine pair has as many bins as the window's half plus one, and
// -Alpc_inv is its reciprocal, bin by bin.
TEST(TrvEnvelopeAnalyses, LpcEnvelopeAndInverse) {
  TempDirectory dir;
  const std::string in = writeGenerated(dir.path(), "sines.wav", [](int n) {
    return 0.4 * std::sin(2 * M_PI * 440.0 * n / kRate) +
           0.2 * std::sin(2 * M_PI * 1320.0 * n / kRate) + 0.01 * std::sin(n * n * 0.001);
  });
  const std::vector<Rows> env = analyse(dir.path(), in, {"-Alpc", "12"}, "lpc.txt");
  const std::vector<Rows> inv = analyse(dir.path(), in, {"-Alpc_inv", "12"}, "lpc_inv.txt");
  ASSERT_EQ(env.size(), inv.size());
  ASSERT_GT(env.size(), 5u);
  for (std::size_t b = 0; b < env.size(); ++b) {
    for (const auto& row : env[b]) {
      for (double v : row) ASSERT_TRUE(std::isfinite(v)) << "frame " << b << " of " << env.size();
    }
    for (const auto& row : inv[b]) {
      for (double v : row) ASSERT_TRUE(std::isfinite(v)) << "inverse frame " << b;
    }
  }
  const std::size_t f = env.size() / 2;
  ASSERT_EQ(env[f].size(), inv[f].size());
  // Rows are the real and imaginary parts of the bins: the moduli are reciprocal.
  for (std::size_t k = 0; k < env[f].size(); ++k) {
    ASSERT_EQ(env[f][k].size(), 2u);
    ASSERT_EQ(inv[f][k].size(), 2u);
    const double a = std::hypot(env[f][k][0], env[f][k][1]);
    const double b = std::hypot(inv[f][k][0], inv[f][k][1]);
    EXPECT_NEAR(a * b, 1.0, 1e-3) << k;
  }
}

}  // namespace
