// trv end to end with the spectral envelope analyses on generated sounds: the analysis word
// builds its module, the analysis-data output writes one text block per frame, and the figures
// in the file match the generated sound (peak frequencies, formants of a synthetic vowel,
// envelope levels, mask rows). The envelopes' SDIF files (their default output) are read back
// by the tests' own SDIF decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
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

// ---- SDIF files of the envelope analyses ------------------------------------------------------

using test_support::SdifFrame;
using test_support::SdifMatrix;

// Noise through one resonance at 1 kHz: an envelope of finite, smooth levels.
std::string resonantNoise(const std::string& dir) {
  std::uint32_t seed = 12345u;
  double y1 = 0.0;
  double y2 = 0.0;
  const double r = 0.97;
  const double c = 2 * r * std::cos(2 * M_PI * 1000.0 / kRate);
  return writeGenerated(dir, "noise.wav", [&](int) {
    seed = seed * 1664525u + 1013904223u;
    const double e = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
    const double y = e + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  });
}

std::vector<SdifFrame> analyseToSdif(const std::string& dir, const std::string& input,
                                     std::vector<std::string> args, const std::string& name) {
  args.insert(args.begin(), "-S" + input);
  args.push_back(dir + "/" + name);
  std::string err;
  EXPECT_EQ(runEnvelopeTrv(args, err), 0) << err;
  std::vector<SdifFrame> frames;
  EXPECT_TRUE(test_support::readSdif(dir + "/" + name, frames)) << name;
  return frames;
}

// Without an output form the envelope analyses write SDIF gabarit files: an IGBG header frame
// (mode, rate, channels, FFT size, frame count) with its stream map, then one frame per analysis
// frame whose spectrum is the one the text output gives as real and imaginary parts: amplitude
// and phase for -Alpc, amplitude for -Aced and -Atenv.
TEST(TrvEnvelopeSdif, DefaultFilesHoldTheSpectrumOfTheTextOutput) {
  struct Case {
    std::vector<std::string> method;
    int mode;
  };
  const Case cases[] = {{{"-Alpc", "12"}, 3}, {{"-Aced"}, 1}, {{"-Atenv"}, 1}};
  TempDirectory dir;
  const std::string in = resonantNoise(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method[0]);
    const std::vector<SdifFrame> sdif = analyseToSdif(dir.path(), in, c.method, "env.sdif");
    const std::vector<Rows> text = analyse(dir.path(), in, c.method, "env.txt");
    ASSERT_GT(sdif.size(), 10u);
    const SdifFrame& header = sdif[0];
    EXPECT_EQ(header.signature, "IGBG");
    EXPECT_EQ(header.stream, 1u);
    EXPECT_EQ(header.time, -1.0);
    ASSERT_EQ(header.matrices.size(), 2u);
    const SdifMatrix& info = header.matrices[0];
    ASSERT_EQ(info.values.size(), 5u);
    EXPECT_EQ(info.values[0], c.mode);
    EXPECT_EQ(info.values[1], kRate);
    EXPECT_EQ(info.values[2], 1.0);
    const std::size_t bins = static_cast<std::size_t>(info.values[3]) / 2 + 1;
    EXPECT_EQ(info.values[4], static_cast<double>(sdif.size() - 1));  // frames written
    EXPECT_EQ(header.matrices[1].signature, "XS2C");
    EXPECT_EQ(header.matrices[1].values, (std::vector<double>{0, 0}));
    ASSERT_EQ(text.size(), sdif.size() - 1);
    const std::string signature = "1GB" + std::to_string(c.mode);
    double previous = -1.0;
    for (std::size_t f = 1; f < sdif.size(); ++f) {
      SCOPED_TRACE(f);
      const SdifFrame& frame = sdif[f];
      ASSERT_EQ(frame.signature, signature);
      EXPECT_EQ(frame.stream, 0u);
      EXPECT_GT(frame.time, previous);
      previous = frame.time;
      ASSERT_EQ(frame.matrices.size(), 2u);
      EXPECT_EQ(frame.matrices[0].signature, "IGBF");
      const SdifMatrix& m = frame.matrices[1];
      ASSERT_EQ(m.signature, signature);
      ASSERT_EQ(m.rows, bins);
      ASSERT_EQ(m.cols, c.mode == 3 ? 2u : 1u);
      const Rows& rows = text[f - 1];
      ASSERT_EQ(rows.size(), bins);
      for (std::size_t k = 0; k < bins; ++k) {
        const double a = std::hypot(rows[k][0], rows[k][1]);
        // The text has six decimals; the file holds single-precision floats.
        ASSERT_NEAR(m.at(static_cast<std::uint32_t>(k), 0), a, 2e-6 + 1e-6 * a) << k;
        if (c.mode == 3 && a > 1e-3) {
          const double phase = std::atan2(rows[k][1], rows[k][0]);
          const double d = std::remainder(m.at(static_cast<std::uint32_t>(k), 1) - phase, 2 * M_PI);
          ASSERT_NEAR(d, 0.0, 1e-5 / a + 1e-6) << k;
        }
      }
    }
  }
}

