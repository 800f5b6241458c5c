// The window tables of the engine handle: the ladder of lengths from the window-size curve,
// rounding and parity, the edge cases and the errors, which leave the table unbuilt.
#include "engine/util/window_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/brkpoint.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/tests/analysis_test_messages.h"
#include "tests/support/watchdog.h"

namespace {

using namespace trv_2_99_115;

// Replaces the points of the handle's window-size curve of table `index` by (time, seconds).
using Curve = std::vector<std::pair<double, double>>;

void setCurve(P_handle& h, int index, const Curve& points) {
  BPF& curve = (*h.bpfSet.table)[index == 0 ? eWindowSize : eWindowSize2];
  curve.clear();
  for (const auto& [time, seconds] : points) curve.push_back({time, seconds});
}

// The invariants of a built table, whatever its curve.
void expectConsistentTable(const P_handle& h, int i) {
  ASSERT_TRUE(h.windowsReady[i]);
  const std::size_t n = h.windowSizes[i].size();
  ASSERT_GE(n, 1u);
  ASSERT_EQ(h.windows[i].size(), n);
  ASSERT_EQ(h.windowData[i].size(), n);
  const int maxSize = h.maxWindowSize[i];
  EXPECT_EQ(n,
            h.minWindowSize[i] < maxSize ? static_cast<std::size_t>(h.numWindowSizes[i] + 1) : 1u);
  for (std::size_t k = 0; k < n; ++k) {
    const int length = h.windowSizes[i][k];
    EXPECT_GE(length, 2);
    EXPECT_LE(length, maxSize);
    EXPECT_EQ(length % 2, maxSize % 2) << k;
    if (k > 0) {
      EXPECT_GE(length, h.windowSizes[i][k - 1]) << k;
    }
    EXPECT_EQ(h.windows[i][k].win.size(), length) << k;  // the window is of its entry's length
    EXPECT_EQ(h.windowData[i][k], nullptr);
  }
  EXPECT_EQ(h.windowSizes[i][0], h.minWindowSize[i]);
  EXPECT_EQ(h.windowSizes[i][n - 1], maxSize);
}

class WindowTables : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_test::loadAnalysisTestMessages();
    capture_.take();
  }
  trv_test::PrintCapture capture_;
  P_handle h_;
};

TEST_F(WindowTables, ALadderFromTheShortestToTheLongestWindow) {
  // 0.01 s to 0.1 s at 44.1 kHz: 441 is raised to 442 for the parity of 4410.
  setCurve(h_, 0, {{0.0, 0.01}, {1.0, 0.1}});
  Globals::initWindows(h_, 0, 44100.0);

  expectConsistentTable(h_, 0);
  EXPECT_EQ(h_.maxWindowSize[0], 4410);
  EXPECT_EQ(h_.minWindowSize[0], 442);
  EXPECT_EQ(h_.windowSizes[0].size(), 11u);
  const double step = (std::log(4410.0) - std::log(442.0)) / 10.0;
  EXPECT_EQ(h_.windowLogStep[0], static_cast<float>(step));
  // Each entry is the geometric ladder's length, made even by at most one sample.
  for (std::size_t k = 0; k < 11; ++k) {
    const double ideal = 442.0 * std::exp(static_cast<double>(k) * step);
    EXPECT_LE(std::fabs(h_.windowSizes[0][k] - ideal), 1.5) << k;
  }
  EXPECT_FALSE(h_.windowsReady[1]);  // the other table is independent
  EXPECT_STREQ(h_.windows[0][0].name, "hanning");
}

TEST_F(WindowTables, ShapesOfTheTable) {
  const struct {
    const char* what;
    Curve curve;
    double rate;
    int steps;
    std::vector<int> sizes;
  } cases[] = {
      // A constant size: one entry (an odd longest length keeps its parity).
      {"constant", {{0.0, 0.0232}}, 44100.0, 10, {1023}},
      // Rounding is to nearest, ties to even: 10.5 gives 10, 11.5 gives 12.
      {"tie down", {{0.0, 2.625}}, 4.0, 10, {10}},
      {"tie up", {{0.0, 2.875}}, 4.0, 10, {12}},
      // One step: the shortest and the longest.
      {"one step", {{0.0, 0.01}, {2.0, 0.1}}, 44100.0, 1, {442, 4410}},
      // Two samples is the smallest table (a rectangular window: a two-point Hanning window
      // sums to zero).
      {"two samples", {{0.0, 0.5}}, 4.0, 3, {2}},
  };
  for (const auto& c : cases) {
    P_handle h;
    h.analysis[0].windowName = "rectangle";
    h.numWindowSizes[0] = c.steps;
    setCurve(h, 0, c.curve);
    Globals::initWindows(h, 0, c.rate);
    expectConsistentTable(h, 0);
    EXPECT_EQ(std::vector<int>(h.windowSizes[0].begin(), h.windowSizes[0].end()), c.sizes)
        << c.what;
    if (c.sizes.size() == 1) {
      EXPECT_EQ(h.windowLogStep[0], 0.0f) << c.what;
    }
  }
}

