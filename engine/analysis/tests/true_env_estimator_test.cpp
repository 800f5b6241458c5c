// The true-envelope estimator's set-up for an order: reduced transform size, cepstral windows,
// trigonometric and rotation tables.
#include "engine/analysis/true_env_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace trv_2_99_115;

void size(TrueEnvEstimator& e, int N, int M, int L, int windowType, unsigned flags = 0) {
  e.mSpecFftSize = N;
  e.mCepFftSize = M;
  e.mOrder = L;
  e.mCepWinType = windowType;
  e.mFlags = flags;
}

TEST(TrueEnvEstimator, TablesAndWindowForOrder60) {
  TrueEnvEstimator e;
  size(e, 4096, 1024, 72, 3);
  e.setOrder(60);
  EXPECT_EQ(e.mFastFftSize, 512);
  ASSERT_EQ(e.mRotTable.size(), 257);
  EXPECT_EQ(e.mRotTable[0].re, 1.0f);
  EXPECT_NEAR(e.mRotTable[256].re, 0.0, 1e-6);
  EXPECT_NEAR(e.mRotTable[256].im, 1.0, 1e-6);
  ASSERT_EQ(e.mCepWindow.size(), 73);
  EXPECT_EQ(e.mCepWindow[0], 1.0f);
  EXPECT_NEAR(e.mCepWindow[72], 0.08, 1e-6);
  ASSERT_EQ(e.mTrigTable.size(), 2049);
  EXPECT_NEAR(e.mTrigTable[2048].re, -1.0, 1e-4);
  EXPECT_NEAR(e.mTrigTable[1024].im, 1.0, 1e-4);
  EXPECT_EQ(e.mBuiltWinType, 3);
  EXPECT_EQ(e.mBuiltFlags, 0u);
  // The table never shrinks, and grows for a larger spectrum.
  e.mSpecFftSize = 1024;
  e.setOrder(60);
  EXPECT_EQ(e.mTrigTable.size(), 2049);
  e.mSpecFftSize = 8192;
  e.setOrder(60);
  EXPECT_EQ(e.mTrigTable.size(), 4097);
}

TEST(TrueEnvEstimator, ReducedSizeChoice) {
  struct Case {
    int M;
    int order;
    unsigned flags;
    int F;
    int rot;
  };
  for (const Case& c : std::vector<Case>{{1024, 64, 0, 512, 257},
                                         {1024, 65, 0, 1024, 0},
                                         {1024, 1, TrueEnvEstimator::kFullSizeCepstrum, 1024, 0},
                                         {2, 40, 0, 2, 0},
                                         {1024, 0, 0, 2, 2},
                                         {1024, -3, 0, 2, 2}}) {
    TrueEnvEstimator e;
    size(e, 64, c.M, 0, 0, c.flags);
    e.setOrder(c.order);
    EXPECT_EQ(e.mFastFftSize, c.F) << c.M << " " << c.order;
    EXPECT_EQ(e.mRotTable.size(), c.rot) << c.M << " " << c.order;
    EXPECT_EQ(e.mBuiltFlags, c.flags);
  }
  TrueEnvEstimator e;
  size(e, 64, 1024, 0, 0);
  e.setOrder(0);
  EXPECT_NEAR(e.mRotTable[1].re, std::cos(2 * M_PI / 1024), 1e-7);
  EXPECT_NEAR(e.mRotTable[1].im, std::sin(2 * M_PI / 1024), 1e-7);
}

TEST(TrueEnvEstimator, CepstralWindows) {
  const std::vector<float> hamming = {1.0f, 0.865269f, 0.54f, 0.214731f, 0.08f};
  const std::vector<float> nuttall = {1.0f, 0.667005f, 0.177892f, 0.010887f, 0.0f};
  for (const auto& [type, expected] :
       std::vector<std::pair<int, std::vector<float>>>{{3, hamming}, {16, nuttall}}) {
    TrueEnvEstimator e;
    size(e, 64, 64, 4, type);
    e.setOrder(4);
    ASSERT_EQ(e.mCepWindow.size(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(e.mCepWindow[k], expected[k], 2e-6) << type << k;
    e.mOrder = 0;
    e.setOrder(4);
    ASSERT_EQ(e.mCepWindow.size(), 1);
    EXPECT_EQ(e.mCepWindow[0], 1.0f);
    e.mCepWinType = 2;  // no cepstral window of this type
    e.setOrder(4);
    EXPECT_EQ(e.mCepWindow.size(), 0);
    EXPECT_EQ(e.mBuiltWinType, 0);
  }
}

}  // namespace
