// The cross-synthesis kernel: the amplitude formula, the frequency mix, the choice of the phase
// source, the narrowing of the phase-locked regions, the thinning of the restarts, and the
// inconsistent phase-lock codes.
#include "engine/graph/mixercross2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/tests/mixer_test_support.h"

namespace {

using namespace trv_2_99_115;
using ::testing::HasSubstr;

// A frame of `bins` bins: amplitudes `amp`, frequencies 100 k + base, phases 0.1 k + base,
// phase-lock codes 0 (0x800 only).
std::unique_ptr<DataFrame> frame(int bins, std::int32_t code, float base,
                                 const std::vector<float>& amp = {}) {
  auto f = std::make_unique<DataFrame>(2 * bins, code, false);
  f->mFre.resize(bins);
  for (int k = 0; k < bins; ++k) {
    f->mAmp[k] = amp.empty() ? base + 0.5f * k : amp[k];
    f->mFre[k] = 100.0f * k + base;
    f->mPha[k] = 0.1f * k + base;
  }
  return f;
}

void setCodes(DataFrame& f, const std::vector<int>& codes) {
  f.mvPhSyncOffset.resize(static_cast<int>(codes.size()));
  for (std::size_t k = 0; k < codes.size(); ++k) f.mvPhSyncOffset[k] = codes[k];
}

std::vector<int> codesOf(const DataFrame& f, int n) {
  std::vector<int> out;
  for (int k = 0; k < n; ++k) out.push_back(f.mvPhSyncOffset[k]);
  return out;
}

class Mixercross2Test : public ::testing::Test {
 protected:
  void SetUp() override { mixer_test::loadMessages(); }
};

TEST_F(Mixercross2Test, AmplitudeFormula) {
  constexpr int kBins = 7;
  const auto in1 = frame(kBins, eAMPFREQ_REP, 0.5f);
  const auto in2 = frame(kBins, eAMPFREQ_REP, 3.0f);
  struct Case {
    float c1, c2, cof, e;
  };
  const Case cases[] = {{0.0f, 0.0f, 1.0f, 0.5f}, {0.25f, 2.0f, -1.5f, 2.0f},
                        {1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 2.0f, 1.0f},
                        {0.5f, 0.5f, 1.0f, 3.7f}, {0.0f, 1.0f, 1.0f, FLT_EPSILON}};
  for (const Case& c : cases) {
    auto out = frame(kBins, eAMPFREQ_REP, 0.0f);
    mixercross2(*in1, *in2, *out, c.c1, c.c2, 1.0f, 0.0f, c.cof, c.e, 0.3f);
    for (int k = 0; k < kBins; ++k) {
      const long double a1 = in1->mAmp[k];
      const long double a2 = in2->mAmp[k];
      const long double expected =
          c.c1 * a1 + c.c2 * a2 + c.cof * std::pow(a1 * a2, static_cast<long double>(c.e));
      EXPECT_NEAR(out->mAmp[k], static_cast<double>(expected),
                  2e-6 * static_cast<double>(std::fabs(expected)) + 1e-7)
          << "e " << c.e << " bin " << k;
    }
  }
  // Within ten single-precision epsilons of 1 the cross term is the plain product; beyond, the
  // power function is used.
  for (const float e : {1.0f + 4 * FLT_EPSILON, 1.0f - 8 * FLT_EPSILON, 1.0f + 16 * FLT_EPSILON}) {
    auto out = frame(kBins, eAMPFREQ_REP, 0.0f);
    mixercross2(*in1, *in2, *out, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, e, 0.3f);
    const bool plain = std::fabs(e - 1.0f) < 10 * FLT_EPSILON;
    for (int k = 0; k < kBins; ++k) {
      const float a1 = in1->mAmp[k];
      const float a2 = in2->mAmp[k];
      EXPECT_EQ(out->mAmp[k], plain ? a1 * a2 : ::powf(a1 * a2, e)) << e << " bin " << k;
    }
  }
}

TEST_F(Mixercross2Test, FrequencyMixTakesTheSecondInputsLength) {
  const auto in1 = frame(6, eAMPFREQ_REP, 1.0f);
  const auto in2 = frame(6, eAMPFREQ_REP, 7.0f);
  in2->mFre.resize(4);
  in2->mFre.setcol(true);
  auto out = frame(6, eAMPFREQ_REP, 0.0f);
  mixercross2(*in1, *in2, *out, 1.0f, 0.0f, 0.75f, 0.5f, 0.0f, 1.0f, 0.3f);
  ASSERT_EQ(out->mFre.size(), 4);
  EXPECT_TRUE(out->mFre.iscol());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out->mFre[k], 0.75f * in1->mFre[k] + 0.5f * in2->mFre[k]) << k;
  }
  // Inputs with fewer bins than the kernel reads are refused.
  in1->mFre.resize(3);
  EXPECT_THROW(mixercross2(*in1, *in2, *out, 1, 0, 1, 0, 0, 1, 0.3f), InternalError);
  const auto shortFrame = frame(4, eAMPFREQ_REP, 1.0f);
  EXPECT_THROW(mixercross2(*shortFrame, *in2, *out, 1, 0, 1, 0, 0, 1, 0.3f), InternalError);
}

