// The feature and modelling stage and the driver as a whole: model shapes, reduction from four
// steps on, output times, the recorded command line and the progress split of the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <vector>

#include "common/tests/sound_files.h"
#include "structure/analysis/compute_structure.h"
#include "structure/analysis/feature_models.h"
#include "structure/api/process_handle.h"

namespace oscorstructure {
namespace {

// A sine with rising pitch plus a little noise. The phase 220 t + 40 t * t gives a frequency of
// 220 + 80 t, so 460 Hz after 3 s. The unsigned state wraps modulo 2^32 by the rules of the
// language, so each run gets the same samples.
KelvoVector<double> stageSignal(int n) {
  KelvoVector<double> s;
  s.resize(n, 0.0);
  unsigned state = 99u;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = i / 11025.0;
    // The shift leaves 24 bits, which the division by 2^24 maps to 0 up to but not including 1;
    // the noise thus stays within 0.025 of zero.
    s.data()[i] = 0.3 * std::sin(6.283185307179586 * (220.0 + 40.0 * t) * t) +
                  0.05 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  return s;
}

TEST(StructureStage, ReductionStartsAtFourSteps) {
  const KelvoVector<double> s = stageSignal(11025 * 3);
  struct Case {
    features_type features;
    modeling_type modeling;
    std::vector<int> width;  // unreduced model widths
  };
  // Each row expects one model per listed width. The meanvar widths 26 and 24 are twice the 13 and
  // 12 of the mean row.
  const Case cases[] = {{mixed, mean, {13, 12, 12}},
                        {timbre, meanvar, {26, 24}},
                        {harmo, fft, {48}},
                        {harmo, mph, {144}}};
  for (const Case& c : cases) {
    for (int steps : {3, 4}) {
      std::vector<double> grid;
      for (int k = 1; k <= steps; ++k) grid.push_back(0.5 * k);
      KelvoVector<double> times;
      MatrixList models;
      oscorcommon::ProgressSegment segment;
      segment.span = 1.0;
      computeFeatureModels(s, 11025.0, grid, c.features, c.modeling, 1.0, times, models, segment);
      ASSERT_EQ(models.size(), c.width.size());
      ASSERT_EQ(times.size(), steps);
      for (std::size_t g = 0; g < models.size(); ++g) {
        EXPECT_EQ(models[g].nrows(), steps);
        // Three steps keep the full widths and show the standardised columns, whose sums vanish up
        // to rounding. With four steps only the reduced width is checked, which may not exceed the
        // number of steps.
        if (steps == 3) {
          EXPECT_EQ(models[g].ncols(), c.width[g]);
          for (int j = 0; j < models[g].ncols(); ++j) {
            double sum = 0.0;
            for (int i = 0; i < steps; ++i) sum += models[g](i, j);
            EXPECT_NEAR(sum, 0.0, 1e-9);  // standardised
          }
        } else {
          EXPECT_GE(models[g].ncols(), 3);
          EXPECT_LE(models[g].ncols(), 4);
        }
      }
    }
  }
}

TEST(StructureStage, OutputTimesAreFrameCentres) {
  const KelvoVector<double> s = stageSignal(11025 * 3);
  KelvoVector<double> times;
  MatrixList models;
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeFeatureModels(s, 11025.0, {0.5, 1.0, 1.5}, mixed, mean, 1.0, times, models, segment);
  ASSERT_EQ(times.size(), 3);
  // Frames lie 294 samples apart and the first is centred at 0.04 s. Frame 17 is centred at 0.4933
  // s, nearer to the 0.5 s asked for than frame 18 at 0.52 s.
  EXPECT_NEAR(times.data()[0], 0.04 + 17 * 294 / 11025.0, 1e-12);
  // The same times and models are passed again, so a call must replace what the former one left.
  // Here frame 36 is centred at sample 5513, about 0.50005 s.
  computeFeatureModels(s, 11025.0, {0.5, 1.0, 1.5}, timbre, mean, 1.0, times, models, segment);
  // R = 75, t0 = 221 / 11025: 0.5 s maps to round((0.5 - t0) * 75) = 36.
  EXPECT_NEAR(times.data()[0], (221.0 + 36 * 147) / 11025.0, 1e-12);
  // A signal shorter than one frame: no frames, no steps, empty models.
  computeFeatureModels(stageSignal(400), 11025.0, {0.5}, mixed, mean, 1.0, times, models, segment);
  EXPECT_EQ(times.size(), 0);
  for (const auto& m : models) EXPECT_EQ(m.nrows(), 0);
  EXPECT_THROW(computeFeatureModels(s, 11025.0, {0.5}, static_cast<features_type>(5), mean, 1.0,
                                    times, models, segment),
               std::logic_error);
}

TEST(StructureCommandLine, DefaultsAndNumbers) {
  EXPECT_EQ(recordedCommandLine("in.wav", "out.sdif", mixed, mean, 1.0, 0.5),
            "oscorsummary --input in.wav --similarity out.sdif --features_type mixed "
            "--features_modeling mean --features_modeling_length 1 --window_centering grid "
            "--window_grid_hop 0.5");
  // Whatever the global locale says, numbers are written in the C form.
  struct CommaThousands : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale object owns the new facet and deletes it with its last user, so no delete is needed
  // here.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaThousands));
  const std::string line = recordedCommandLine("a b.wav", "o", harmo, mph, 0.123456789, 1e-5);
  const std::string big = recordedCommandLine("i", "o", timbre, fft, 10.0, 1e6);
  // The former locale returns before any comparison, so the checks and later tests do not run with
  // the comma facet.
  std::locale::global(previous);
  EXPECT_EQ(line,
            "oscorsummary --input a b.wav --similarity o --features_type harmo "
            "--features_modeling mph --features_modeling_length 0.123457 --window_centering grid "
            "--window_grid_hop 1e-05");
  // The blank at the end of the searched text matters: it rules out forms such as 10.0 or 10,0.
  EXPECT_NE(big.find("--features_modeling_length 10 "), std::string::npos);
  EXPECT_NE(big.find("--window_grid_hop 1e+06"), std::string::npos);
}

// Default settings on a 3-minute sound at 44100 Hz: reading ends at 0.432385, the feature stage
// at 0.934302, the similarity stage runs from there to 0.99.
TEST(StructureDriver, ProgressSplitOfTheDefaultSettings) {
  const int rate = 44100;
  std::vector<double> samples(static_cast<std::size_t>(rate) * 180);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2 * std::sin(0.05 * static_cast<double>(i));
  soundtest::MemoryReader reader(rate, 1, samples);
  struct Sink {
    std::vector<double> positions;
  } sink;
  oscorcommon::ProgressCallback callback;
  callback.user = &sink;
  callback.callback = [](void* user, double p) {
    static_cast<Sink*>(user)->positions.push_back(p);
    return true;
  };
  KelvoMatrix<std::uint8_t> similarity;
  KelvoVector<double> times;
  computeStructure(reader, mixed, mean, 1.0, 0.5, similarity, times, callback);
  // The three shares add up to 239.95275 and are stretched so that they end at 0.99, which makes
  // the total about 242.3765; 104.8 of it is 0.432385.
  const double total = (104.8 + 121.65275 + 13.5) / 0.99;
  const double readingEnd = 104.8 / total;
  const double featureEnd = readingEnd + 121.65275 / total;
  EXPECT_NEAR(readingEnd, 0.432385, 1e-6);
  EXPECT_NEAR(featureEnd, 0.934302, 1e-6);
  bool sawReadingEnd = false;
  // Starting at 1.0 makes the later check fail when no position beyond the feature share was
  // reported at all.
  double firstAfterFeatures = 1.0;
  for (double p : sink.positions) {
    sawReadingEnd = sawReadingEnd || std::fabs(p - readingEnd) < 1e-12;
    if (p > featureEnd + 1e-12) firstAfterFeatures = std::min(firstAfterFeatures, p);
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 0.99 + 0.01);
  }
  EXPECT_TRUE(sawReadingEnd);
  // The similarity stage starts right at the end of the feature share.
  EXPECT_LT(firstAfterFeatures, featureEnd + 1e-4);
  EXPECT_GT(sink.positions.back(), 0.98);
  // 359 steps of 0.5 s reach 179.5 s, the last multiple of the hop before the sound ends at 180 s.
  EXPECT_EQ(times.size(), 359);
  ASSERT_EQ(similarity.nrows(), 359);
  for (int i = 0; i < 359; ++i) EXPECT_EQ(similarity(i, i), 255);
}

}  // namespace
}  // namespace oscorstructure