// -OE writes the LPC envelope as its filter: an IGEN header (rate, channels, FFT size), then per
// analysis frame a 1ARA frame with the gain, the coefficients (the first one 1) and the window
// information. The gain over the filter's response at each bin is the envelope of the default
// file at the same time.
TEST(TrvEnvelopeSdif, LpcFilterFramesGiveTheEnvelope) {
  TempDirectory dir;
  const std::string in = resonantNoise(dir.path());
  const std::vector<SdifFrame> filters =
      analyseToSdif(dir.path(), in, {"-Alpc", "12", "-OE"}, "lpc_filter.sdif");
  const std::vector<SdifFrame> spectra =
      analyseToSdif(dir.path(), in, {"-Alpc", "12"}, "lpc_spectra.sdif");
  ASSERT_GT(filters.size(), 10u);
  ASSERT_EQ(filters.size(), spectra.size());
  const SdifFrame& header = filters[0];
  EXPECT_EQ(header.signature, "IGEN");
  EXPECT_EQ(header.stream, 1u);
  ASSERT_EQ(header.matrices.size(), 2u);
  ASSERT_EQ(header.matrices[0].values.size(), 3u);
  EXPECT_EQ(header.matrices[0].values[0], kRate);
  EXPECT_EQ(header.matrices[0].values[1], 1.0);
  const double n = header.matrices[0].values[2];
  EXPECT_EQ(n, spectra[0].matrices[0].values[3]);
  for (std::size_t f = 1; f < filters.size(); ++f) {
    SCOPED_TRACE(f);
    const SdifFrame& frame = filters[f];
    ASSERT_EQ(frame.signature, "1ARA");
    EXPECT_EQ(frame.stream, 0u);
    EXPECT_EQ(frame.time, spectra[f].time);
    ASSERT_EQ(frame.matrices.size(), 3u);
    ASSERT_EQ(frame.matrices[0].signature, "1GAI");
    const double gain = frame.matrices[0].values.at(0);
    const SdifMatrix& a = frame.matrices[1];
    ASSERT_EQ(a.signature, "1ARA");
    ASSERT_EQ(a.rows, 13u);
    EXPECT_EQ(a.values[0], 1.0);
    EXPECT_EQ(frame.matrices[2].signature, "IWIN");
    const SdifMatrix& envelope = spectra[f].matrices[1];
    for (std::uint32_t k = 0; k < envelope.rows; ++k) {
      std::complex<double> response = 0.0;
      for (std::uint32_t i = 0; i < a.rows; ++i) {
        response += a.values[i] * std::polar(1.0, -2 * M_PI * k * i / n);
      }
      const double expected = gain / std::abs(response);
      // Within 0.25 dB: the filter's sharpest resonances magnify the rounding of its
      // single-precision coefficients.
      ASSERT_NEAR(20 * std::log10(envelope.at(k, 0) / expected), 0.0, 0.25) << k;
    }
  }
}

// The amplitudes of every frame of an envelope analysis's SDIF file (its default output).
std::vector<std::vector<double>> frameAmplitudes(const std::vector<SdifFrame>& frames) {
  std::vector<std::vector<double>> out;
  for (std::size_t f = 1; f < frames.size(); ++f) {
    const SdifMatrix& m = frames[f].matrices.at(1);
    out.emplace_back();
    for (std::uint32_t k = 0; k < m.rows; ++k) out.back().push_back(m.at(k, 0));
  }
  return out;
}

