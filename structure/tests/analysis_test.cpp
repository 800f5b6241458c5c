// The driver's cost model and grid, the similarity matrix and its worked cases, the
// standardisation, the window centres and the principal-component reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "structure/analysis/compute_structure.h"
#include "structure/analysis/feature_models.h"
#include "structure/analysis/principal_components.h"
#include "structure/analysis/similarity.h"

namespace oscorstructure {
namespace {

KelvoMatrix<double> column(const std::vector<double>& values) {
  KelvoMatrix<double> m;
  m.resize(static_cast<int>(values.size()), 1);
  for (std::size_t i = 0; i < values.size(); ++i) m(static_cast<int>(i), 0) = values[i];
  return m;
}

// Runs both stages, distances and then conversion to bytes. models[0] supplies the matrix size, so
// the list must not be empty and its models must share a row count.
KelvoMatrix<std::uint8_t> similarityOf(const MatrixList& models) {
  KelvoMatrix<double> distances;
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeSimilarity(models, distances, segment);
  KelvoMatrix<std::uint8_t> r;
  convertToSimilarity(distances, r, models[0].nrows());
  return r;
}

// ASSERT_EQ leaves just this helper, not the calling test, which is enough to keep the loops from
// indexing a matrix of the wrong size. An empty want checks for a 0 x 0 result.
void expectMatrix(const KelvoMatrix<std::uint8_t>& r, const std::vector<std::vector<int>>& want) {
  ASSERT_EQ(r.nrows(), static_cast<int>(want.size()));
  ASSERT_EQ(r.ncols(), static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (std::size_t j = 0; j < want.size(); ++j) {
      EXPECT_EQ(r(static_cast<int>(i), static_cast<int>(j)), want[i][j]) << i << "," << j;
    }
  }
}

// 11025 Hz is the cheapest rate here. Whole multiples of it stay around 100 or less (44100 is 4
// times, 22050 twice), while 48000 and 8000 have no whole ratio to it and cost thousands.
TEST(StructureCosts, ReadingCostFollowsTheResamplingRatio) {
  EXPECT_DOUBLE_EQ(estimateReadingCost(11025), 10.0);
  EXPECT_NEAR(estimateReadingCost(44100), 104.8, 1e-9);
  EXPECT_NEAR(estimateReadingCost(22050), 52.8, 1e-9);
  EXPECT_NEAR(estimateReadingCost(48000), 10284.337414965987, 1e-7);
  EXPECT_NEAR(estimateReadingCost(8000), 7064.056235827665, 1e-7);
  EXPECT_THROW(estimateReadingCost(0), std::runtime_error);
  EXPECT_THROW(estimateReadingCost(-44100), std::runtime_error);
}

TEST(StructureCosts, FeatureCostTable) {
  EXPECT_NEAR(estimateFeatureCost(mixed, mean, 1.0, 0.5), 121.65275, 1e-9);
  EXPECT_NEAR(estimateFeatureCost(timbre, fft, 1.0, 0.5), 113.625, 1e-9);
  EXPECT_NEAR(estimateFeatureCost(harmo, mph, 1.0, 0.5), 55.0, 1e-9);
  EXPECT_NEAR(estimateFeatureCost(mixed, mph, 1.0, 0.5), 193.08, 1e-9);
}

// The grid holds the multiples of the step above 0 and below the duration: 0.8 s still gives 0.5,
// though the end is 0.3 s away, and 0.5 s gives nothing because its first multiple falls on the
// end.
TEST(StructureGrid, TimesKeepOneStepFromBothEnds) {
  const std::vector<double> ten = gridTimes(10.0, 0.5);
  ASSERT_EQ(ten.size(), 19u);
  for (int k = 0; k < 19; ++k) EXPECT_NEAR(ten[static_cast<std::size_t>(k)], 0.5 * (k + 1), 1e-12);
  EXPECT_EQ(ten.back(), 9.5);
  EXPECT_EQ(gridTimes(0.8, 0.5), std::vector<double>{0.5});
  EXPECT_TRUE(gridTimes(0.4, 0.5).empty());
  EXPECT_TRUE(gridTimes(0.5, 0.5).empty());
}

TEST(StructureSimilarity, WorkedMatrixOfOneModel) {
  // Entries are 255 * (1 - d), rounded, with d from EqualisedDistancesOfTheWorkedCase: 1/6 gives
  // 212.5 and so 213, 5/18 gives 184, 7/9 gives 57.
  expectMatrix(similarityOf({column({0, 1, 3, 6})}),
               {{255, 213, 85, 0}, {213, 255, 184, 57}, {85, 184, 255, 85}, {0, 57, 85, 255}});
}

TEST(StructureSimilarity, WorkedMatrixOfTwoModels) {
  // Each model is equalised by itself and the distances are then averaged. Steps 0 and 1 have 1/6
  // and 0, so 1/12 and 234; steps 0 and 2 have 2/3 and 1, so 5/6 and 43.
  expectMatrix(similarityOf({column({0, 1, 3, 6}), column({0, 0, 1, 1})}),
               {{255, 234, 43, 0}, {234, 255, 92, 28}, {43, 92, 255, 170}, {0, 28, 170, 255}});
}

TEST(StructureSimilarity, EqualisedDistancesOfTheWorkedCase) {
  KelvoMatrix<double> s;
  oscorcommon::ProgressSegment segment;
  segment.span = 1.0;
  computeSimilarity({column({0, 1, 3, 6})}, s, segment);
  // Only the lower triangle carries distances; the conversion to bytes makes the matrix symmetric.
  // The differences 3 - 0 and 6 - 3 are equal and share the value 2/3.
  const double want[4][4] = {
      {0, 0, 0, 0}, {1.0 / 6, 0, 0, 0}, {2.0 / 3, 5.0 / 18, 0, 0}, {1.0, 7.0 / 9, 2.0 / 3, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(s(i, j), want[i][j], 1e-12) << i << "," << j;
  }
}

TEST(StructureSimilarity, SmallAndDegenerateCases) {
  KelvoMatrix<double> empty;
  empty.resize(0, 12);
  expectMatrix(similarityOf({empty}), {});
  expectMatrix(similarityOf({column({3.0})}), {{255}});
  // With two steps the single distance is also the largest and becomes 1, hence 0.
  expectMatrix(similarityOf({column({0, 5}), column({1, 2})}), {{255, 0}, {0, 255}});
  // Identical windows (silence): distance 0 everywhere, so full similarity, not 0 / 0.
  expectMatrix(similarityOf({column({0, 0, 0}), column({2, 2, 2})}),
               {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}});
}

TEST(StructureSimilarity, ProgressEndsInItsShare) {
  struct Sink {
    std::vector<double> positions;
  } sink;
  oscorcommon::ProgressCallback callback;
  callback.user = &sink;
  callback.callback = [](void* user, double p) {
    static_cast<Sink*>(user)->positions.push_back(p);
    return true;
  };
  oscorcommon::ProgressSegment segment;
  segment.target = &callback;
  segment.offset = 0.5;
  segment.span = 0.25;
  KelvoMatrix<double> s;
  computeSimilarity({column({0, 1, 3, 6, 2, 8, 1, 1})}, s, segment);
  ASSERT_FALSE(sink.positions.empty());
  for (double p : sink.positions) {
    EXPECT_GE(p, 0.5);
    // The upper bound is 0.875, half a span beyond the segment's end at 0.75, so a small overshoot
    // passes; the lower bound has no such margin.
    EXPECT_LE(p, 0.75 + 0.25 * 0.5);
  }
}

TEST(StructureStandardize, ColumnsGetMeanZeroAndDeviationOne) {
  MatrixList list(1);
  list[0].resize(4, 2);
  const double a[4] = {1, 2, 3, 6};
  for (int i = 0; i < 4; ++i) {
    list[0](i, 0) = a[i];
    // A constant column has deviation 0; it must come out as zeros and not as 0 / 0.
    list[0](i, 1) = 7.0;
  }
  standardizeColumns(list);
  // mean 3, sample deviation sqrt(14 / 3)
  const double sd = std::sqrt(14.0 / 3.0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(list[0](i, 0), (a[i] - 3.0) / sd, 1e-14);
    EXPECT_EQ(list[0](i, 1), 0.0);
  }
  MatrixList one(1);
  one[0] = column({5.0});
  standardizeColumns(one);
  EXPECT_EQ(one[0](0, 0), 0.0);
}

TEST(StructureCentres, GridTimesMapToNearestFrames) {
  // Default settings: R = 37.5, t0 = 441 / 11025 = 0.04 s; 0.5 s maps to frame 17.
  const double t0 = 441.0 / 11025.0;
  KelvoVector<int> c = windowCentres({0.5, 1.0}, 37.5, t0, 100);
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c.data()[0], 17);
  EXPECT_EQ(c.data()[1], 36);
  // Times on one frame give one centre; the list ends at the last frame.
  c = windowCentres({0.0, 0.001, 0.2, 0.3, 0.4}, 10.0, 0.0, 4);
  // At 10 frames per second the times fall on frames 0, 0, 2, 3 and 4: the duplicate is merged,
  // frame 1 is not filled in, and frame 4 is dropped because the last frame is 3.
  ASSERT_EQ(c.size(), 3);
  EXPECT_EQ(c.data()[0], 0);
  EXPECT_EQ(c.data()[1], 2);
  EXPECT_EQ(c.data()[2], 3);
  c = windowCentres({0.05}, 10.0, 0.0, 4);  // exactly half a frame rounds up
  EXPECT_EQ(c.data()[0], 1);
  // Frame 10 lies beyond the end and is dropped, not moved to the last frame.
  EXPECT_EQ(windowCentres({1.0}, 10.0, 0.0, 4).size(), 0);
}

TEST(StructureCentres, ModellingWindowIsOddAndAtLeastOne) {
  // 37.5 frames give 37, which modellingWindow covers exactly: half is 18, and 18 + 1 + 18 = 37.
  EXPECT_EQ(modellingWindowLength(1.0, 37.5), 37);
  EXPECT_EQ(modellingWindowLength(1.0, 75.0), 75);
  EXPECT_EQ(modellingWindowLength(0.01, 37.5), 1);
  EXPECT_EQ(modellingWindowLength(0.04, 37.5), 1);
}

// Scores of a matrix whose centred columns are orthogonal: the components are the columns
// themselves, ordered by variance.
TEST(StructurePca, ScoresOfOrthogonalColumns) {
  KelvoMatrix<double> m;
  m.resize(4, 4);
  const double a[4] = {3, -3, 3, -3};
  const double b[4] = {1, 1, -1, -1};
  const double c[4] = {0.5, -0.5, -0.5, 0.5};
  // The columns go in as b, a, c, so the test also sees the reordering by variance, and the zero
  // column has to disappear.
  for (int i = 0; i < 4; ++i) {
    m(i, 0) = b[i];
    m(i, 1) = a[i];
    m(i, 2) = c[i];
    m(i, 3) = 0.0;
  }
  reducePrincipalComponents(m);
  ASSERT_EQ(m.nrows(), 4);
  ASSERT_EQ(m.ncols(), 3);
  for (int i = 0; i < 4; ++i) {
    // An eigenvector's sign is arbitrary, so magnitudes are compared.
    EXPECT_NEAR(std::fabs(m(i, 0)), 3.0, 1e-12);
    EXPECT_NEAR(std::fabs(m(i, 1)), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(m(i, 2)), 0.5, 1e-12);
  }
  // Signs follow one column each: a score column is +-(the original column).
  EXPECT_NEAR(std::fabs(m(0, 0) * a[0] + m(1, 0) * a[1] + m(2, 0) * a[2] + m(3, 0) * a[3]), 36.0,
              1e-9);
}

TEST(StructurePca, SelectionRules) {
  // All-zero model: no component passes the threshold; three zero columns come back.
  KelvoMatrix<double> zero;
  zero.resize(6, 5);
  reducePrincipalComponents(zero);
  EXPECT_EQ(zero.ncols(), 3);
  for (int k = 0; k < zero.size(); ++k) EXPECT_EQ(zero.data()[k], 0.0);
  // Exactly two strong components give four columns (k = 4 here).
  KelvoMatrix<double> two;
  two.resize(4, 6);
  const double a[4] = {1, -1, 1, -1};
  const double b[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    two(i, 0) = a[i];
    two(i, 1) = b[i];
  }
  reducePrincipalComponents(two);
  EXPECT_EQ(two.ncols(), 4);
  // Many steps, few strong components: the matrix shrinks to the components above 1 %.
  KelvoMatrix<double> tall;
  tall.resize(50, 20);
  for (int i = 0; i < 50; ++i) {
    // One strong component with a ripple of a thousandth; three columns still come back, as for
    // the all-zero matrix.
    for (int j = 0; j < 20; ++j) tall(i, j) = std::sin(0.3 * i) * (j + 1) + 1e-3 * std::cos(i * j);
  }
  reducePrincipalComponents(tall);
  EXPECT_EQ(tall.nrows(), 50);
  EXPECT_EQ(tall.ncols(), 3);
}

TEST(StructurePca, NanColumnsAreScreenedOut) {
  KelvoMatrix<double> m;
  m.resize(5, 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) m(i, j) = std::sin(1.0 + i * (j + 2));
  }
  // One NaN disqualifies the whole of column 4, which leaves at most four columns of finite
  // scores.
  m(2, 4) = std::numeric_limits<double>::quiet_NaN();
  reducePrincipalComponents(m);
  for (int k = 0; k < m.size(); ++k) EXPECT_TRUE(std::isfinite(m.data()[k]));
  EXPECT_LE(m.ncols(), 4);
}

TEST(StructurePca, NanInTheFirstColumnKeepsTheModel) {
  KelvoMatrix<double> m;
  m.resize(5, 4);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) m(i, j) = std::sin(1.0 + i * (j + 2));
  }
  m(1, 0) = std::numeric_limits<double>::quiet_NaN();
  KelvoMatrix<double> before;
  // The reduction works in place, so the input is copied for the comparison.
  before = m;
  reducePrincipalComponents(m);
  ASSERT_EQ(m.ncols(), 4);
  ASSERT_EQ(m.nrows(), 5);
  for (int k = 0; k < m.size(); ++k) {
    // NaN is unequal to itself and needs its own check.
    if (std::isnan(before.data()[k])) {
      EXPECT_TRUE(std::isnan(m.data()[k]));
    } else {
      EXPECT_EQ(m.data()[k], before.data()[k]);
    }
  }
}

TEST(StructurePca, EmptyModelIsAnError) {
  KelvoMatrix<double> m;
  m.resize(4, 0);
  EXPECT_THROW(reducePrincipalComponents(m), std::exception);
}

}  // namespace
}  // namespace oscorstructure
