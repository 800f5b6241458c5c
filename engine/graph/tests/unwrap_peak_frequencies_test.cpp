// Peak-frequency unwrapping: bins of a peak that lie a whole unwrapping step away from their
// neighbours are moved back by exactly one step; frames and peaks it must leave alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graph/data_frame_ana.h"

namespace {

using namespace trv_2_99_115;

constexpr double kRate = 44100.0;
constexpr double kStep = 256.0;
constexpr float kU = static_cast<float>(kRate / kStep);  // the unwrapping step, Hz

// The smooth frequency track of the test frames: 10 Hz per bin above 1000 Hz.
float smooth(int j) {
  return 1000.0f + 10.0f * static_cast<float>(j);
}

struct Peaks {
  std::vector<int> maxPos, minPos, minPosAdj;
};

void setUp(DataFrameAna& f, int bins, const std::vector<float>& fre, const Peaks& p) {
  f.fhead.sampleRate = kRate;
  f.fhead.inframeStep = -kStep;  // the step enters by its magnitude
  f.mFre.resize(bins);
  for (int j = 0; j < bins; ++j) f.mFre[j] = fre[j];
  const auto put = [](kelvo::KelvoVectorDC<std::int32_t>& v, const std::vector<int>& src) {
    v.resize(static_cast<int>(src.size()));
    for (size_t i = 0; i < src.size(); ++i) v[static_cast<int>(i)] = src[i];
  };
  put(f.mvMaxPos, p.maxPos);
  put(f.mvMinPos, p.minPos);
  put(f.mvMinPosAdj, p.minPosAdj);
}

std::vector<float> frequencies(const DataFrameAna& f) {
  return std::vector<float>(f.mFre.data(), f.mFre.data() + f.mFre.size());
}

TEST(UnwrapPeakFrequencies, WrappedBinsOfAPeakMoveBackByOneStep) {
  // One peak at bin 8 owning bins 3 .. 15 of a 16-bin frame. Bins 3 .. 6 lie a step low, bins
  // 11 and 12 a step high, bin 15 (the last) a step high too but must never change.
  const int bins = 16;
  std::vector<float> fre(bins);
  for (int j = 0; j < bins; ++j) fre[j] = smooth(j);
  for (int j : {3, 4, 5, 6}) fre[j] -= kU;
  for (int j : {11, 12, 15}) fre[j] += kU;
  DataFrameAna f;
  setUp(f, bins, fre, Peaks{{8}, {2, 16}, {3, 16}});
  f.unwrapPeakFrequencies(0);
  std::vector<float> expected(bins);
  for (int j = 0; j < bins; ++j) expected[j] = smooth(j);
  expected[15] = smooth(15) + kU;
  // Below the region nothing moves.
  expected[0] = fre[0];
  const std::vector<float> got = frequencies(f);
  for (int j = 0; j < bins; ++j) {
    EXPECT_NEAR(got[j], expected[j], 1e-6 * expected[j]) << "bin " << j;
  }
}

TEST(UnwrapPeakFrequencies, FramesAndPeaksLeftAlone) {
  const int bins = 12;
  std::vector<float> wrapped(bins);
  for (int j = 0; j < bins; ++j) wrapped[j] = smooth(j) - (j < 5 ? kU : 0.0f);
  struct Case {
    std::string what;
    Peaks peaks;
    int width;
    bool noUnwrapFlag;
  };
  const Case cases[] = {
      {"flag set", {{6}, {1, 12}, {1, 12}}, 0, true},
      {"no peaks", {{}, {}, {}}, 0, false},
      {"first peak on the first minimum", {{6}, {6, 12}, {1, 12}}, 0, false},
      {"narrow peak", {{6}, {1, 12}, {1, 12}}, 100000, false},
      {"peak bin 0 (no lower neighbour)", {{0}, {1, 12}, {0, 12}}, 0, false},
      {"peak on the last bin", {{11}, {1, 12}, {1, 12}}, 0, false},
      {"lower bound above the peak", {{6}, {1, 12}, {8, 12}}, 0, false},
      {"bounds missing", {{6}, {1}, {1}}, 0, false},
  };
  for (const Case& c : cases) {
    DataFrameAna f;
    setUp(f, bins, wrapped, c.peaks);
    f.fhead.extInfo.mBoolFlag1 = c.noUnwrapFlag;
    f.unwrapPeakFrequencies(c.width);
    EXPECT_EQ(frequencies(f), wrapped) << c.what;
  }
  DataFrameAna empty;
  setUp(empty, 0, {}, Peaks{{6}, {1, 12}, {1, 12}});
  empty.unwrapPeakFrequencies(0);
  EXPECT_EQ(empty.mFre.size(), 0);
}

}  // namespace
