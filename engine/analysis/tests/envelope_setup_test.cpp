// The envelope components and the envelope processor's FFT set-up: adding and assigning
// components, critical bands, the equal-loudness weights of the handle, the radiation
// components, the dynamic-scaling window, and the envelope options that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

kelvo::KelvoVectorDC<float> vec(std::initializer_list<float> values) {
  kelvo::KelvoVectorDC<float> v;
  v.resize(static_cast<int>(values.size()));
  int i = 0;
  for (float x : values) v[i++] = x;
  return v;
}

// Copies into a std::vector so that one EXPECT_EQ compares length and contents together.
std::vector<float> values(const kelvo::KelvoVectorDC<float>& v) {
  return std::vector<float>(v.data(), v.data() + v.size());
}

TEST(EnvComponentOps, AddComponentAssignsCombinesAndRefuses) {
  AmpComponent c;
  // The scalar comes first and the inclusive range 1 to 4 follows, giving five values. A range
  // whose start lies above its end, such as 3 to 2 below, adds nothing and leaves just the scalar.
  const auto ramp = scalarThenRange(1, 1, 4);
  EXPECT_EQ(values(ramp), (std::vector<float>{1, 1, 2, 3, 4}));
  EXPECT_EQ(values(scalarThenRange(7, 3, 2)), std::vector<float>{7});
  // The target is still empty, so the part is copied in and its content bits become those of the
  // target.
  addComponent(c, expressionOf(ramp), 4);
  EXPECT_EQ(c.mCont, 4);
  EXPECT_EQ(values(c.mvPart), (std::vector<float>{1, 1, 2, 3, 4}));
  EXPECT_THROW(addComponent(c, expressionOf(ramp), 4), TRVError);
  // Content is a bit mask, and one shared bit is enough for a refusal: 6 is 4 + 2, and although 2
  // would be new, 4 is already there. The refused calls must leave both mask and values alone,
  // since the copies of c below start from them.
  EXPECT_THROW(addComponent(c, expressionOf(ramp), 6), TRVError);
  EXPECT_EQ(c.mCont, 4);
  // Combining: product in linear, sum in log representation.
  AmpComponent linear = c;
  // The same part goes into both copies, so only mLogRep decides the result: the last bin gives 4
  // * 2 = 8 here and 4 + 2 = 6 in the log copy. The masks join as 4 | 2 = 6.
  addComponent(linear, expressionOf(vec({2, 2, 2, 2, 2})), 2);
  EXPECT_EQ(values(linear.mvPart), (std::vector<float>{2, 2, 4, 6, 8}));
  EXPECT_EQ(linear.mCont, 6);
  AmpComponent log = c;
  log.mLogRep = true;
  addComponent(log, expressionOf(vec({2, 2, 2, 2, 2})), 2);
  EXPECT_EQ(values(log.mvPart), (std::vector<float>{3, 3, 4, 5, 6}));
  // A part of another length is refused instead of read past its end.
  AmpComponent shortPart = c;
  try {
    addComponent(shortPart, expressionOf(vec({1, 2})), 1);
    FAIL();
  } catch (const TRVError& e) {
    EXPECT_NE(std::string(e.what()).find("5 values cannot take a part of 2"), std::string::npos);
  }
  EXPECT_EQ(shortPart.mCont, 4);
  const float twoD[4] = {1, 2, 3, 4};
  AmpComponent empty;
  // The target is empty, so there is no length to disagree with; the 2 by 2 shape itself is
  // refused, and with kelvo::error instead of TRVError.
  EXPECT_THROW(addComponent(empty, ComponentExpression{twoD, 2, 2}, 1), kelvo::error);
  const auto logs = logOf(vec({1, 1, 2, 3}));
  EXPECT_FLOAT_EQ(logs[2], 0.693147f);
  EXPECT_FLOAT_EQ(logs[3], 1.098612f);
}