// Oracle of the narrowing: each side of a locked region keeps the bins whose distance to the
// centre is at most rint(r * the side's width); the others are unlocked.
std::vector<int> narrowed(const std::vector<int>& codes, float r) {
  std::vector<int> out(codes.size(), 0);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const int c = codes[k];
    if (c == 0) continue;
    // The side's width: the largest distance among the bins of the same side and region.
    int width = std::abs(c);
    for (std::size_t j = k; j < codes.size() && codes[j] != 0 && (codes[j] > 0) == (c > 0); --j) {
      width = std::max(width, std::abs(codes[j]));
      if (j == 0) break;
    }
    for (std::size_t j = k; j < codes.size() && codes[j] != 0 && (codes[j] > 0) == (c > 0); ++j) {
      width = std::max(width, std::abs(codes[j]));
    }
    const float keep = std::nearbyint(static_cast<float>(width) * r);
    if (static_cast<float>(std::abs(c)) <= keep) out[k] = c;
  }
  return out;
}

// The output's phases come from the input dominating the frequency mix, or are 0; bin 0's phase
// is always the weighted sum of the inputs' bin-0 phases.
TEST_F(Mixercross2Test, PhaseSourceSelection) {
  constexpr int kBins = 5;
  struct Case {
    std::int32_t code1;
    float p1, p2, sps;
    int source;  // 1, 2, or 0 for none
  };
  const Case cases[] = {
      {eAMPFREQPHASE_REP, 1.0f, 0.0f, 0.3f, 1}, {eAMPFREQPHASE_REP, 0.0f, 1.0f, 0.3f, 2},
      {eAMPFREQPHASE_REP, 1.0f, 1.0f, 0.3f, 0}, {eAMPFREQPHASE_REP, 1.0f, 0.0f, 0.0f, 0},
      {eAMPFREQPHASE_REP, 0.6f, 0.4f, 0.5f, 1}, {eAMPFREQPHASE_REP, 0.4f, 0.6f, 0.5f, 2},
      {eAMPFREQPHASE_REP, 0.5f, 0.5f, 0.5f, 0}, {eAMPFREQ_REP, 1.0f, 0.0f, 0.3f, 0},
      {eAMPFREQPHASE_REP, 0.0f, 0.0f, 0.3f, 0}, {eAMPFREQPHASE_REP, 1e-8f, 0.0f, 0.3f, 0},
  };
  for (const Case& c : cases) {
    const auto in1 = frame(kBins, c.code1, 1.0f);
    const auto in2 = frame(kBins, eAMPFREQPHASE_REP, 2.0f);
    setCodes(*in1, {1, 0, -1, 0, 0});
    setCodes(*in2, {0, 1, 0, -1, 0});
    auto out = frame(kBins, eAMPFREQPHASE_REP, 9.0f);
    setCodes(*out, {5, 5, 5, 5, 5});
    out->mvPhRestart.resize(kBins, std::uint8_t{1});
    mixercross2(*in1, *in2, *out, 1.0f, 0.0f, c.p1, c.p2, 0.0f, 1.0f, c.sps);
    const DataFrame* source = c.source == 1 ? in1.get() : c.source == 2 ? in2.get() : nullptr;
    const std::string what = std::to_string(c.p1) + " " + std::to_string(c.p2) + " " +
                             std::to_string(c.sps) + " code " + std::to_string(c.code1);
    EXPECT_EQ(out->mPha[0], c.p1 * in1->mPha[0] + c.p2 * in2->mPha[0]) << what;
    for (int k = 1; k < kBins; ++k) {
      EXPECT_EQ(out->mPha[k], source ? source->mPha[k] : 0.0f) << what << " bin " << k;
    }
    // The source's codes, narrowed by its dominance.
    const float w = c.p1 / (c.p1 + c.p2);
    const float r = ((c.source == 1 ? w : 1.0f - w) - (1.0f - c.sps)) / c.sps;
    EXPECT_EQ(codesOf(*out, kBins),
              source ? narrowed(codesOf(*source, kBins), r) : std::vector<int>(kBins, 0))
        << what;
    // The restart flags are the source's (here none); without a source no bin restarts, and the
    // flags the output frame held from an earlier frame are dropped.
    EXPECT_EQ(out->mvPhRestart.size(), 0) << what;
  }
}

