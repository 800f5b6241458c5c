// Threshold segmentation, peak normalisation and the removal of too-close boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "epochscan/fthreshold.h"
#include "epochscan/norm.h"
#include "epochscan/tests/analysis_support.h"
#include "epochscan/tests/step_fixture.h"
#include "epochscan/tooclose.h"
#include "kelvo/kelvo_error.h"

namespace {

using epochscan_test::track;
using epochscan_test::values;
using epochscan_test::vec;

// Times equal the sample indices, so an expected time is also a position in kValues.
const std::vector<double> kTimes = {0, 1, 2, 3, 4, 5};
const std::vector<double> kValues = {0.1, 0.7, 0.8, 0.6, 0.5, 0.9};

TEST(Fthreshold, CrossingsAndRisingSamples) {
  // Mode 2 reports the sample after each crossing, without interpolating: up at 1 (0.7), down at 4
  // (0.5), up at 5 (0.9). The 0.6 at time 3 equals the threshold and still counts as above.
  EXPECT_EQ(values(fthresholdcalcul(vec(kTimes), vec(kValues), 0.6, 2)),
            (std::vector<double>{1, 4, 5}));
  // Mode 1 keeps samples above the threshold that also rise: 0.6 at time 3 exceeds 0.55 but falls
  // from 0.8.
  EXPECT_EQ(values(fthresholdcalcul(vec(kTimes), vec(kValues), 0.55, 1)),
            (std::vector<double>{1, 2, 5}));
  // 0.7 at time 1 is missing, so 0.15 does not act as a plain level on the raw values.
  EXPECT_EQ(values(fthreshold(track(kTimes, kValues), 0.15, 1, 0)), (std::vector<double>{2, 5}));
  EXPECT_EQ(values(fthreshold(track(kTimes, kValues), 0.6, 2, 1)), (std::vector<double>{1, 4, 5}));
  EXPECT_EQ(fthreshold(track(kTimes, kValues), 0.95, 2, 0).size(), 0);
  EXPECT_EQ(fthresholdcalcul(vec(kTimes), vec(kValues), 0.6, 3).size(), 0);
  // An empty track gives an empty result when the last argument is 0, but throws when it is 1.
  EXPECT_EQ(fthreshold(track({}, {}), 0.6, 2, 0).size(), 0);
  EXPECT_THROW(fthreshold(track({}, {}), 0.6, 2, 1), kelvo::error);
}

TEST(Norm, PeakAndEnergy) {
  const kelvo::KelvoVector<double> none;
  EXPECT_EQ(values(norm(vec({1, -4, 2}), none, none)), (std::vector<double>{0.25, -1, 0.5}));
  // An all-zero signal must stay zero rather than become NaN from a zero peak.
  EXPECT_EQ(values(norm(vec({0, 0, 0}), none, none)), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(values(norm(vec({1, -4, 2}), vec({2}), none)), (std::vector<double>{0.5, -2, 1}));
  // The energy form divides by the root of the summed squares: sqrt(9 + 16) = 5.
  const std::vector<double> e = values(norm(vec({3, 4}), none, vec({1})));
  EXPECT_NEAR(e[0], 0.6, 1e-15);
  EXPECT_NEAR(e[1], 0.8, 1e-15);
}

TEST(Tooclose, DropsShortZonesAndBridgesShortGaps) {
  struct Case {
    std::vector<double> t;
    double dmin;
    std::vector<double> kept;
    std::vector<int> indices;
  };
  // Times pair up as zone begin and end. In the first case the gap 10 to 12 is bridged and the
  // zone 100 to 101 dropped. A zone exactly dmin long is dropped too, and an unpaired last time is
  // ignored.
  for (const Case& c : std::vector<Case>{{{0, 10, 12, 30, 100, 101}, 5, {0, 30}, {0, 3}},
                                         {{0, 10}, 10, {}, {}},
                                         {{0, 10}, 9, {0, 10}, {0, 1}},
                                         {{0, 3, 20, 40}, 5, {20, 40}, {2, 3}},
                                         {{0, 10, 20}, 5, {0, 10}, {0, 1}},
                                         {{7}, 5, {}, {}}}) {
    // The 99s show that old output contents are replaced, even by an empty result.
    kelvo::KelvoVector<double> kept = vec({99});
    kelvo::KelvoVector<int> indices(1, 99);
    EXPECT_EQ(tooclose(vec(c.t), c.dmin, kept, indices), 0);
    EXPECT_EQ(values(kept), c.kept);
    EXPECT_EQ(std::vector<int>(indices.data(), indices.data() + indices.size()), c.indices);
  }
}

}  // namespace
