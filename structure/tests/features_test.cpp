// The feature extractors and their tables: analysis window, pitch-class map, row median filter,
// mel cepstrum, spectral contrast, harmonic and timbre features.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/analysis_window.h"
#include "common/pitch_class_map.h"
#include "common/row_median_filter.h"
#include "structure/features/harmonic_features.h"
#include "structure/features/mel_cepstrum.h"
#include "structure/features/spectral_contrast.h"
#include "structure/features/timbre_features.h"

namespace oscorstructure {

using oscorcommon::buildPitchClassMap;
using oscorcommon::makeAnalysisWindow;
using oscorcommon::medianFilterRows;
namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// Wraps one list as a 1 x n matrix, because the median filter works along matrix rows. rowOf turns
// the filtered row back into a vector that one EXPECT_EQ can compare whole.
KelvoMatrix<double> rowMatrix(const std::vector<double>& row) {
  KelvoMatrix<double> m;
  m.resize(1, static_cast<int>(row.size()));
  for (std::size_t j = 0; j < row.size(); ++j) m(0, static_cast<int>(j)) = row[j];
  return m;
}

std::vector<double> rowOf(const KelvoMatrix<double>& m) {
  std::vector<double> v;
  for (int j = 0; j < m.ncols(); ++j) v.push_back(m(0, j));
  return v;
}

// Starts at phase zero and holds exactly n samples, which the frame count cases rely on.
KelvoVector<double> sine(int n, double freq, double rate, double amplitude) {
  KelvoVector<double> s;
  s.resize(n, 0.0);
  for (int i = 0; i < n; ++i) s.data()[i] = amplitude * std::sin(kTwoPi * freq * i / rate);
  return s;
}

TEST(StructureWindow, KindsAndScaling) {
  int half = 0;
  KelvoVector<double> w;
  // An even length loses one sample so that the window has a middle one: 882 gives 881 samples
  // centred on index 440. The unscaled Blackman values add up to 0.42 * 880 = 369.6, so scaling
  // the total to 2 turns the peak of 1 into 2 / 369.6.
  makeAnalysisWindow(0, 882, half, w);
  EXPECT_EQ(w.size(), 881);
  EXPECT_EQ(half, 440);
  EXPECT_NEAR(w.data()[440], 2.0 / 369.6, 1e-12);
  EXPECT_NEAR(w.data()[0], 0.0, 1e-15);
  makeAnalysisWindow(0, 881, half, w);
  EXPECT_EQ(w.size(), 881);
  EXPECT_EQ(half, 440);

  makeAnalysisWindow(1, 7, half, w);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(w.data()[i], 2.0 / 7.0, 1e-15);
  makeAnalysisWindow(3, 5, half, w);
  // This Hann form leaves out the zero end points. Its raw values 0.25, 0.75, 1, 0.75, 0.25 add up
  // to 3, and the factor 2 / 3 gives this list.
  const double hann[5] = {1.0 / 6, 0.5, 2.0 / 3, 0.5, 1.0 / 6};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w.data()[i], hann[i], 1e-12);
  makeAnalysisWindow(2, 5, half, w);
  // The raw Hamming values 0.08, 0.54, 1, 0.54, 0.08 add up to 2.24, so each is multiplied by 2 /
  // 2.24.
  const double hamming[5] = {0.0714286, 0.4821429, 0.8928571, 0.4821429, 0.0714286};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w.data()[i], hamming[i], 1e-7);
  for (int kind = 0; kind < 4; ++kind) {
    makeAnalysisWindow(kind, 100, half, w);
    double sum = 0.0;
    // The bound is w.size() and not 100, since the window can come out shorter than the length
    // asked for.
    for (int i = 0; i < w.size(); ++i) sum += w.data()[i];
    EXPECT_NEAR(sum, 2.0, 1e-13) << kind;
  }
}

