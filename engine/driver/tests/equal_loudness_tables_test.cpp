/*
 * Checks a default-constructed EqualLoudnessTables: its sizes, a sample of its rows, the order of
 * its frequencies and the vectors it leaves empty.
 */
#include "engine/core/equal_loudness_tables.h"

#include <gtest/gtest.h>

namespace {

using trv_2_99_115::EqualLoudnessTables;

TEST(EqualLoudnessTables, HoldTheStandardsRowsAndTheRepeatedFirstRow) {
  const EqualLoudnessTables tables;
  // These are assertions that end the test, because the rows below index up to 29 and would read
  // past the end of a shorter vector.
  ASSERT_EQ(tables.frequency.size(), 30u);
  ASSERT_EQ(tables.alphaF.size(), 30u);
  ASSERT_EQ(tables.levelLU.size(), 30u);
  ASSERT_EQ(tables.thresholdTF.size(), 30u);

  // Rows of ISO 226:2003 Table 1: frequency, alpha_f, L_U, T_f.
  const struct {
    int index;
    float frequency, alphaF, levelLU, thresholdTF;
  } rows[] = {
      {0, 20.0f, 0.532f, -31.6f, 78.5f},     {2, 31.5f, 0.480f, -23.0f, 59.5f},
      {14, 500.0f, 0.267f, 0.0f, 4.4f},      {17, 1000.0f, 0.250f, 0.0f, 2.4f},
      {21, 2500.0f, 0.243f, 1.7f, -4.2f},    {28, 12500.0f, 0.301f, -3.1f, 12.3f},
      {29, 18000.0f, 0.532f, -31.6f, 78.5f},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tables.frequency[row.index], row.frequency) << row.index;
    EXPECT_EQ(tables.alphaF[row.index], row.alphaF) << row.index;
    EXPECT_EQ(tables.levelLU[row.index], row.levelLU) << row.index;
    EXPECT_EQ(tables.thresholdTF[row.index], row.thresholdTF) << row.index;
  }
  // The repeated first row keeps its own frequency, 18000 instead of 20, so the order holds up to
  // the last pair, 12500 < 18000.
  for (std::size_t i = 1; i < tables.frequency.size(); ++i) {
    EXPECT_LT(tables.frequency[i - 1], tables.frequency[i]) << i;
  }
}

TEST(EqualLoudnessTables, LeaveTheUsersVectorsEmpty) {
  const EqualLoudnessTables tables;
  EXPECT_TRUE(tables.contourAf.empty());
  EXPECT_TRUE(tables.contourLp.empty());
  EXPECT_TRUE(tables.binLevelWeights.empty());
  EXPECT_TRUE(tables.binWeights.empty());
}

}  // namespace