// Envelope scaling of the LPC envelope, on every road, against the same envelope unscaled (E0)
// and scaled by 1 at level 1 (R: E0 times the window's energy normalisation). The contrast
// factor a scales the log envelope about its mean, at level 0 when none is given: with the mean
// log amplitude over the full spectrum (-envscal-ml) ln E = a (ln R - mean ln R); with the
// default weighted mean ln E - ln R is one constant per frame for a = 1. The dynamic mode
// (-envscal-dl with a file of triples "frequency above below") scales the deviation D = ln E0 - T
// from the cepstrally smoothed envelope T by the factor above or below: ln E = T + 2 D where
// D > 0, T + D / 2 where D < 0, at level 1. T keeps the cepstrum of ln E0 up to the lifter order
// (13 for 700 Hz at 16 kHz) under a falling half Hamming window, taken here by a direct DFT.
TEST(TrvEnvelopeAnalyses, LpcEnvelopeScaling) {
  TempDirectory dir;
  const std::string in = resonantNoise(dir.path());
  {
    std::ofstream triples(dir.path() + "/dynamic.txt");
    triples << "1\n0 1000 2 0.5\n";
  }
  auto run = [&](std::vector<std::string> scaling, const std::string& name) {
    scaling.insert(scaling.begin(), {"-Alpc", "12"});
    return frameAmplitudes(analyseToSdif(dir.path(), in, scaling, name));
  };
  const auto E0 = run({}, "e0.sdif");
  const auto R = run({"-envscal-ml", "1,1"}, "r.sdif");
  const auto half = run({"-envscal-ml", "0.5"}, "h.sdif");
  const auto level = run({"-envscal", "1"}, "l.sdif");
  const auto dynamic = run({"-envscal-dl", dir.path() + "/dynamic.txt,1"}, "d.sdif");
  ASSERT_GT(E0.size(), 10u);
  for (const auto* scaled : {&R, &half, &level, &dynamic}) ASSERT_EQ(scaled->size(), E0.size());
  // The files hold single-precision amplitudes.
  auto expectAmplitude = [](double measured, double expectedLog, const char* what) {
    const double expected = std::exp(expectedLog);
    ASSERT_NEAR(measured, expected, 1e-5 * expected) << what;
  };
  const int order = 13;
  std::vector<double> lifter(order + 1);
  for (int j = 0; j <= order; ++j) lifter[j] = 0.54 + 0.46 * std::cos(M_PI * j / order);
  for (std::size_t f = 0; f < E0.size(); f += 7) {
    SCOPED_TRACE(f);
    const std::size_t n = E0[f].size();
    ASSERT_EQ(n, 513u);
    std::vector<double> r(n), e0(n);
    for (std::size_t k = 0; k < n; ++k) {
      r[k] = std::log(R[f][k]);
      e0[k] = std::log(E0[f][k]);
    }
    const double mean =
        (2.0 * std::accumulate(r.begin(), r.end(), 0.0) - r[0] - r[n - 1]) / (2.0 * n - 2.0);
    double offset = 0.0;
    for (std::size_t k = 0; k < n; ++k) offset += (std::log(level[f][k]) - r[k]) / n;
    for (std::size_t k = 0; k < n; ++k) {
      expectAmplitude(half[f][k], 0.5 * (r[k] - mean), "-envscal-ml 0.5");
      expectAmplitude(level[f][k], r[k] + offset, "-envscal 1");
    }
    // The cepstrum of ln E0 up to the lifter order, over the M = 2n - 2 points of its spectrum.
    const std::size_t M = 2 * n - 2;
    std::vector<long double> c(order + 1, 0.0L);
    for (int m = 0; m <= order; ++m) {
      for (std::size_t k = 0; k < M; ++k) {
        const double v = k < n ? e0[k] : e0[M - k];
        c[m] += v * std::cos(2.0L * M_PI * k * m / M);
      }
      c[m] /= M;
    }
    for (std::size_t k = 0; k < n; ++k) {
      long double t = 0.0L;
      for (int m = 0; m <= order; ++m) t += lifter[m] * c[m] * std::cos(2.0L * M_PI * k * m / M);
      const double T = static_cast<double>(t);
      const double D = e0[k] - T;
      expectAmplitude(dynamic[f][k], T + (D > 0.0 ? 2.0 * D : 0.5 * D), "-envscal-dl");
    }
  }
}

// The true-envelope module writes with every frame the cepstrum of that frame's envelope, also
// when the analysis holds frames back (-P1) and finishes several at once at the end: its first
// coefficient is the mean log amplitude of the envelope over the full spectrum. The input is
// white noise fading by 20 nepers a second, so that every frame lies lower than the one before.
TEST(TrvEnvelopeSdif, TrueEnvelopeCepstrumBelongsToItsFrame) {
  TempDirectory dir;
  std::uint32_t seed = 777u;
  const std::string in = writeGenerated(dir.path(), "fading.wav", [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return std::exp(-20.0 * n / kRate) * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
  });
  const std::vector<SdifFrame> cepstra =
      analyseToSdif(dir.path(), in, {"-Atenv", "-P1", "-OE"}, "cepstra.sdif");
  const std::vector<SdifFrame> envelopes =
      analyseToSdif(dir.path(), in, {"-Atenv", "-P1"}, "envelopes.sdif");
  ASSERT_GT(cepstra.size(), 30u);
  ASSERT_EQ(cepstra.size(), envelopes.size());
  EXPECT_EQ(cepstra[0].signature, "IGEN");
  double previous = 1e300;
  for (std::size_t f = 1; f < cepstra.size(); ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(cepstra[f].signature, "1CEC");
    ASSERT_EQ(cepstra[f].time, envelopes[f].time);
    const SdifMatrix& c = cepstra[f].matrices.at(1);
    ASSERT_EQ(c.signature, "1CEC");
    ASSERT_GT(c.rows, 2u);
    const SdifMatrix& e = envelopes[f].matrices.at(1);
    const std::uint32_t n = e.rows;
    ASSERT_EQ(n, 513u);
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const double v = std::log(e.at(k, 0));
      sum += (k == 0 || k == n - 1) ? v : 2.0 * v;
    }
    const double meanLog = sum / (2.0 * n - 2.0);
    EXPECT_NEAR(c.at(0, 0), meanLog, 1e-4);
    // The fading input: every frame after the first few lies lower than the one before.
    if (f > 4) {
      EXPECT_LT(meanLog, previous);
    }
    previous = meanLog;
  }
}

}  // namespace