TEST(StructurePitchClassMap, WorkedBandOfTheHarmonicFeatures) {
  KelvoMatrix<double> weights;
  KelvoMatrix<int> classes;
  int first = 0;
  // Bins are 11025 / 2048 = 5.383 Hz apart. 77 Hz falls at 14.3 and 1500 Hz at 278.6, so bins 15
  // to 278 are kept, which makes 264 columns. Column j stands for bin first + j.
  buildPitchClassMap(2048, 11025.0, 77.0, 1500.0, weights, classes, first);
  EXPECT_EQ(first, 15);
  ASSERT_EQ(weights.ncols(), 264);
  ASSERT_EQ(weights.nrows(), 2);
  EXPECT_EQ(classes(0, 0), 3);
  EXPECT_EQ(classes(1, 0), 4);
  // Bin 15 is 80.75 Hz, or 39.648 on the semitone scale where 440 Hz is 69. It is shared by its
  // neighbours 39 (class 3) and 40 (class 4). With d the distance to a neighbour, the weight is
  // 0.5 + 0.5 * tanh(pi * (1 - 2d)): d = 0.648 gives 0.134 and d = 0.352 gives 0.866.
  EXPECT_NEAR(weights(0, 0), 0.13434, 5e-6);
  EXPECT_NEAR(weights(1, 0), 0.86566, 5e-6);
  // Bins 81 and 82 (436.05 and 441.43 Hz) feed A with 0.9869 and 0.9962.
  const int a81 = classes(0, 81 - first) == 9 ? 0 : 1;
  EXPECT_EQ(classes(a81, 81 - first), 9);
  EXPECT_NEAR(weights(a81, 81 - first), 0.9869, 5e-5);
  // Class 9 may sit in either row, so its row is looked up before the weight is read.
  const int a82 = classes(0, 82 - first) == 9 ? 0 : 1;
  EXPECT_EQ(classes(a82, 82 - first), 9);
  EXPECT_NEAR(weights(a82, 82 - first), 0.9962, 5e-5);
  int largest = 0;
  for (int k = 0; k < classes.size(); ++k) largest = std::max(largest, classes.data()[k]);
  // Classes run from 0 to 11; a 12 here would mean that the upper neighbour of class 11 did not
  // wrap to 0.
  EXPECT_EQ(largest, 11);
  for (int j = 0; j < weights.ncols(); ++j) {
    // Two weights add up to 1 only when they go to different classes. A bin exactly on a semitone
    // names the same class in both rows and is left out here.
    if (classes(0, j) != classes(1, j)) {
      EXPECT_NEAR(weights(0, j) + weights(1, j), 1.0, 1e-12);
    }
  }
}

TEST(StructurePitchClassMap, EdgesOnBinsAreExcluded) {
  KelvoMatrix<double> weights;
  KelvoMatrix<int> classes;
  int first = 0;
  // N = 64 at 6400 Hz: bins 100 Hz apart.
  buildPitchClassMap(64, 6400.0, 200.0, 500.0, weights, classes, first);
  // Both limits are exclusive: 200 and 500 Hz are themselves bins 2 and 5, so only bins 3 and 4
  // remain.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(weights.ncols(), 2);  // 300 and 400 Hz
  buildPitchClassMap(64, 6400.0, 150.0, 1e6, weights, classes, first);
  // 150 Hz lies between bins 1 and 2, so the first bin is 2. The huge upper limit is cut back to
  // the last bin below 3200 Hz.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(first + weights.ncols() - 1, 31);  // never the bin at half the rate
  // A whole-class bin: 440 Hz exactly (N = 64 at 28160 Hz, bin 1).
  buildPitchClassMap(64, 28160.0, 400.0, 460.0, weights, classes, first);
  ASSERT_EQ(weights.ncols(), 1);
  // With no fractional part, both neighbours are the same semitone. The distance is 0, so the
  // weight is the formula's maximum, about 0.998, and not 1.
  EXPECT_EQ(classes(0, 0), classes(1, 0));
  EXPECT_NEAR(weights(0, 0), 0.5 + 0.5 * std::tanh(3.14159265358979323846), 1e-12);
}

