// The discrete-cepstrum envelope on a harmonic sound whose partial amplitudes follow a known
// smooth envelope: the envelope passes through the partials; silence gives the flat envelope;
// the inverse is the reciprocal; the cepstral formants lie at the envelope's maxima.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-ced.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;

constexpr double kCedRate = 16000.0;
constexpr double kCedF0 = 200.0;

// The partial envelope: one broad resonance near 1 kHz on a falling slope.
double cedEnvelope(double f) {
  return 0.5 * std::exp(-f / 3000.0) * (1.0 + 3.0 * std::exp(-std::pow((f - 1000.0) / 400.0, 2)));
}

double cedSignal(double n) {
  double v = 0.0;
  for (int k = 1; k * kCedF0 < 7000.0; ++k) {
    v += cedEnvelope(k * kCedF0) * std::cos(2 * M_PI * k * kCedF0 * n / kCedRate + 0.3 * k);
  }
  return v;
}

envelope_test::EnvelopeChain cedChain(const std::string& method, int order = 24,
                                      envelope_test::Factory factory = &new_ced) {
  return envelope_test::EnvelopeChain(factory, 1024, 1024, kCedRate, [&](P_handle& h) {
    h.reader.dataCode = 0x200;
    h.reader.analysisMethod = method;
    h.reader.envelopeOrder = order;
    h.reader.envelopeOutput = true;
    h.reader.formantCount = 3.0f;
  });
}

TEST(CedAnalysis, EnvelopePassesThroughThePartials) {
  trv_test::PrintCapture capture;
  auto env = cedChain("ced");
  auto inv = cedChain("ced_inv");
  ASSERT_EQ(env.pass(0, 256.0, cedSignal), 0);
  ASSERT_EQ(inv.pass(0, 256.0, cedSignal), 0);
  const DataFrame& out = env.out();
  const Cepdis& ced = env.method<Cepdis>();
  ASSERT_EQ(out.mAmp.size(), 513);
  EXPECT_FALSE(out.mZeroFrame);
  EXPECT_EQ(out.fhead.extInfo.mInfo, 3);
  EXPECT_EQ(out.fhead.extInfo.mSpecInfo.size(), 25);
  EXPECT_EQ(out.mAmp[512], out.mAmp[511]);
  EXPECT_FLOAT_EQ(out.mFre[100], 100 * static_cast<float>(kCedRate / 1024));
  // The analysis frame's partial peaks, relative to the envelope there: within 1.5 dB for
  // the partials between 400 Hz and 5 kHz (the window scales every partial alike).
  const DataFrame& ana = *ced.mAnaFrame;
  double scale = 0.0;
  std::vector<double> ratios;
  for (int k = 2; k * kCedF0 < 5000.0; ++k) {
    const int bin = static_cast<int>(std::lround(k * kCedF0 * 1024 / kCedRate));
    ratios.push_back(out.mAmp[bin] / ana.mAmp[bin]);
    scale += std::log(ratios.back());
  }
  scale = std::exp(scale / static_cast<double>(ratios.size()));
  for (double r : ratios) EXPECT_NEAR(20 * std::log10(r / scale), 0.0, 1.5);
  for (int k = 0; k < out.mPha.size(); ++k) ASSERT_EQ(out.mPha[k], 0.0f);
  for (int k = 0; k < out.mAmp.size(); ++k) {
    ASSERT_NEAR(inv.out().mAmp[k] * out.mAmp[k], 1.0f, 1e-5f) << k;
  }
}

TEST(CedAnalysis, SilenceGivesTheFlatEnvelope) {
  trv_test::PrintCapture capture;
  for (const char* method : {"ced", "ced_inv"}) {
    auto chain = cedChain(method);
    ASSERT_EQ(chain.pass(0, 256.0, [](double) { return 0.0; }), 0);
    const DataFrame& out = chain.out();
    EXPECT_TRUE(out.mZeroFrame);
    for (int k = 0; k < out.mAmp.size(); ++k) {
      ASSERT_EQ(out.mAmp[k], 1.0f);
      ASSERT_EQ(out.mPha[k], 0.0f);
    }
    ASSERT_EQ(out.fhead.extInfo.mSpecInfo.size(), 25);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(out.fhead.extInfo.mSpecInfo[i], 0.0f);
  }
}

TEST(CedAnalysis, OrderLimitIsHalfTheFftSize) {
  trv_test::PrintCapture capture;
  EXPECT_NO_THROW(cedChain("ced", 512));
  EXPECT_THROW(cedChain("ced", 513), TRVError);
}

TEST(FormantCedAnalysis, FormantNearTheResonance) {
  trv_test::PrintCapture capture;
  auto chain = cedChain("formant_ced", 24, &new_formant_ced);
  EXPECT_EQ(chain.method<Formant_ced>().mNbFormant, 3);
  EXPECT_FLOAT_EQ(chain.method<Formant_ced>().mSpecDef, static_cast<float>(kCedRate / 1024));
  ASSERT_EQ(chain.pass(0, 256.0, cedSignal), 0);
  const ExtendedHeaderInfo& ext = chain.out().fhead.extInfo;
  EXPECT_EQ(ext.mInfo, 5);
  EXPECT_EQ(chain.out().mBD.size(), 0);
  ASSERT_GE(ext.mSpecInfo.size(), 3);
  ASSERT_EQ(ext.mSpecInfo.size() % 3, 0);
  // The lowest formant is the resonance (the fitted envelope's peak lies within 150 Hz of it).
  EXPECT_NEAR(ext.mSpecInfo[0], 1000.0, 150.0);
  EXPECT_GT(ext.mSpecInfo[2], 0.0f);
  for (int i = 3; i < ext.mSpecInfo.size(); i += 3)
    EXPECT_GT(ext.mSpecInfo[i], ext.mSpecInfo[i - 3]);
}

}  // namespace
