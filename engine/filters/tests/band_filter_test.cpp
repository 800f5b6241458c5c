// The band filter on spectrum frames, and through it the filter bases: the parameter advance
// (interpolation, extrapolation, seeking back through the position index), the shared template
// of a chain in Mul and Max, the Direct mode and the refused band files.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-bande.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

class BandFilter : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  // A band filter on `text` written as a band file; Direct unless told otherwise.
  std::unique_ptr<Module_Filtre_Mode> make(const std::string& text, DataFrame& in,
                                           const std::string& kind = "bande",
                                           int combine = eCombineDirect, bool apply = true,
                                           bool mayGoBack = true) {
    const std::string path = dir.write("band" + std::to_string(files++) + ".txt", text);
    FilterRequest r = request(kind, path);
    requests.push_back(r);
    Module* m = new_filtre_bande(&requests.back(), &shared, &phaseFlag, apply, combine, mayGoBack,
                                 nullptr, 0, 0);
    std::unique_ptr<Module_Filtre_Mode> f(static_cast<Module_Filtre_Mode*>(m));
    f->connect(&in);
    return f;
  }

  // Bins whose frequency k × binWidth lies in [lo, hi] (closed).
  static std::vector<bool> inBand(double lo, double hi) {
    std::vector<bool> sel(kBins);
    for (int k = 0; k < kBins; ++k) sel[k] = lo <= k * kBinHz && k * kBinHz <= hi;
    return sel;
  }

  // The output passes the input in the selected bins and is 0 elsewhere.
  static void expectPassed(const DataFrame& in, const DataFrame& out,
                           const std::vector<bool>& sel) {
    for (int k = 0; k < kBins; ++k) {
      ASSERT_EQ(out.mAmp[k], sel[k] ? in.mAmp[k] : 0.0f) << "bin " << k;
      ASSERT_EQ(out.mPha[k], in.mPha[k]) << "bin " << k;
    }
  }

  trv_test::TempDirectory dir;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  std::list<FilterRequest> requests;
  int files = 0;
  trv_test::PrintCapture quiet;
};

