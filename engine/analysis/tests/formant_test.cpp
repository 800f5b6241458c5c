// Formant search and bandwidths on small hand-made envelopes (values worked out by hand from
// the interpolation and half-power rules), and the LPC formants of a synthetic vowel: the
// resonances of an all-pole filter built from known formant frequencies and bandwidths.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-formant.h"
#include "engine/analysis/zuzoror-pic.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;

struct FormantFound {
  std::vector<float> freq, amp, bw;
};

FormantFound formantsOf(const std::vector<float>& e, int maxCount, float w = 100.0f) {
  FormantFound f;
  f.freq.assign(static_cast<std::size_t>(maxCount), 0.0f);
  f.amp = f.freq;
  const int m = pickSpectralPeaks(e, f.amp, f.freq, w, 1.0f, maxCount);
  f.freq.resize(static_cast<std::size_t>(m));
  f.amp.resize(static_cast<std::size_t>(m));
  f.bw.assign(static_cast<std::size_t>(m), -1.0f);
  get_bandwidth(e, f.amp, f.freq, f.bw, w, m);
  return f;
}

TEST(FormantBandwidth, WorkedEnvelopes) {
  struct Expected {
    float freq, amp, bw;
  };
  struct Case {
    std::vector<float> e;
    int maxCount;
    std::vector<Expected> formants;
  };
  const std::vector<Case> cases = {
      // Both sides interpolated.
      {{0.1f, 0.2f, 0.5f, 1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, 5, {{307.57f, 1.00346f, 130.70f}}},
      // A left walk onto bin 0 does not count: the right side is mirrored.
      {{0.1f, 0.5f, 0.4f, 1.0f, 0.6f, 0.3f, 0.1f, 0.05f},
       5,
       {{137.82f, 0.57003f, 193.85f}, {314.21f, 1.01450f, 117.77f}}},
      // The lowest maxima first, not the strongest.
      {{0.1f, 0.5f, 0.4f, 1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, 1, {{137.82f, 0.57003f, 193.85f}}},
      // Neither side reaches the level: extrapolation along the steepest steps.
      {{0.2f, 0.9f, 0.8f, 1.0f, 0.6f, 0.3f, 0.1f, 0.05f},
       5,
       {{142.74f, 1.04368f, 200.0f}, {280.40f, 0.0f, 141.43f}}},
      // A right walk onto the last bin does not count: the left side is mirrored.
      {{0.05f, 0.1f, 0.3f, 0.6f, 1.0f, 0.9f, 0.85f}, 5, {{432.90f, 0.0f, 134.46f}}},
      {{0.1f, 0.2f, 0.5f, 1.0f, 0.6f, 0.3f, 0.1f, 0.05f}, 0, {}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const FormantFound f = formantsOf(cases[c].e, cases[c].maxCount);
    ASSERT_EQ(f.freq.size(), cases[c].formants.size()) << "case " << c;
    for (std::size_t i = 0; i < f.freq.size(); ++i) {
      const Expected& x = cases[c].formants[i];
      EXPECT_NEAR(f.freq[i], x.freq, 0.01f) << "case " << c << " formant " << i;
      if (x.amp > 0.0f) {
        EXPECT_NEAR(f.amp[i], x.amp, 1e-5f) << "case " << c;
      }
      EXPECT_NEAR(f.bw[i], x.bw, 0.01f) << "case " << c << " formant " << i;
    }
  }
}

constexpr double kVowelRate = 16000.0;

// A vowel-like all-pole filter: one pole pair per formant, radius exp(-pi B / sr). Its
// resonance peaks lie at the formant frequencies (within a few Hz for narrow bandwidths) and
// its half-power bandwidths near B.
TEST(FormantLpcAnalysis, FormantsOfASyntheticVowel) {
  trv_test::PrintCapture capture;
  const double formants[3] = {700.0, 1200.0, 2600.0};
  const double bandwidths[3] = {80.0, 90.0, 120.0};
  std::vector<double> a{1.0};
  for (int i = 0; i < 3; ++i) {
    const double r = std::exp(-M_PI * bandwidths[i] / kVowelRate);
    const double c = 2 * r * std::cos(2 * M_PI * formants[i] / kVowelRate);
    const std::vector<double> section{1.0, -c, r * r};
    std::vector<double> next(a.size() + 2, 0.0);
    for (std::size_t j = 0; j < a.size(); ++j) {
      for (std::size_t k = 0; k < 3; ++k) next[j + k] += a[j] * section[k];
    }
    a = next;
  }
  const int W = 1024;
  std::vector<double> h(static_cast<std::size_t>(W), 0.0);
  for (int n = 0; n < W; ++n) {
    double v = n == 0 ? 1.0 : 0.0;
    for (std::size_t j = 1; j < a.size() && static_cast<int>(j) <= n; ++j) {
      v -= a[j] * h[static_cast<std::size_t>(n) - j];
    }
    h[static_cast<std::size_t>(n)] = v;
  }
  envelope_test::EnvelopeChain chain(
      &new_formant_lpc, W, W, kVowelRate,
      [](P_handle& h) {
        h.analysis[0].windowName = "rectangle";
        h.reader.analysisMethod = "formant_lpc";
        h.reader.formantCount = 4.0f;
        h.reader.envelope[0].orderText = "6";
      },
      false);
  ASSERT_EQ(chain.pass(0, 256.0, [&](double n) { return h[static_cast<std::size_t>(n)]; }), 0);
  const DataFrame& out = chain.out();
  EXPECT_EQ(out.mBD.size(), 0);
  const ExtendedHeaderInfo& ext = out.fhead.extInfo;
  EXPECT_EQ(ext.mInfo, 5);
  ASSERT_EQ(ext.mSpecInfo.size(), 9);  // three resonances, three formants
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ext.mSpecInfo[3 * i], formants[i], 10.0) << i;
    EXPECT_NEAR(ext.mSpecInfo[3 * i + 2], bandwidths[i], 0.25 * bandwidths[i]) << i;
    // The amplitude is the envelope's maximum near the formant.
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * ext.mSpecInfo[3 * i] / kVowelRate);
    std::complex<double> A = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) A += a[j] * std::pow(z, static_cast<double>(j));
    EXPECT_NEAR(ext.mSpecInfo[3 * i + 1], 1.0 / std::abs(A), 0.02 / std::abs(A)) << i;
  }
}

// Without an order the formant analysis uses 15 coefficients, not the LPC analysis's 30; the
// count of formants comes rounded from the settings.
TEST(FormantLpcAnalysis, DefaultOrderAndCount) {
  trv_test::PrintCapture capture;
  envelope_test::EnvelopeChain chain(
      &new_formant_lpc, 256, 256, kVowelRate,
      [](P_handle& h) {
        h.reader.analysisMethod = "formant_lpc";
        h.reader.formantCount = 2.5f;
      },
      false);
  const Formant& f = chain.method<Formant>();
  EXPECT_EQ(f.mOrderParam.constant(), 15.0f);
  EXPECT_EQ(f.mNbFormant, 2);
  ASSERT_EQ(chain.pass(0, 64.0, [](double n) { return std::sin(n * 0.3) + std::sin(n * 1.1); }), 0);
  EXPECT_LE(chain.out().fhead.extInfo.mSpecInfo.size(), 6);
  EXPECT_EQ(chain.pass(
                1, 64.0, [](double) { return 0.0; }, true),
            -1);
}

}  // namespace