TEST(StructureMedianFilter, WorkedRowsAndLimits) {
  struct Case {
    std::vector<double> row;
    int n;
    std::vector<double> want;
  };
  // A window of n covers columns j - n / 2 to j - n / 2 + n - 1, with zeros outside the row, and
  // an even n averages the two middle values. For {1, 3, 5, 7} and n = 2, column 0 sees 0 and 1
  // and gives 0.5. With n = 4 the second row's column 1 sees 0, 4, 0, 4 and gives 2. A window
  // longer than the row (n = 5 on four values) leaves the row unchanged, and so does n = 1.
  const Case cases[] = {
      {{1, 3, 5, 7}, 2, {0.5, 2, 4, 6}},         {{4, 0, 4, 4}, 3, {0, 4, 4, 4}},
      {{4, 0, 4, 4}, 4, {0, 2, 4, 2}},           {{4, 0, 4, 4}, 5, {4, 0, 4, 4}},
      {{4, 0, 4, 4}, 1, {4, 0, 4, 4}},           {{0, 0, 9, 0, 0}, 3, {0, 0, 0, 0, 0}},
      {{0, 0, 9, 0, 0}, 2, {0, 0, 4.5, 4.5, 0}}, {{0, 0, 0, 0}, 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    KelvoMatrix<double> m = rowMatrix(c.row);
    medianFilterRows(m, c.n);
    EXPECT_EQ(rowOf(m), c.want) << "n = " << c.n;
  }
}

TEST(StructureMedianFilter, MatchesANaiveMedianOnEveryRow) {
  KelvoMatrix<double> m;
  m.resize(3, 40);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 40; ++c) m(r, c) = std::fabs(std::sin(1.7 * c + r)) * (c % 7);
  }
  const KelvoMatrix<double> before(m);
  KelvoMatrix<double> copy;
  copy = m;
  for (int n : {6, 7, 10}) {
    KelvoMatrix<double> f;
    f = copy;
    // The filter overwrites its argument, so it runs on f while copy keeps the raw values for the
    // naive median and for the next n.
    medianFilterRows(f, n);
    const int h = n / 2;
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 40; ++j) {
        std::vector<double> w;
        // An even n reaches one column further to the left: n = 6 covers j - 3 to j + 2.
        for (int c = j - h; c < j - h + n; ++c) w.push_back(c >= 0 && c < 40 ? copy(r, c) : 0.0);
        std::sort(w.begin(), w.end());
        const double want = n % 2 ? w[h] : 0.5 * (w[h - 1] + w[h]);
        EXPECT_DOUBLE_EQ(f(r, j), want) << n << " " << r << " " << j;
      }
    }
  }
}