TEST_F(BandFilter, DirectBandsPassTheirBinsClippedToTheBinRange) {
  const double w = kBinHz;  // 43.06640625, exact in single precision
  struct Case {
    const char* name;
    std::string edges;
    double lo;
    double hi;
  } cases[] = {
      {"low to high", "500 1000", 500, 1000},
      {"high to low", "1000 500", 500, 1000},
      {"edges on bins", std::to_string(10 * w) + " " + std::to_string(20 * w), 10 * w, 20 * w},
      {"no bin inside", "431 470", 431, 470},
      {"wholly below 0 Hz", "-500 -100", -500, -100},
      {"from below 0 Hz", "-500 100", -500, 100},
      {"beyond the last bin", "22000 30000", 22000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    auto f = make("0 2 1 " + c.edges + "\n", *in);
    ASSERT_EQ(runAt(*f, *in, 0.3), 0);
    expectPassed(*in, *f->mOutput, inBand(c.lo, c.hi));
    EXPECT_EQ(f->mOutput->mCode & kRepresentationMask, eAMPPHASE_REP);
  }
}

TEST_F(BandFilter, StartZeroSuppressesTheBandsAndKeepsTheRestExactly) {
  auto in = spectrumFrame();
  auto f = make("# two bands suppressed\n\n0 4 0 1000 2000 5000 6000\n", *in);
  ASSERT_EQ(runAt(*f, *in, 0.1), 0);
  const std::vector<bool> a = inBand(1000, 2000);
  const std::vector<bool> b = inBand(5000, 6000);
  std::vector<bool> kept(kBins);
  for (int k = 0; k < kBins; ++k) kept[k] = !a[k] && !b[k];
  expectPassed(*in, *f->mOutput, kept);
}

// Edges move linearly between lines; a jump back is served from the position index.
TEST_F(BandFilter, EdgesMoveLinearlyAndAJumpBackReadsFromTheIndex) {
  auto in = spectrumFrame();
  auto f = make("0 2 1 1000 2000\n1 2 1 2000 4000\n2 2 1 4000 8000\n", *in);
  struct Step {
    double time;
    double lo;
    double hi;
  } steps[] = {
      {0.5, 1500, 3000},  {1.25, 2500, 5000},
      {1.75, 3500, 7000}, {3.0, 4000, 8000},  // after the last line: it holds
      {0.25, 1250, 2500},                     // back to the first interval
      {1.5, 3000, 6000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    ASSERT_EQ(runAt(*f, *in, s.time), 0);
    // The edges of the interpolation, then the bins they select, as the filter computes them.
    expectPassed(*in, *f->mOutput, inBand(s.lo, s.hi));
  }
  EXPECT_GE(f->posIndex.size(), 3u);
}

// Without extrapolation only frames inside the file's time range are filtered; with it the first
// line holds before its time and the last after its time.
TEST_F(BandFilter, WithoutExtrapolationFramesOutsideTheFilePassUnchanged) {
  for (const bool noex : {false, true}) {
    SCOPED_TRACE(noex);
    auto in = spectrumFrame();
    auto f = make("0.5 2 1 1000 2000\n1.0 2 1 1000 2000\n", *in, noex ? "bande-noex" : "bande");
    const std::vector<bool> all(kBins, true);
    for (const double t : {0.2, 0.7, 1.2}) {
      SCOPED_TRACE(t);
      ASSERT_EQ(runAt(*f, *in, t), 0);
      const bool inside = t > 0.5 && t < 1.0;
      expectPassed(*in, *f->mOutput, noex && !inside ? all : inBand(1000, 2000));
    }
  }
}

TEST_F(BandFilter, RefusedBandFilesNameWhatIsWrong) {
  std::string many = "0 514 1";
  for (int i = 0; i < 514; ++i) many += " 1";
  struct Case {
    const char* name;
    std::string text;
    double time;  // frame time at which the fault shows
    const char* message;
  } cases[] = {
      {"edge count changes", "0 2 1 100 200\n1 4 1 100 200 300 400\n", 0.1,
       "number of band edges of the band file changes"},
      {"no edge", "0 0 1\n", 0.1, "fewer than one band edge"},
      {"odd edge count", "0 3 1 1 2 3\n", 0.1, "odd number of band edges"},
      {"more edges than bins", many + "\n", 0.1, "at least as many band edges"},
      {"bad start value", "0 2 2 100 200\n", 0.1, "neither 0 nor 1"},
      {"decreasing time", "1 2 1 100 200\n0.5 2 1 100 200\n", 1.2, "decrease"},
      {"start value changes", "0 2 1 100 200\n1 2 0 100 200\n", 0.5, "start value of the band"},
      {"not a number", "0 2 1 abc 200\n", 0.1, "line 1: no valid finite number in <0 2 1 abc 200>"},
      {"missing edge", "0 2 1 100\n", 0.1, "line 1: the line ends before all its numbers"},
      {"decimal comma", "0 2 1 100 200,5\n", 0.1, "line 1: no valid finite number"},
      {"edge count not whole", "0 2.0 1 100 200\n", 0.1, "line 1: no valid finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = spectrumFrame();
    const std::string text = fatalText([&] {
      auto f = make(c.text, *in);
      runAt(*f, *in, c.time);
    });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  auto in = spectrumFrame();
  EXPECT_NE(errorText<ParameterFileError>([&] {
              make("# nothing\n", *in);
            }).find("holds no parameter frame"),
            std::string::npos);
}

TEST_F(BandFilter, AJumpBackIsRefusedWhenTheTimesMayNotDecrease) {
  auto in = spectrumFrame();
  auto f = make("0 2 1 100 200\n1 2 1 100 200\n2 2 1 100 200\n", *in, "bande", eCombineDirect, true,
                false);
  ASSERT_EQ(runAt(*f, *in, 1.5), 0);
  const std::string text = fatalText([&] { runAt(*f, *in, 0.5); });
  EXPECT_NE(text.find("cannot be repositioned"), std::string::npos) << text;
  EXPECT_NE(text.find(f->paramFileName), std::string::npos) << text;
}

// Two band filters in Mul: bins neither sets pass unchanged, a set 0 (also -0) silences.
TEST_F(BandFilter, AMulChainMergesIntoTheSharedTemplateAndTheLastAppliesIt) {
  auto in = spectrumFrame();
  auto first = make("0 2 1 0 3000\n", *in, "bande", eCombineMul, false);
  auto last = make("0 2 0 1000 2000\n", *in, "bande", eCombineMul, true);
  ASSERT_EQ(shared.size(), 2u * kBins);
  EXPECT_EQ(first->mOutput, in.get());
  ASSERT_EQ(runAt(*first, *in, 0.1), 0);
  ASSERT_EQ(last->run(true), 0);
  const std::vector<bool> pass = inBand(0, 3000);
  const std::vector<bool> stop = inBand(1000, 2000);
  std::vector<bool> kept(kBins);
  for (int k = 0; k < kBins; ++k) kept[k] = pass[k] && !stop[k];
  expectPassed(*in, *last->mOutput, kept);
  for (int k = 0; k < kBins; ++k) {
    ASSERT_EQ(shared[2 * k], -1.0f);
    ASSERT_EQ(shared[2 * k + 1], 0.0f);
  }
}

// Max keeps the larger gain; a transparent band filter leaves the template alone.
TEST_F(BandFilter, MaxTakesTheLargerGainAndTransparentFiltersLeaveTheTemplate) {
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    auto in = spectrumFrame();
    auto first = make("0 2 1 0 1000\n", *in, "bande", eCombineMax, false);
    auto last =
        make("0 2 1 3000 4000\n", *in, transparent ? "bande-transp" : "bande", eCombineMax, true);
    ASSERT_EQ(runAt(*first, *in, 0.1), 0);
    ASSERT_EQ(last->run(true), 0);
    const std::vector<bool> a = inBand(0, 1000);
    const std::vector<bool> b = inBand(3000, 4000);
    std::vector<bool> kept(kBins);
    for (int k = 0; k < kBins; ++k) kept[k] = a[k] || (!transparent && b[k]);
    expectPassed(*in, *last->mOutput, kept);
  }
}

TEST_F(BandFilter, EndOfDataAndZeroFrames) {
  auto in = spectrumFrame();
  auto f = make("0 2 1 0 1000\n", *in, "bande", eCombineMul, true);
  // A zero frame: the output takes the header and the mark, not a new data block.
  in->mZeroFrame = true;
  ASSERT_EQ(runAt(*f, *in, 0.25), 0);
  EXPECT_TRUE(f->mOutput->mZeroFrame);
  EXPECT_EQ(f->mOutput->fhead.inSegEndTime, 0.25);
  for (int k = 0; k < kBins; ++k) ASSERT_EQ(f->mOutput->mAmp[k], 0.0f);
  in->mZeroFrame = false;
  in->fhead.eof = true;
  EXPECT_EQ(runAt(*f, *in, 0.5), -1);
}

// A complex spectrum is turned into amplitude/phase pairs in place; the geometry comes from the
// connection limit.
TEST_F(BandFilter, AComplexInputIsConvertedToPolarPairs) {
  auto in = spectrumFrame(kBins, eCOMPLEX_REP);
  float* d = in->mBD.elbegin();
  d[0] = -2.0f;  // DC
  d[1] = 3.0f;   // Nyquist
  for (int k = 1; k < kBins - 1; ++k) {
    d[2 * k] = static_cast<float>(std::cos(0.1 * k));
    d[2 * k + 1] = static_cast<float>(std::sin(0.1 * k) * 2.0);
  }
  std::vector<float> packed(d, d + 2 * kBins);
  auto f = make("0 2 1 0 30000\n", *in);
  EXPECT_EQ(f->nBins, kBins);
  EXPECT_FLOAT_EQ(f->binWidth, static_cast<float>(kRate / kFft));
  ASSERT_EQ(runAt(*f, *in, 0.1), 0);
  const DataFrame& out = *f->mOutput;
  EXPECT_EQ(out.mCode & kRepresentationMask, eAMPPHASE_REP);
  EXPECT_FLOAT_EQ(out.mAmp[0], 2.0f);
  EXPECT_FLOAT_EQ(out.mPha[0], 3.1415927f);
  EXPECT_FLOAT_EQ(out.mAmp[kBins - 1], 3.0f);
  EXPECT_FLOAT_EQ(out.mPha[kBins - 1], 0.0f);
  for (int k = 1; k < kBins - 1; ++k) {
    const long double re = packed[2 * k];
    const long double im = packed[2 * k + 1];
    ASSERT_NEAR(out.mAmp[k], static_cast<double>(std::sqrt(re * re + im * im)), 1e-6);
    ASSERT_NEAR(out.mPha[k], static_cast<double>(std::atan2(im, re)), 1e-6);
  }
}

}  // namespace
