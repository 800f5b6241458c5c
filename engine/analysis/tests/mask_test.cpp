// The mask ratings on the worked peak sets (levels, excess levels over the masked threshold,
// shifted pitches and spectral weights worked out from the model's formulas), the columns each
// mask type leaves at -1, and the mask analysis of a sine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-mask.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;

// Builds the model's inputs from frequencies and linear amplitudes and returns five floats per
// peak, so column c of peak i sits at 5 * i + c. The amplitudes are scaled to 16-bit range and
// turned into levels first, because the ratings take levels. The rows start at 0, so a -1 found in
// them was written by the kernel.
std::vector<float> maskRows(const std::vector<float>& freqs, const std::vector<float>& amps,
                            int type) {
  std::vector<float> levels;
  for (float a : amps) levels.push_back(picMaskLevel(a * 32767.0f));
  std::vector<float> rows(5 * freqs.size(), 0.0f);
  picMaskRatings(static_cast<int>(freqs.size()), freqs.data(), levels.data(), type, rows.data());
  return rows;
}

TEST(MaskRatings, WorkedPeakSets) {
  EXPECT_NEAR(picMaskLevel(0.1f * 32767.0f), 70.309f, 1e-3f);
  // Zero amplitude still gives a finite level, 20 log10 of the smallest normal float, so no
  // infinity reaches the ratings.
  EXPECT_NEAR(picMaskLevel(0.0f), -758.6f, 0.1f);

  const std::vector<float> one = maskRows({1000.0f}, {0.1f}, 6);
  // The level 70.309 less a threshold of about 3.37 at 1000 Hz; a lone peak has no neighbour to
  // mask it.
  EXPECT_NEAR(one[2], 66.94f, 0.01f);
  EXPECT_NEAR(one[3], 999.60f, 0.01f);
  // (1 - exp(-66.94 / 15)) / sqrt(1 + 0.07 * (1000/700 - 700/1000)^2) = 0.98847 * 0.98192.
  EXPECT_NEAR(one[4], 0.9706f, 1e-4f);

  const std::vector<float> three = maskRows({440.0f, 880.0f, 1320.0f}, {0.5f, 0.25f, 0.125f}, 6);
  // The 880 Hz peak has a level near 78.3, yet only 20.83 is left, since its neighbours raise its
  // threshold far above the unmasked one.
  const float lx[3] = {77.30f, 20.83f, 15.61f};
  const float shifted[3] = {437.00f, 891.09f, 1343.18f};
  const float weight[3] = {0.9635f, 0.7450f, 0.6088f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(three[static_cast<std::size_t>(5 * i + 2)], lx[i], 0.01f) << i;
    EXPECT_NEAR(three[static_cast<std::size_t>(5 * i + 3)], shifted[i], 0.01f) << i;
    EXPECT_NEAR(three[static_cast<std::size_t>(5 * i + 4)], weight[i], 1e-4f) << i;
  }
  // A silent peak: far below its threshold, weight 0.
  const std::vector<float> silent = maskRows({1000.0f}, {0.0f}, 6);
  EXPECT_LT(silent[2], 0.0f);
  // Exactly 0: the weight is cut off there, as the exponential form would go negative for a
  // negative excess.
  EXPECT_EQ(silent[4], 0.0f);
}

TEST(MaskRatings, TypesLeaveTheirColumnsAtMinusOne) {
  struct Case {
    int type;
    bool excess, shifted, weight;
  };
  // Type 6 fills the union of the columns that 2 and 4 fill.
  for (const Case c : {Case{1, true, false, false}, Case{2, false, true, false},
                       Case{4, true, false, true}, Case{6, true, true, true}}) {
    const std::vector<float> rows = maskRows({440.0f, 880.0f}, {0.5f, 0.25f}, c.type);
    for (int i = 0; i < 2; ++i) {
      // Comparing both truth values also fails when a column that should be filled holds -1.
      EXPECT_EQ(rows[static_cast<std::size_t>(5 * i + 2)] == -1.0f, !c.excess) << c.type;
      EXPECT_EQ(rows[static_cast<std::size_t>(5 * i + 3)] == -1.0f, !c.shifted) << c.type;
      EXPECT_EQ(rows[static_cast<std::size_t>(5 * i + 4)] == -1.0f, !c.weight) << c.type;
    }
  }
}

constexpr double kMaskRate = 44100.0;

TEST(MaskAnalysis, RowsOfTheSinePeaks) {
  trv_test::PrintCapture capture;
  envelope_test::EnvelopeChain chain(&new_mask, 1024, 2048, kMaskRate, [](P_handle& h) {
    h.reader.dataCode = 0x200;
    h.reader.maskType = 6;
    h.reader.peakThreshold = 0.01f;
  });
  const auto x = [](double n) { return 0.5 * std::sin(2 * M_PI * 1000.0 * n / kMaskRate); };
  ASSERT_EQ(chain.pass(0, 256.0, x), 0);
  const DataFrame& out = chain.out();
  const DataFrame& peaks = *chain.method<PicMask>().mPeakFrame;
  // The peak frame stores two values per peak, the output five.
  const int n = peaks.mBD.size() / 2;
  ASSERT_GT(n, 0);
  ASSERT_EQ(out.mBD.size(), 5 * n);
  ASSERT_EQ(out.mFre.size(), n);
  int loudest = 0;
  for (int i = 0; i < n; ++i) {
    // Exact equality: the frequencies pass through unshifted, and the shifted pitch appears only
    // in column 3.
    EXPECT_EQ(out.mFre[i], peaks.mFre[i]);
    // The peak frame now holds levels; column 0 the linear amplitudes.
    EXPECT_FLOAT_EQ(peaks.mAmp[i], picMaskLevel(out.mBD[5 * i] * 32767.0f));
    if (out.mBD[5 * i] > out.mBD[5 * loudest]) loudest = i;
  }
  EXPECT_NEAR(out.mFre[loudest], 1000.0, 1.0);
  EXPECT_GT(out.mBD[5 * loudest + 2], 0.0f);
  EXPECT_GT(out.mBD[5 * loudest + 4], 0.5f);
  // Silence: no peaks, an empty output.
  ASSERT_EQ(chain.pass(1, 256.0, [](double) { return 0.0; }), 0);
  EXPECT_EQ(chain.out().mBD.size(), 0);
  EXPECT_EQ(chain.out().mFre.size(), 0);
}

TEST(MaskAnalysis, TypeWithoutRatingsIsRefused) {
  trv_test::PrintCapture capture;
  // The refusal comes while the chain is being built, before any pass runs.
  EXPECT_THROW(envelope_test::EnvelopeChain(&new_mask, 1024, 2048, kMaskRate,
                                            [](P_handle& h) { h.reader.maskType = 0; }),
               TRVError);
}

}  // namespace