TEST_F(WindowTables, TheSecondTableUsesTheSecondCurveAndWindowName) {
  setCurve(h_, 0, {{0.0, 0.01}});
  setCurve(h_, 1, {{0.0, 0.02}, {1.0, 0.04}});
  h_.analysis[1].windowName = "hamming";
  h_.numWindowSizes[1] = 4;
  Globals::initWindows(h_, 1, 8000.0);
  expectConsistentTable(h_, 1);
  EXPECT_EQ(h_.minWindowSize[1], 160);
  EXPECT_EQ(h_.maxWindowSize[1], 320);
  EXPECT_EQ(h_.windowSizes[1].size(), 5u);
  EXPECT_STREQ(h_.windows[1][0].name, "hamming");
  EXPECT_FALSE(h_.windowsReady[0]);
}

TEST_F(WindowTables, ATableIsBuiltOnceWithoutTakingTheLockAgain) {
  setCurve(h_, 0, {{0.0, 0.01}});
  Globals::initWindows(h_, 0, 44100.0);
  const SWindow* built = h_.windows[0].data();
  // Later changes of the curve or the rate are not seen; with the table's lock held elsewhere
  // the call still returns at once.
  setCurve(h_, 0, {{0.0, 0.05}});
  std::unique_lock<std::mutex> held(h_.windowMutex[0]);
  trv_test::Watchdog watchdog(std::chrono::seconds(20));
  std::thread caller([this] { Globals::initWindows(h_, 0, 96000.0); });
  caller.join();
  EXPECT_EQ(h_.windows[0].data(), built);
  EXPECT_EQ(h_.maxWindowSize[0], 441);
}

TEST_F(WindowTables, LengthsBelowTwoSamplesAreRefused) {
  for (const Curve& curve :
       {Curve{{0.0, 0.00002}}, Curve{{0.0, 0.00001}, {1.0, 0.1}},  // only the shortest: too short
        Curve{{0.0, -1.0}}}) {                                     // the "not given" value
    P_handle h;
    setCurve(h, 0, curve);
    try {
      Globals::initWindows(h, 0, 44100.0);
      ADD_FAILURE() << "no error";
    } catch (const ParameterError& e) {
      const std::string text = e.what();
      const std::string expected =
          "window size below 2 samples requested; window sizes range from 2 (3 for the hanning, "
          "blackman and triangular windows) to 262144 samples\n";
      ASSERT_GE(text.size(), expected.size());
      EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
      EXPECT_EQ(e.getCode(), -1);
      EXPECT_EQ(e.getType(), eParameter);
    }
    EXPECT_FALSE(h.windowsReady[0]);
    EXPECT_TRUE(h.windows[0].empty());
    EXPECT_TRUE(h.windowSizes[0].empty());
    EXPECT_EQ(h.maxWindowSize[0], 0);
    // The lock was released: a corrected curve builds the table.
    setCurve(h, 0, {{0.0, 0.01}});
    Globals::initWindows(h, 0, 44100.0);
    expectConsistentTable(h, 0);
  }
}

TEST_F(WindowTables, OtherErrorsLeaveTheTableUnbuilt) {
  // A NaN rate, and a length beyond the int32 range: parameter errors.
  setCurve(h_, 0, {{0.0, 0.01}});
  EXPECT_THROW(Globals::initWindows(h_, 0, std::nan("")), ParameterError);
  setCurve(h_, 0, {{0.0, 1e6}});
  EXPECT_THROW(Globals::initWindows(h_, 0, 44100.0), ParameterError);

  // A curve without points: the break-point function's InternalError.
  (*h_.bpfSet.table)[eWindowSize].clear();
  EXPECT_THROW(Globals::initWindows(h_, 0, 44100.0), InternalError);

  // No table index 2; no table of fewer than one step.
  EXPECT_THROW(Globals::initWindows(h_, 2, 44100.0), InternalError);
  EXPECT_THROW(Globals::initWindows(h_, -1, 44100.0), InternalError);
  setCurve(h_, 0, {{0.0, 0.01}, {1.0, 0.1}});
  h_.numWindowSizes[0] = 0;
  EXPECT_THROW(Globals::initWindows(h_, 0, 44100.0), InternalError);

  EXPECT_FALSE(h_.windowsReady[0]);
  EXPECT_TRUE(h_.windows[0].empty());
  EXPECT_TRUE(h_.windowSizes[0].empty());
  EXPECT_TRUE(h_.windowData[0].empty());
}

TEST_F(WindowTables, AFailingWindowEndsTheRunWithItsOwnMessage) {
  setCurve(h_, 0, {{0.0, 0.01}, {1.0, 0.1}});
  h_.analysis[0].windowName = "gaussian";
  try {
    Globals::initWindows(h_, 0, 44100.0);
    FAIL() << "no error";
  } catch (const KernelExit& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_EQ(std::string(e.what()).find("bad_alloc"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("gaussian"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(h_.windowsReady[0]);
  EXPECT_TRUE(h_.windows[0].empty());
  EXPECT_TRUE(h_.windowSizes[0].empty());
  // The lock was released.
  h_.analysis[0].windowName = "blackman";
  Globals::initWindows(h_, 0, 44100.0);
  expectConsistentTable(h_, 0);
  EXPECT_STREQ(h_.windows[0][0].name, "blackman");
}

}  // namespace
