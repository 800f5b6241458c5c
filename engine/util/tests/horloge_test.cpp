/*
 * Drives a Horloge with a recording slot installed in the global outputCallbacks, and checks when
 * it reports and what a report carries. An update that reports calls recordProgress, which appends
 * to the shared reports vector; run compares the vector's size before and after each update to
 * tell whether that happened. The fixture empties the vector and later puts the previous slot
 * back, so tests do not affect each other. Other tests read the clock's fields directly.
 */
#include "engine/util/horloge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/output_callbacks.h"

namespace {

using namespace trv_2_99_115;

struct Report {
  void* context;
  double start;
  double span;
  double current;
  // A copy of the text, since the clock is freed while its reports are still kept.
  std::string label;
  bool plain;
};

// At file scope because the slot is a plain function pointer and cannot carry the fixture.
std::vector<Report> reports;

void recordProgress(void* context, double start, double span, double current,
                    const ProgressClock* clock) {
  reports.push_back(
      {context, start, span, current, clock->progressLabel(), clock->plainProgressOutput()});
}

// Installs the recording progress slot for one test.
class HorlogeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = outputCallbacks.progressSet;
    outputCallbacks.progressSet = &recordProgress;
    reports.clear();
  }
  void TearDown() override { outputCallbacks.progressSet = previous_; }

  // Sets each time in turn and updates; returns the times reported.
  std::vector<float> run(Horloge* clock, const std::vector<float>& times) {
    std::vector<float> reported;
    for (float t : times) {
      const size_t before = reports.size();
      horlogeSetTime(clock, t);
      horlogeUpdate(&context_, clock);
      // The cast back to float allows exact comparison with the float times given.
      if (reports.size() > before) reported.push_back(static_cast<float>(reports.back().current));
    }
    return reported;
  }

  int context_ = 0;
  void (*previous_)(void*, double, double, double, const ProgressClock*) = nullptr;
};

TEST_F(HorlogeTest, ReportsWhenTheTimeMovedByAStepEitherWay) {
  const struct {
    double step;
    std::vector<float> times;
    std::vector<float> reported;
  } cases[] = {
      // The first update reports; then only moves of at least one step.
      {0.5, {1.0f, 1.4f, 1.5f, 1.2f, 0.9f, 0.9f, 1.4f}, {1.0f, 1.5f, 0.9f, 1.4f}},
      {0.5, {0.0f, 0.25f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f}},
      // Step 0: every change reports, an unchanged time never does.
      {0.0, {2.0f, 2.0f, 2.5f, 2.5f, 2.0f}, {2.0f, 2.5f, 2.0f}},
      // A negative step is a step of its size.
      {-0.25, {0.0f, 0.125f, 0.25f, 0.0f}, {0.0f, 0.25f, 0.0f}},
  };
  for (const auto& c : cases) {
    Horloge* clock = horlogeNew(0.0, 10.0, 0, c.step);
    EXPECT_EQ(run(clock, c.times), c.reported) << c.step;
    horlogeFree(clock);
  }
}

TEST_F(HorlogeTest, ReportCarriesContextStartSpanAndTheClock) {
  Horloge* clock = horlogeNew(2.0, 8.0, 4, 0.1);
  horlogeSetTime(clock, 3.3f);
  horlogeUpdate(&context_, clock);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].context, &context_);
  EXPECT_EQ(reports[0].start, 2.0);
  EXPECT_EQ(reports[0].span, 8.0);
  // Times pass through single precision.
  EXPECT_EQ(reports[0].current, static_cast<double>(3.3f));
  EXPECT_EQ(reports[0].label, "\t\t\t\t");
  EXPECT_FALSE(reports[0].plain);
  EXPECT_EQ(clock->mLastReported, static_cast<double>(3.3f));
  horlogeFree(clock);
}

// Plain output is expected whenever step >= 0 does not hold, so -0.25 and NaN set it and -0.0 does
// not. A negative text length gives an empty text.
TEST_F(HorlogeTest, CreationSettings) {
  const struct {
    double step;
    int textLength;
    double storedStep;
    int plain;
    const char* text;
  } cases[] = {
      {0.5, 0, 0.5, 0, ""},
      {-0.25, 4, 0.25, 1, "\t\t\t\t"},
      {0.0, -3, 0.0, 0, ""},
      {-0.0, 1, 0.0, 0, "\t"},
  };
  for (const auto& c : cases) {
    Horloge* clock = horlogeNew(1.5, 3.0, c.textLength, c.step);
    EXPECT_EQ(clock->mStep, c.storedStep);
    EXPECT_EQ(clock->mPlain, c.plain);
    EXPECT_STREQ(clock->progressLabel(), c.text);
    EXPECT_EQ(clock->plainProgressOutput(), c.plain == 1);
    EXPECT_EQ(clock->mStart, 1.5);
    EXPECT_EQ(clock->mCurrent, 1.5);
    EXPECT_EQ(clock->mSpan, 3.0);
    // This is -2^62, so far below ordinary times that a first update counts as a move of at least
    // one step.
    EXPECT_EQ(clock->mLastReported, -4611686018427387904.0);
    horlogeFree(clock);
  }
  // A NaN step asks for plain lines too.
  Horloge* clock = horlogeNew(0, 1, 0, std::nan(""));
  EXPECT_EQ(clock->mPlain, 1);
  horlogeFree(clock);
  horlogeFree(nullptr);
}

// The times used are exact in single precision, so the sum 0.5 + 0.25 can be compared exactly.
TEST_F(HorlogeTest, TimeAccessors) {
  Horloge* clock = horlogeNew(0.0, 1.0, 0, 0.1);
  horlogeSetTime(clock, 0.5f);
  EXPECT_EQ(horlogeGetTime(clock), 0.5f);
  EXPECT_EQ(horlogeAdvance(clock, 0.25f), 0.75f);
  EXPECT_EQ(horlogeGetTime(clock), 0.75f);
  horlogeSetStart(clock, 0.125f);
  EXPECT_EQ(clock->mStart, 0.125);
  horlogeFree(clock);
}

TEST_F(HorlogeTest, WithoutAProgressSlotTheClockStillAdvances) {
  outputCallbacks.progressSet = nullptr;
  Horloge* clock = horlogeNew(0.0, 1.0, 0, 0.5);
  horlogeSetTime(clock, 1.0f);
  horlogeUpdate(nullptr, clock);
  EXPECT_EQ(clock->mLastReported, 1.0);
  horlogeFree(clock);
}

}  // namespace