TEST_F(Mixercross2Test, PhaseLockedRegionsNarrowWithTheDominance) {
  const std::vector<std::vector<int>> patterns = {
      {3, 2, 1, 0, -1, -2, -3, 0},
      {0, 2, 1, 0, -1, 0, 0, 1, 0, -1, -2, 0},
      {1, 0, -1, -2, -3, -4, 0, 4, 3, 2, 1, 0},
      {5, 4, 3, 2, 1, 0, -1, 2, 1, 0, 0, 0},
  };
  // Margin 0.5: r = 2 w - 1 for the first input as the source.
  const float weights[] = {1.0f, 0.875f, 0.75f, 0.625f, 0.5001f};
  for (const auto& codes : patterns) {
    const int bins = static_cast<int>(codes.size());
    for (const float p1 : weights) {
      const auto in1 = frame(bins, eAMPFREQPHASE_REP, 1.0f);
      const auto in2 = frame(bins, eAMPFREQPHASE_REP, 2.0f);
      setCodes(*in1, codes);
      auto out = frame(bins, eAMPFREQPHASE_REP, 0.0f);
      const float p2 = 1.0f - p1;
      mixercross2(*in1, *in2, *out, 1.0f, 0.0f, p1, p2, 0.0f, 1.0f, 0.5f);
      const float r = (p1 / (p1 + p2) - 0.5f) / 0.5f;
      EXPECT_EQ(codesOf(*out, bins), narrowed(codes, r)) << "w " << p1;
    }
  }
  // The same with the second input as the source (w = 0.125: dominance 0.875, r = 0.75).
  const std::vector<int> codes = {4, 3, 2, 1, 0, -1, -2, -3, -4, 0};
  const auto in1 = frame(10, eAMPFREQPHASE_REP, 1.0f);
  const auto in2 = frame(10, eAMPFREQPHASE_REP, 2.0f);
  setCodes(*in2, codes);
  auto out = frame(10, eAMPFREQPHASE_REP, 0.0f);
  mixercross2(*in1, *in2, *out, 1.0f, 0.0f, 0.125f, 0.875f, 0.0f, 1.0f, 0.5f);
  EXPECT_EQ(codesOf(*out, 10), (std::vector<int>{0, 3, 2, 1, 0, -1, -2, -3, 0, 0}));
}

