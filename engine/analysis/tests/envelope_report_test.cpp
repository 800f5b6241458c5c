// The glottal-source lines of the envelope report: which settings are shown, their texts, the LF
// shape constants of constant settings against the model computed directly, the Rd estimator's
// settings for an Rd taken from the signal, and the glottal-scaling line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/glottal/lf_glott_model.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;

class EnvelopeReport : public ::testing::Test {
 public:
  void SetUp() override {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(1024, 44100.0);
    ep_ = std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
  }
  // Sets `p` from `text` as the command-line reader does (an empty text takes `value`).
  void set(ParameterHandler& p, const std::string& text, float value = 0.0f) {
    p.mParamString = text;
    p.initOrDefault(handle_->rtParams, 0, value);
    ASSERT_TRUE(p.isValid()) << text;
  }
  // The report with each line as "name: value" (the printer aligns the values in a column).
  std::string report() {
    capture_.take();
    ep_->printParams();
    const std::string printed = capture_.take();
    std::string text;
    std::size_t start = 0;
    while (start < printed.size()) {
      std::size_t end = printed.find('\n', start);
      if (end == std::string::npos) end = printed.size();
      std::string line = printed.substr(start, end - start);
      start = end + 1;
      line = std::regex_replace(line, std::regex("^\\s+"), "");
      line = std::regex_replace(line, std::regex("\\s*:\\s*"), ": ",
                                std::regex_constants::format_first_only);
      line = std::regex_replace(line, std::regex("\\s+$"), "");
      if (!line.empty()) text += line + "\n";
    }
    return text;
  }
  // The LF shape lines of epsilon * ta and alpha.
  static std::string shape(float epar, float alpha) {
    char text[100];
    std::snprintf(text, sizeof text, "e: %.6g\na: %.6g\n", static_cast<double>(epar),
                  static_cast<double>(alpha));
    return text;
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<EnvelopeProcessor> ep_;
};

TEST_F(EnvelopeReport, NoGlottalLineWithoutRdOrOpenCoefficient) {
  set(ep_->mEnvScale, "2");
  ep_->mGlottScale = true;
  set(ep_->mGlottAm, "0.8");
  set(ep_->mGlottRdTrans, "1.5");  // a transformation target alone shows nothing either
  const std::string text = report();
  EXPECT_TRUE(has(text, "envscaling: 2")) << text;
  EXPECT_FALSE(has(text, "rd:")) << text;
  EXPECT_FALSE(has(text, "am:")) << text;
  EXPECT_FALSE(has(text, "glottscale")) << text;
}

TEST_F(EnvelopeReport, ConstantRdShowsTheLfShapeOfItsModel) {
  set(ep_->mGlottRd, "", 1.2f);  // set without a text: shown by its constant
  set(ep_->mEnvScale, "2");
  float asym = 0.0f, te = 0.0f, ta = 0.0f, epar = 0.0f;
  LFGlottModel model;
  const float alpha = model.getGlottParsRd(1.2f, asym, te, ta, epar);
  const std::string text = report();
  EXPECT_TRUE(has(text, "rd: 1.200\n" + shape(epar, alpha) + "glottscale: off\n")) << text;
  EXPECT_EQ(ep_->mGlottRd.mParamString, "1.200");
  EXPECT_GT(alpha, 0.0f);
  EXPECT_GT(epar, 0.0f);
}

TEST_F(EnvelopeReport, RdTakenFromTheSignalShowsTheEstimatorSettings) {
  set(ep_->mGlottRd, "0");
  const std::string text = report();
  EXPECT_TRUE(has(text, "rd: 0\n")) << text;
  EXPECT_TRUE(has(text, "Glottic Puls Estimator:\n")) << text;
  EXPECT_FALSE(has(text, "\ne: ")) << text;
  EXPECT_FALSE(has(text, "glottscale")) << text;  // no envelope scaling
}

TEST_F(EnvelopeReport, TimeVaryingSettingsShowTheirTextsWithoutShape) {
  struct Case {
    const char* what;
    std::function<void(EnvelopeReport&, EnvelopeProcessor&)> configure;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Rd in a real-time slot, with its transformation",
       [](EnvelopeReport& t, EnvelopeProcessor& ep) {
         t.set(ep.mGlottRd, "@3@", 1.0f);
         t.set(ep.mGlottRdTrans, "", 2.0f);
       },
       "rd: @3@ -> 2.000\ne varies\na varies\n"},
      {"open coefficient with the Rd transformation",
       [](EnvelopeReport& t, EnvelopeProcessor& ep) {
         t.set(ep.mGlottOpenCoef, "0.6");
         t.set(ep.mGlottRdTrans, "1.5");
       },
       "rd: off -> 1.5\ne varies\na varies\n"},
      {"open coefficient without the asymmetry",
       [](EnvelopeReport& t, EnvelopeProcessor& ep) {
         t.set(ep.mGlottOpenCoef, "0.6");
         t.set(ep.mGlottTa, "0.05");
         t.set(ep.mGlottTaTrans, "0.02");
       },
       "oq: 0.6\nam: off\nta: 0.05 -> 0.02\ne varies\na varies\n"},
      {"LF parameters with one in a real-time slot",
       [](EnvelopeReport& t, EnvelopeProcessor& ep) {
         t.set(ep.mGlottOpenCoef, "0.6");
         t.set(ep.mGlottOpenCoefTrans, "0.5");
         t.set(ep.mGlottAm, "@2@", 0.8f);
         t.set(ep.mGlottAmTrans, "0.75");
         t.set(ep.mGlottTa, "0.05");
       },
       "oq: 0.6 -> 0.5\nam: @2@ -> 0.75\nta: 0.05\ne varies\na varies\n"},
  };
  for (const Case& c : cases) {
    ep_ = std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
    c.configure(*this, *ep_);
    const std::string text = report();
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

TEST_F(EnvelopeReport, ConstantLfParametersShowTheirShapeAndBoundsAreChecked) {
  set(ep_->mGlottOpenCoef, "0.65");
  set(ep_->mGlottAm, "0.7452");
  set(ep_->mGlottTa, "0.038");
  set(ep_->mEnvScale, "2");
  ep_->mGlottScale = true;
  LFGlottModel model;
  float epar = 0.0f;
  const float alpha = model.getGlottPars(0.7452f, 0.65f, 0.038f, epar);
  const std::string text = report();
  EXPECT_TRUE(
      has(text, "oq: 0.65\nam: 0.7452\nta: 0.038\n" + shape(epar, alpha) + "glottscale: on\n"))
      << text;
  // An open coefficient of 1 or more has no LF shape: the model's error reaches the caller.
  set(ep_->mGlottOpenCoef, "1.2");
  EXPECT_THROW(report(), ParameterError);
}

}  // namespace