TEST(EnvComponentOps, AssignComponentChecksTheEnergyFactor) {
  AmpComponent c;
  // Assigning marks the component as complete: 15 has all four content bits set.
  assignComponent(c, vec({1, 2, 3}), 0.5f);
  EXPECT_EQ(c.mCont, 15);
  EXPECT_EQ(c.mEnergyNormFact, 0.5f);
  // NaN belongs in this list because it compares false with everything, so a check has to be
  // written to catch it.
  for (float bad : {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    try {
      assignComponent(c, vec({4, 5}), bad);
      FAIL() << bad;
    } catch (const TRVError& e) {
      EXPECT_NE(std::string(e.what()).find("the energy normalisation of an envelope is not set"),
                std::string::npos);
    }
    // The factor is checked after the values are stored. A caller that catches the error therefore
    // holds the new values {4, 5} next to the old factor 0.5.
    EXPECT_EQ(values(c.mvPart), (std::vector<float>{4, 5}));
    EXPECT_EQ(c.mEnergyNormFact, 0.5f);
  }
  // The test against 1 has no tolerance: the very next float above it is accepted.
  assignComponent(c, vec({1}), std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(c.mEnergyNormFact, std::nextafter(1.0f, 2.0f));
  assignComponentZeros(c, 3, 0.25f);
  EXPECT_EQ(values(c.mvPart), (std::vector<float>{0, 0, 0}));
}

TEST(CriticalBands, TablesOfTheEdgesBelow8kHz) {
  struct Case {
    double sr;
    int N;
    int count;
    BinRange first, last;
  };
  // Both ends of a BinRange are inclusive. At 44.1 kHz and N = 1024 a bin is 43.07 Hz wide, so the
  // last band, 149 to 178, spans about 6417 to 7666 Hz. With N = 16 a bin is 2756 Hz wide and low
  // bands hold no bin; they stay in the list with last below first, as in 0 to -1, so code that
  // divides by a band's bin count must allow for zero.
  for (const Case& c : std::vector<Case>{{44100, 1024, 21, {0, 1, false}, {149, 178, false}},
                                         {8000, 256, 17, {0, 2, false}, {101, 117, false}},
                                         {44100, 16, 17, {0, -1, false}, {1, 0, false}}}) {
    kelvo::KelvoVectorDC<BinRange> bands;
    appendCriticalBands(bands, static_cast<float>(c.sr / c.N), c.sr, c.N);
    ASSERT_EQ(bands.size(), c.count) << c.sr << " " << c.N;
    EXPECT_EQ(bands[0].first, c.first.first);
    EXPECT_EQ(bands[0].last, c.first.last);
    EXPECT_EQ(bands[bands.size() - 1].first, c.last.first) << c.sr;
    EXPECT_EQ(bands[bands.size() - 1].last, c.last.last) << c.sr;
  }
  kelvo::KelvoVectorDC<BinRange> bands;
  appendCriticalBands(bands, 16000.0f / 512, 16000.0, 512);
  EXPECT_EQ(bands[bands.size() - 1].last, 245);
  // A second call appends, it does not clear.
  const int before = bands.size();
  appendCriticalBands(bands, 44100.0f / 1024, 44100.0, 1024);
  EXPECT_EQ(bands.size(), before + 21);
  // Neighbouring bands do not share bins: the first band of this size ends at bin 1 and the second
  // starts at 2.
  EXPECT_EQ(bands[before + 1].first, 2);
  EXPECT_EQ(bands[before + 1].last, 4);
}

// Processors get a raw pointer to the handle. The tests keep them as locals, so they are destroyed
// before the fixture releases handle_.
class EnvelopeSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(1024, 44100.0);
  }
  std::unique_ptr<EnvelopeProcessor> make() {
    return std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
  }
  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
};

TEST_F(EnvelopeSetUp, EqualLoudnessWeightsSumToOneAndAreBuiltOnce) {
  auto ep = make();
  ep->setFftParams(1024, 44100.0);
  const EqualLoudnessTables& t = handle_->equalLoudness;
  ASSERT_EQ(t.binLevelWeights.size(), 513u);
  ASSERT_EQ(t.binWeights.size(), 513u);
  // The 0.0 start makes the sum run in double; an integer 0 would truncate every partial sum.
  const double ampSum = std::accumulate(t.binLevelWeights.begin(), t.binLevelWeights.end(), 0.0);
  const double powSum = std::accumulate(t.binWeights.begin(), t.binWeights.end(), 0.0);
  EXPECT_NEAR(ampSum, 1.0, 1e-5);
  EXPECT_NEAR(powSum, 1.0, 1e-5);
  EXPECT_EQ(t.referenceLevel, 50.0f);
  // Finds a table entry by exact comparison. A frequency that is not in the table yields the
  // table's size, which must not be used as an index.
  const auto at = [&](float hz) {
    return std::find(t.frequency.begin(), t.frequency.end(), hz) - t.frequency.begin();
  };
  EXPECT_NEAR(t.contourLp[static_cast<std::size_t>(at(1000.0f))], 50.01f, 0.01f);
  EXPECT_NEAR(t.contourLp[static_cast<std::size_t>(at(20.0f))], 104.72f, 0.01f);
  // The largest amplitude weight where the interpolated contour is lowest: 3 to 4 kHz.
  const auto top = std::max_element(t.binLevelWeights.begin(), t.binLevelWeights.end()) -
                   t.binLevelWeights.begin();
  // Bin to Hz: the limits admit bins 59 to 104.
  EXPECT_GT(top * 44100.0 / 1024, 2500.0);
  EXPECT_LT(top * 44100.0 / 1024, 4500.0);
  EXPECT_EQ(handle_->analysisShared.envScalingInitFlags.load(), 3);  // weights, level mode
  // A second processor of the handle with another size does not rebuild them.
  auto other = make();
  // A size of 256 has 129 bins, so finding 513 still there shows that the first processor to be
  // set up fixes the size for the whole handle.
  other->setFftParams(256, 44100.0);
  EXPECT_EQ(t.binWeights.size(), 513u);
}