TEST_F(Mixercross2Test, NarrowingExampleAndOpenRuns) {
  struct Case {
    std::vector<int> codes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{3, 2, 1, 0, -1, -2, -3, 0}, {0, 2, 1, 0, -1, -2, 0, 0}},
      // Runs still open at the last bin are closed by the same rules.
      {{0, -1, -2, -3}, {0, -1, -2, 0}},
      {{0, 0, 3, 2, 1}, {0, 0, 0, 2, 1}},
      // The source has no codes (a frame of digital silence), the other input has: every output
      // code is unlocked, none is left from an earlier frame.
      {{}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const int bins = static_cast<int>(c.expected.size());
    const auto in1 = frame(bins, eAMPFREQPHASE_REP, 1.0f);
    const auto in2 = frame(bins, eAMPFREQPHASE_REP, 2.0f);
    setCodes(*in1, c.codes);
    setCodes(*in2, std::vector<int>(c.expected.size(), 0));
    // An output frame that holds the codes of an earlier frame.
    auto out = frame(bins, eAMPFREQPHASE_REP, 0.0f);
    setCodes(*out, std::vector<int>(c.expected.size(), 7));
    mixercross2(*in1, *in2, *out, 1.0f, 0.0f, 0.75f, 0.25f, 0.0f, 1.0f, 0.5f);  // r = 0.5
    EXPECT_EQ(codesOf(*out, bins), c.expected);
  }
}

// Restart flags of the source pass where its amplitude exceeds a threshold running from the
// smallest restarting amplitude (full dominance) towards the largest (weak dominance).
TEST_F(Mixercross2Test, RestartsThinOutAsTheDominanceWeakens) {
  const std::vector<float> amps = {1.0f, 2.0f, 5.0f, 8.0f, 3.0f, 0.5f};
  struct Case {
    float p1;  // margin 0.5: r = 2 p1 - 1
    std::vector<std::uint8_t> restarts;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {1.0f, {0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},     // r = 1: threshold 2
      {0.75f, {0, 1, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},    // r = 0.5: threshold 4
      {0.5625f, {0, 1, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0}},  // r = 0.125: threshold about 6.96
      {0.75f, {1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0}},    // threshold sqrt(3)
      {0.75f, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},    // one restart: no threshold
  };
  for (const Case& c : cases) {
    const auto in1 = frame(6, eAMPFREQPHASE_REP, 1.0f, amps);
    const auto in2 = frame(6, eAMPFREQPHASE_REP, 2.0f);
    in1->mvPhRestart.resize(6);
    for (int k = 0; k < 6; ++k) in1->mvPhRestart[k] = c.restarts[k];
    auto out = frame(6, eAMPFREQPHASE_REP, 0.0f);
    mixercross2(*in1, *in2, *out, 1.0f, 0.0f, c.p1, 1.0f - c.p1, 0.0f, 1.0f, 0.5f);
    ASSERT_EQ(out->mvPhRestart.size(), 6);
    EXPECT_EQ(std::vector<std::uint8_t>(out->mvPhRestart.elbegin(), out->mvPhRestart.elend()),
              c.expected)
        << c.p1;
  }
}

// A right side before its centre: the diagnostic on the standard error stream and the fatal end.
TEST_F(Mixercross2Test, InconsistentPhaseLockCodesEndTheRun) {
  const std::pair<std::vector<int>, std::string> cases[] = {
      {{0, 2, 1, -1, 0, 0}, "center missing: 3 end 5\n"},
      {{-1, 0, 0, 0, 0, 0}, "center missing: 0 end 5\n"},
  };
  for (const auto& [codes, line] : cases) {
    const auto in1 = frame(6, eAMPFREQPHASE_REP, 1.0f);
    const auto in2 = frame(6, eAMPFREQPHASE_REP, 2.0f);
    setCodes(*in1, codes);
    in1->mvPhRestart.resize(6);
    auto out = frame(6, eAMPFREQPHASE_REP, 0.0f);
    ::testing::internal::CaptureStderr();
    const std::string text = mixer_test::fatalText(
        [&] { mixercross2(*in1, *in2, *out, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.3f); });
    const std::string dump = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "\n*** ERROR: <mixercross2>\n");
    EXPECT_THAT(dump, HasSubstr("mixercross 2 : phase coding error " + line));
    EXPECT_THAT(dump, HasSubstr("pha 1x6\n[1, 1.1, 1.2, 1.3, 1.4, 1.5]\n\n"));
    EXPECT_THAT(dump, HasSubstr("phasync 1x6\n["));
    EXPECT_THAT(dump, HasSubstr("restarti 1x6\n[0, 0, 0, 0, 0, 0]\n\n"));
    EXPECT_THAT(dump, HasSubstr("restarto 1x6\n"));
  }
}

}  // namespace
