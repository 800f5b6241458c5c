// The f0-from-sinusoids method: its option string and checks, the limits at connection and the
// f0 it passes on from the analysis frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/analysis/tests/f0_module_test_support.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;
using f0_module_test::F0Chain;

class SinF0Module : public ::testing::Test {
 protected:
  void SetUp() override { f0_module_test::loadF0TestMessages(); }
  F0Chain& make(const std::string& options, double rate = 44100.0) {
    chain_ = std::make_unique<F0Chain>(1024, 1024, rate, options);
    chain_->build(&new_SinF0);
    return *chain_;
  }
  SinusoidalF0& m() const { return chain_->method<SinusoidalF0>(); }
  std::string buildError(const std::string& options, double rate = 44100.0) {
    try {
      make(options, rate);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<F0Chain> chain_;
};

TEST_F(SinF0Module, OptionsLimitsAndErrors) {
  struct Case {
    const char* options;
    double rate;
    double f0Min, f0Max, fMax;
  };
  const Case cases[] = {
      {"", 44100.0, 50, 1000, 3500},
      {"fm80,fM400,F2000", 44100.0, 80, 400, 2000},
      {"", 4000.0, 50, 1000, 2000},     // the highest frequency falls to half the rate
      {"F800", 44100.0, 50, 800, 800},  // the f0 maximum follows it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    make(c.options, c.rate);
    EXPECT_EQ(m().mF0Min, c.f0Min);
    EXPECT_EQ(m().mF0Max, c.f0Max);
    EXPECT_EQ(m().mFMax, c.fMax);
    EXPECT_EQ(chain_->host->mOutput->fhead.extInfo.mInfo, kF0DataKind);
    EXPECT_EQ(chain_->zuzoror().runName, std::string("run_sinf0"));
  }
  capture_.take();
  make("sn30");
  EXPECT_NE(capture_.take().find("<unknownpar sn30>"), std::string::npos);
  EXPECT_EQ(m().mFMax, 3500.0);
  struct Bad {
    const char* options;
    double rate;
    const char* error;
  };
  for (const Bad& b :
       {Bad{"Fl100", 44100.0, "<badsetting Fl100 Fl100>"},
        Bad{"fm1200", 44100.0, "<f0maxtoosmall 1000>"},
        Bad{"fm4000", 44100.0, "<fmaxtoosmall 3500>"}, Bad{"", 1500.0, "<badf0limits 50 1000>"},
        Bad{";;", 44100.0, "<badparam ;;>"}}) {
    EXPECT_NE(buildError(b.options, b.rate).find(b.error), std::string::npos) << b.options;
  }
}

// Each delivered frame carries the f0 of its analysis frame (here the f0 the input frame
// brought), with an empty analysis vector of kind 6.
TEST_F(SinF0Module, PassesTheAnalysisFramesF0) {
  F0Chain& c = make("");
  const auto x = fft_test::sine(440.0, 44100.0);
  for (int i = 0; i < 4; ++i) {
    c.input->fhead.extInfo.mF0 = 100.0 + i;
    fft_test::fillFrame(*c.input, 1024, 44100.0, 256.0, i * 256, x);
    c.pre->run(true);
    c.pre->mOutput->fhead.extInfo.mF0 = 100.0 + i;
    ASSERT_EQ(c.host->run(true), 0);
    const FrameHeaderExt& out = c.host->mOutput->fhead;
    EXPECT_EQ(out.extInfo.mF0, m().mFftOut->fhead.extInfo.mF0);
    EXPECT_EQ(out.extInfo.mF0, 100.0 + i);
    EXPECT_EQ(out.extInfo.mSpecInfo.size(), 0);
    EXPECT_EQ(out.extInfo.mInfo, kF0DataKind);
    EXPECT_DOUBLE_EQ(out.inSegEndTime, i * 256.0 / 44100.0);
  }
}

}  // namespace