TEST(StructureMelCepstrum, BandLayout) {
  MelFilterBank bank;
  buildMelFilterBank(1024, 11025.0, bank);
  ASSERT_EQ(bank.evenBand.size(), 511);
  // Collects the bins of one band and checks that its weights add up to 1. Neighbouring bands
  // overlap, so a bin can feed two bands and has one entry in each table. The lambda holds bank by
  // reference, so it reads the new layout after the bank is rebuilt below.
  auto binsOf = [&](int band) {
    std::vector<int> bins;
    double sum = 0.0;
    for (int e = 0; e < bank.evenBand.size(); ++e) {
      // A zero weight means that the bin does not feed the band, whatever band number stands
      // beside it. Entry e belongs to bin e + 1, because bin 0 has no entry.
      if (bank.evenWeight.data()[e] != 0.0f && bank.evenBand.data()[e] == band) {
        bins.push_back(e + 1);
        sum += bank.evenWeight.data()[e];
      }
      if (bank.oddWeight.data()[e] != 0.0f && bank.oddBand.data()[e] == band) {
        bins.push_back(e + 1);
        sum += bank.oddWeight.data()[e];
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << band;
    return bins;
  };
  std::vector<int> b0 = binsOf(0);
  EXPECT_EQ(b0.front(), 1);
  EXPECT_EQ(b0.back(), 7);
  std::vector<int> b1 = binsOf(1);
  EXPECT_EQ(b1.front(), 4);
  EXPECT_EQ(b1.back(), 11);
  std::vector<int> b39 = binsOf(39);
  EXPECT_EQ(b39.front(), 454);
  EXPECT_EQ(b39.back(), 511);
  // 58 is 511 - 454 + 1, so the top band has no gap and lists no bin twice.
  EXPECT_EQ(b39.size(), 58u);
  // Called for the check of the weight sum inside binsOf; the returned bins are not needed.
  for (int b = 2; b < 39; ++b) binsOf(b);
  buildMelFilterBank(2048, 11025.0, bank);
  EXPECT_EQ(binsOf(0).back(), 14);
  EXPECT_EQ(binsOf(39).front(), 908);
  EXPECT_EQ(binsOf(39).back(), 1023);
}

TEST(StructureMelCepstrum, DctAndCompression) {
  KelvoMatrix<double> dct;
  makeDctMatrix(40, 13, dct);
  // The 13 columns must be orthonormal: each has length 1 and any two are perpendicular.
  for (int a = 0; a < 13; ++a) {
    for (int b = 0; b < 13; ++b) {
      double dot = 0.0;
      for (int i = 0; i < 40; ++i) dot += dct(i, a) * dct(i, b);
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-13);
    }
  }
  // Column 0 is the constant 1 / sqrt(40), which makes the first coefficient a scaled sum of the
  // compressed bands.
  EXPECT_DOUBLE_EQ(dct(0, 0), 0.15811388300841897);
  float energies[40] = {};
  double out[13];
  // An all-zero frame must give exact zeros, not the -10 that an empty band gets beside a louder
  // one.
  bandsToCepstrum(energies, out, 1, dct);
  for (double v : out) EXPECT_EQ(v, 0.0);
  energies[5] = 1.0f;  // one band at E = 1 (compressed 0), every other at -10
  bandsToCepstrum(energies, out, 1, dct);
  // The 39 empty bands add -10 each and the full one adds 0, so out[0] is -390 / sqrt(40), about
  // -61.66.
  EXPECT_NEAR(out[0], -10.0 * 39 * 0.15811388300841897, 1e-4);
}

TEST(StructureContrast, BandsAndValues) {
  SpectralContrastBands bands;
  makeSpectralContrastBands(2048, bands);
  const int want2048[6] = {2, 2, 4, 7, 13, 26};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(bands.neighbourCount.data()[b], want2048[b]);
  makeSpectralContrastBands(1024, bands);
  const int want1024[6] = {1, 1, 2, 4, 7, 13};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(bands.neighbourCount.data()[b], want1024[b]);

  // 513 values are bins 0 to 512 of a 1024-point spectrum, matching the bands built last.
  std::vector<float> power(513, 0.0f);
  double out[12];
  computeSpectralContrast(power.data(), bands, out, 1);
  for (int b = 0; b < 6; ++b) {
    // Silence is floored at 2^-52 before the logarithm, which gives -36.04. Peak and valley are
    // then equal, so the contrast in out[6 + b] is 0.
    EXPECT_NEAR(out[b], -36.04365338911715, 1e-9);
    EXPECT_EQ(out[6 + b], 0.0);
  }
  // Band 0 (bins 0 .. 16, k = 1): peak = ln(max), valley = ln(min).
  for (int k = 0; k <= 512; ++k)
    power[static_cast<std::size_t>(k)] = 1.0f + static_cast<float>(k % 5);
  computeSpectralContrast(power.data(), bands, out, 1);
  // The powers cycle through 1 to 5. The valley is ln(1) = 0, so the contrast equals the peak,
  // ln(5).
  EXPECT_NEAR(out[0], std::log(5.0), 1e-6);
  EXPECT_NEAR(out[6], std::log(5.0), 1e-6);
}

TEST(StructureHarmonicFeatures, SineOf440HzLandsOnA) {
  const KelvoVector<double> s = sine(11025, 440.0, 11025.0, 0.5);
  KelvoMatrix<double> f;
  FrameGrid grid;
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeHarmonicFeatures(s, 11025.0, 882, 294, 77.0, 1500.0, 0.001, f, grid, nullptr, segment);
  // The window is 881 samples long, so the first frame is centred on sample 440. Rows are pitch
  // classes and columns are frames.
  EXPECT_EQ(grid.first, 440);
  ASSERT_EQ(f.nrows(), 12);
  ASSERT_EQ(f.ncols(), grid.count);
  EXPECT_EQ(grid.count, (11025 - 881) / 294 + 1);
  for (int i = 0; i < f.ncols(); ++i) {
    EXPECT_NEAR(f(9, i), 1.0, 1e-12);
    for (int r = 0; r < 12; ++r) {
      EXPECT_GE(f(r, i), 0.0);
      if (r != 9) {
        EXPECT_LT(f(r, i), 0.5);
      }
    }
  }
}

TEST(StructureHarmonicFeatures, FrameCounts) {
  struct Case {
    int length;
    int frames;
  };
  // A frame must fit whole: 880 samples are one too few, and the second frame needs 881 + 294 =
  // 1175. Even without frames the matrix keeps its 12 rows.
  for (const Case& c : {Case{880, 0}, Case{881, 1}, Case{1174, 1}, Case{1175, 2}}) {
    const KelvoVector<double> s = sine(c.length, 300.0, 11025.0, 0.5);
    KelvoMatrix<double> f;
    FrameGrid grid;
    oscorcommon::ProgressSegment segment;
    segment.span = 1.0;
    computeHarmonicFeatures(s, 11025.0, 882, 294, 77.0, 1500.0, 0.001, f, grid, nullptr, segment);
    EXPECT_EQ(grid.count, c.frames) << c.length;
    EXPECT_EQ(f.ncols(), c.frames);
    EXPECT_EQ(f.nrows(), 12);
  }
  KelvoMatrix<double> f;
  FrameGrid grid;
  oscorcommon::ProgressSegment segment;
  // A hop of 0 would never advance, so it has to be refused with an exception.
  EXPECT_THROW(computeHarmonicFeatures(sine(2000, 300.0, 11025.0, 0.5), 11025.0, 882, 0, 77.0,
                                       1500.0, 0.001, f, grid, nullptr, segment),
               std::exception);
}

TEST(StructureTimbreFeatures, SilenceAndCancel) {
  KelvoVector<double> s;
  s.resize(4000, 0.0);
  const FrameGrid grid = makeFrameGrid(4000, 220, 147);
  KelvoMatrix<double> mfcc;
  // The matrices are sized before the call, with one row per frame, the transpose of the harmonic
  // layout.
  mfcc.resize(grid.count, 13);
  KelvoMatrix<double> contrast;
  contrast.resize(grid.count, 12);
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeTimbreFeatures(s, 11025.0, 441, grid, mfcc, &contrast, segment);
  for (int t = 0; t < grid.count; ++t) {
    for (int j = 0; j < 13; ++j) EXPECT_EQ(mfcc(t, j), 0.0);
    for (int b = 0; b < 6; ++b) {
      EXPECT_NEAR(contrast(t, b), -36.04365338911715, 1e-9);
      EXPECT_EQ(contrast(t, 6 + b), 0.0);
    }
  }
  // A refused report stops right after the frame it follows.
  struct Count {
    int calls = 0;
  } count;
  oscorcommon::ProgressCallback callback;
  callback.user = &count;
  // The third call returns false. Were another frame reported after the refusal, the count would
  // pass 3.
  callback.callback = [](void* user, double) { return ++static_cast<Count*>(user)->calls < 3; };
  segment.target = &callback;
  EXPECT_THROW(computeTimbreFeatures(sine(4000, 500.0, 11025.0, 0.3), 11025.0, 441, grid, mfcc,
                                     &contrast, segment),
               oscorcommon::cancel_exception);
  EXPECT_EQ(count.calls, 3);
}

TEST(StructureTimbreFeatures, LouderSoundRaisesTheFirstCoefficient) {
  const FrameGrid grid = makeFrameGrid(4000, 220, 147);
  KelvoMatrix<double> quiet;
  quiet.resize(grid.count, 13);
  KelvoMatrix<double> loud;
  loud.resize(grid.count, 13);
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeTimbreFeatures(sine(4000, 500.0, 11025.0, 0.01), 11025.0, 441, grid, quiet, nullptr,
                        segment);
  computeTimbreFeatures(sine(4000, 500.0, 11025.0, 0.5), 11025.0, 441, grid, loud, nullptr,
                        segment);
  // Only the amplitude differs. The first coefficient sums the compressed band energies with equal
  // positive weights, so it must rise with level in every frame.
  for (int t = 0; t < grid.count; ++t) EXPECT_GT(loud(t, 0), quiet(t, 0));
}

}  // namespace
}  // namespace oscorstructure