TEST_F(EnvelopeSetUp, RadiationComponentsAndASecondCallFails) {
  auto ep = make();
  ep->setFftParams(16, 8000.0);
  EXPECT_EQ(ep->mBinWidth, 500.0f);
  // The amplitude is the bin number, except that bin 0 holds 1 instead of 0. That keeps the log
  // version finite, with ln 1 = 0 at bin 0 where ln 0 would be minus infinity.
  EXPECT_EQ(values(ep->mRadiationAmp.mvPart), (std::vector<float>{1, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ep->mRadiationAmp.mCont, 4);
  EXPECT_FALSE(ep->mRadiationAmp.mLogRep);
  EXPECT_EQ(ep->mRadiationLogAmp.mvPart[1], 0.0f);
  EXPECT_FLOAT_EQ(ep->mRadiationLogAmp.mvPart[8], std::log(8.0f));
  EXPECT_TRUE(ep->mRadiationLogAmp.mLogRep);
  EXPECT_EQ(ep->mRadiationPha, 1.5707964f);
  // Even identical arguments are refused, so another FFT size needs a new processor.
  EXPECT_THROW(ep->setFftParams(16, 8000.0), TRVError);
}

TEST_F(EnvelopeSetUp, DynamicScalingWindow) {
  DynScaleWindow w;
  // The uncapped orders in this test agree with 0.6 * rate / frequency, rounded: 37.8 gives 38,
  // 1.2 gives 1 and 4.8 gives 5.
  w.initWindow(700.0, 44100.0, 1024);
  EXPECT_EQ(w.mDynEnvScaleOrder, 38);
  w.initWindow(22050.0, 44100.0, 64);
  EXPECT_EQ(w.mDynEnvScaleOrder, 1);
  EXPECT_EQ(w.mvWindow[0], 1.0f);
  EXPECT_NEAR(w.mvWindow[1], 0.08f / 1.0f, 1e-6);
  EXPECT_NEAR(w.mvWindow[63], 0.08f, 1e-6);
  EXPECT_EQ(w.mvWindow[2], 0.0f);
  // A reference frequency of 0 is accepted and leaves a single one at index 0.
  w.initWindow(0.0, 44100.0, 8);
  EXPECT_EQ(values(w.mvWindow), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));
  // K = 5 (h = 3): the right half of a Hamming window of 11 points, normalised and mirrored.
  w.initWindow(44100.0 / 8.0, 44100.0, 16);
  ASSERT_EQ(w.mDynEnvScaleOrder, 5);
  for (int j = 0; j <= 5; ++j) {
    // At j = 0 the cosine is -1 and the value is 0.54 + 0.46 = 1; at j = 5 it is 1 and the value
    // is 0.08.
    const double hamming = 0.54 - 0.46 * std::cos(2.0 * M_PI * (5 + j) / 10.0);
    EXPECT_NEAR(w.mvWindow[j], hamming, 1e-6) << j;
    // Index 0 has no mirror image: 16 - 0 would lie past the end of the window.
    if (j > 0) {
      EXPECT_EQ(w.mvWindow[16 - j], w.mvWindow[j]);
    }
  }
  EXPECT_EQ(w.mvWindow[8], 0.0f);
  // A low reference frequency with a small FFT: the order is reduced to N/2 with a warning
  // rather than writing outside the window.
  capture_.take();
  // At N/2 = 128 the two mirrored halves meet in one element, so no larger order fits.
  w.initWindow(20.0, 44100.0, 256);
  EXPECT_EQ(w.mDynEnvScaleOrder, 128);
  EXPECT_EQ(w.mvWindow.size(), 256);
  EXPECT_NE(capture_.take(), "");
}

}  // namespace

namespace {

TEST_F(EnvelopeSetUp, ScalingLinesOfTheReport) {
  auto ep = make();
  capture_.take();
  ep->printParams();
  EXPECT_EQ(capture_.take(), "");  // no scaling set: nothing
  ep->mEnvScale.mParamString = "0.7";
  // The value comes from the text, 0.7, and not from the 0.0f passed along. With the text then
  // cleared, the report has to format the stored number, hence 0.700.
  ep->mEnvScale.init(handle_->rtParams, 0, 0.0f);
  ep->mEnvScale.mParamString.clear();  // a value received without its text
  ep->mLevelScalingMode = 1;
  ep->printParams();
  const std::string text = capture_.take();
  EXPECT_NE(text.find("envscaling                     : 0.700\n"), std::string::npos) << text;
  EXPECT_NE(text.find("env_level_scaling_ener"), std::string::npos) << text;
  EXPECT_NE(text.find("levelscaling                   : 1.\n"), std::string::npos) << text;
}

}  // namespace
