// The peak search and the spectral peak analysis: hand-made spectra with known peaks, a
// Gaussian peak whose log is a parabola (so the interpolation is exact), and the analysis of a
// sum of two sines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-pic.h"
#include "engine/driver/tests/print_capture.h"

namespace {

using namespace trv_2_99_115;

struct PicFound {
  std::vector<float> amp, freq;
};

PicFound picSearch(const std::vector<float>& a, float threshold, int maxCount, float w = 1.0f) {
  PicFound f;
  f.amp.assign(static_cast<std::size_t>(std::max(maxCount, 0)), -1.0f);
  f.freq = f.amp;
  const int n = pickSpectralPeaks(a, f.amp, f.freq, w, threshold, maxCount);
  f.amp.resize(static_cast<std::size_t>(n));
  f.freq.resize(static_cast<std::size_t>(n));
  return f;
}

TEST(PickSpectralPeaks, WhereThereIsNoPeak) {
  struct Case {
    std::vector<float> a;
    int maxCount;
  };
  const std::vector<Case> cases = {
      {{1, 3, 1}, 5},           // fewer than 4 bins
      {{1, 3, 1, 0, 0}, 0},     // no room
      {{2, 2, 2, 2, 2, 2}, 5},  // constant
      {{1, 2, 3, 4, 5, 6}, 5},  // rising
      {{6, 5, 4, 3, 2, 1}, 5},  // falling
      {{9, 1, 1, 1, 1, 1}, 5},  // maximum at bin 0
      {{1, 1, 1, 1, 9, 1}, 5},  // maximum at bin n - 2
      {{1, 1, 1, 1, 1, 9}, 5},  // maximum at bin n - 1
      {{1, 3, 3, 1, 1, 1}, 5},  // plateau
  };
  for (const Case& c : cases) EXPECT_TRUE(picSearch(c.a, 1.0f, c.maxCount).amp.empty());
}

TEST(PickSpectralPeaks, LowestPeaksFirstUpToTheCount) {
  const std::vector<float> a = {0, 2, 1, 3, 1, 4, 1, 5, 1, 0};
  const PicFound all = picSearch(a, 1.0f, 10, 10.0f);
  ASSERT_EQ(all.freq.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(all.freq[j], 10.0f * (1 + 2 * j), 5.0f);
  const PicFound two = picSearch(a, 1.0f, 2, 10.0f);
  ASSERT_EQ(two.freq.size(), 2u);
  EXPECT_EQ(two.freq, std::vector<float>(all.freq.begin(), all.freq.begin() + 2));
}

// With 20 dB, a peak must stand 20 dB above its valleys on both sides, unless a slope runs out
// at bin 1 or at the last bin.
TEST(PickSpectralPeaks, ProminenceThreshold) {
  const float t = 0.1f;
  const float v25 = std::pow(10.0f, -25.0f / 20.0f);
  const float v15 = std::pow(10.0f, -15.0f / 20.0f);
  struct Case {
    std::vector<float> a;
    int peaks;
  };
  const std::vector<Case> cases = {
      {{1, v25, 0.5f * v25, v25, 1, v15, 0.9f * v15, 1, 1}, 0},  // right valley only 15 dB
      {{1, v25, 0.5f * v25, v25, 1, v25, 0.9f * v25, 1, 1},
       1},  // both 25 dB (second: right slope rises to the end)
      {{0.5f, 0.6f, 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f}, 1},       // slopes run out at both ends
      {{0.5f, 0.6f, 1, v15, 0.9f * v15, 0.6f, 0.5f, 0.4f}, 0},  // bin 2: left passes, right fails
      {{0.05f, 1, v25, 0.5f * v25, 0.4f * v25, 0.3f * v25, 0.2f * v25}, 1},  // bin 1: a[0] < 0.1
      {{0.5f, 1, v25, 0.5f * v25, 0.4f * v25, 0.3f * v25, 0.2f * v25}, 0},   // bin 1: a[0] too high
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(picSearch(cases[i].a, t, 10).amp.size(), static_cast<std::size_t>(cases[i].peaks))
        << "case " << i;
  }
}

// A Gaussian peak has a parabolic log: the fit returns its centre and height exactly; a zero
// neighbour makes the fit linear.
TEST(PickSpectralPeaks, ParabolicInterpolation) {
  const double centre = 7.3;
  const double width = 1.7;
  std::vector<float> a(16);
  for (int k = 0; k < 16; ++k) {
    a[static_cast<std::size_t>(k)] =
        static_cast<float>(2.5 * std::exp(-(k - centre) * (k - centre) / (2 * width * width)));
  }
  const PicFound g = picSearch(a, 1.0f, 4, 10.0f);
  ASSERT_EQ(g.freq.size(), 1u);
  EXPECT_NEAR(g.freq[0], 73.0f, 73.0f * 1e-5f);
  EXPECT_NEAR(g.amp[0], 2.5f, 2.5f * 1e-5f);

  const PicFound lin = picSearch({0, 0, 4, 2, 1, 1}, 1.0f, 4);
  ASSERT_EQ(lin.freq.size(), 1u);
  EXPECT_FLOAT_EQ(lin.freq[0], 2.0f + 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(lin.amp[0], 4.0f + 1.0f / 12.0f);
}

constexpr double kPicRate = 44100.0;

// Two sines: the two largest peaks lie at their frequencies, with the ratio of their
// amplitudes and the phase of the bin below each; the peaks are ascending.
TEST(PicAnalysis, PeaksOfTwoSines) {
  trv_test::PrintCapture capture;
  envelope_test::EnvelopeChain chain(&new_pic, 1024, 2048, kPicRate,
                                     [](P_handle& h) { h.reader.dataCode = 0x200; });
  auto& pic = chain.method<TrackPic>();
  EXPECT_EQ(pic.mNMax, 512);
  const double f1 = 1000.0;
  const double f2 = 3150.0;
  const auto x = [&](double n) {
    return std::sin(2 * M_PI * f1 * n / kPicRate) + 0.25 * std::sin(2 * M_PI * f2 * n / kPicRate);
  };
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(chain.pass(i, 256.0, x), 0);
    const DataFrame& out = chain.out();
    const int n = out.mAmp.size();
    ASSERT_GT(n, 1);
    ASSERT_EQ(out.mFre.size(), n);
    int best = 0, second = -1;
    for (int j = 1; j < n; ++j) {
      EXPECT_GT(out.mFre[j], out.mFre[j - 1]);
      if (out.mAmp[j] > out.mAmp[best]) {
        second = best;
        best = j;
      } else if (second < 0 || out.mAmp[j] > out.mAmp[second]) {
        second = j;
      }
    }
    const float binWidth = static_cast<float>(kPicRate / 2048);
    EXPECT_NEAR(out.mFre[best], f1, 0.05 * binWidth);
    EXPECT_NEAR(out.mFre[second], f2, 0.05 * binWidth);
    EXPECT_NEAR(out.mAmp[second] / out.mAmp[best], 0.25, 0.25 * 0.02);
    const DataFrame& ana = *pic.mAnaFrame;
    for (int j : {best, second}) {
      const int bin = static_cast<int>(std::nearbyint(out.mFre[j] / binWidth));
      EXPECT_EQ(out.mPha[j], ana.mPha[bin]);
    }
  }
}

// The threshold of the settings keeps a subset of the peaks, the sine's among them; the end of
// the input ends the analysis.
TEST(PicAnalysis, ThresholdAndEnd) {
  trv_test::PrintCapture capture;
  const auto x = [](double n) { return std::sin(2 * M_PI * 2000.0 * n / kPicRate); };
  envelope_test::EnvelopeChain open(&new_pic, 1024, 2048, kPicRate);
  envelope_test::EnvelopeChain strict(&new_pic, 1024, 2048, kPicRate,
                                      [](P_handle& h) { h.reader.peakThreshold = 0.1f; });
  ASSERT_EQ(open.pass(0, 256.0, x), 0);
  ASSERT_EQ(strict.pass(0, 256.0, x), 0);
  const DataFrame& all = open.out();
  const DataFrame& kept = strict.out();
  EXPECT_LT(kept.mAmp.size(), all.mAmp.size());
  bool sineFound = false;
  int j = 0;
  for (int i = 0; i < kept.mAmp.size(); ++i) {
    while (j < all.mAmp.size() && all.mFre[j] != kept.mFre[i]) ++j;
    ASSERT_LT(j, all.mAmp.size()) << "kept peak " << kept.mFre[i] << " Hz is no peak";
    EXPECT_EQ(all.mAmp[j], kept.mAmp[i]);
    sineFound = sineFound || std::fabs(kept.mFre[i] - 2000.0) < 1.0;
  }
  EXPECT_TRUE(sineFound);
  EXPECT_EQ(strict.pass(1, 256.0, x, true), -1);
}

// The threshold line of the printout: a text without a value is laid out like the lines with
// one (label from column 1, its colon at column 32) and printed as it stands.
TEST(PicAnalysis, PrintoutThresholdLines) {
  const struct {
    float threshold;
    const char* line;
  } cases[] = {
      {1.0f, " peak threshold                 : none\n"},
      {0.1f, " peak threshold                 : 20.000000 dB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    trv_test::PrintCapture capture;
    envelope_test::EnvelopeChain chain(&new_pic, 1024, 2048, kPicRate,
                                       [&](P_handle& h) { h.reader.peakThreshold = c.threshold; });
    // A threshold is shown only with the spectral normalisation on.
    static_cast<Module_Zuzororur*>(chain.host.get())->specNorm = true;
    capture.take();
    chain.host->printInfo();
    const std::string text = capture.take();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(text.find(" nmax                           : 512\n"), std::string::npos) << text;
  }
}

}  // namespace
