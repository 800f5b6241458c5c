// The region geometry (point appending, probe-line crossings, distances, gradient rows) against
// hand-computed cases, and the denoise and surface filters on frames whose inside bins are
// known: the set of changed bins must be exactly the bins inside the region, by the level asked.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-denois.h"
#include "engine/filters/filtre-region.h"
#include "engine/filters/filtre-surface.h"
#include "engine/filters/tests/filter_test_support.h"

namespace {

using namespace filter_test;

std::vector<std::pair<double, double>> pointsOf(const JordanCurves& j) {
  std::vector<std::pair<double, double>> out;
  for (const CurvePoint& p : j.points) out.emplace_back(p.time, p.freq);
  return out;
}

JordanCurves curveOf(const std::vector<std::pair<double, double>>& pts) {
  JordanCurves j;
  for (const auto& [t, f] : pts) j.addPoint(CurvePoint{t, f, false, -1});
  return j;
}

// Frequencies where the vertical line at time t crosses the curves, ascending.
std::vector<double> crossingsAt(JordanCurves& j, double t) {
  std::vector<CurvePoint> out;
  j.setProbe(t, 0.0, 0.0, 100.0);
  EXPECT_EQ(j.intersectLine(out, -1), 1);
  std::vector<double> f;
  for (const CurvePoint& c : out) {
    EXPECT_DOUBLE_EQ(c.time, t);
    f.push_back(c.freq);
  }
  return f;
}

TEST(JordanCurves, AddPointDropsDuplicatesAndMergesCollinearPoints) {
  const double e = kRegionEps;
  struct Case {
    const char* name;
    std::vector<CurvePoint> in;
    std::vector<std::pair<double, double>> stored;
    std::vector<int> first;
    std::vector<int> last;
  } cases[] = {
      {"one point opens curve 0", {{3, 4, false, -1}}, {{3, 4}}, {0}, {0}},
      {"collinear middle replaced",
       {{0, 0, false, -1}, {1, 1, false, -1}, {2, 2, false, -1}},
       {{0, 0}, {2, 2}},
       {0},
       {1}},
      {"duplicate dropped", {{0, 0, false, -1}, {0, 0, false, -1}}, {{0, 0}}, {0}, {0}},
      {"equal point opening a curve kept",
       {{0, 0, false, -1}, {0, 0, true, -1}},
       {{0, 0}, {0, 0}},
       {0, 1},
       {0, 1}},
      {"closing repeat of the first point kept",
       {{0, 0, false, -1},
        {1, 0, false, -1},
        {1, 1, false, -1},
        {0, 1, false, -1},
        {0, 0, false, -1}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
       {0},
       {4}},
      {"no merge across a curve start",
       {{0, 0, false, -1},
        {9, 0, false, -1},
        {5, 5, true, -1},
        {6, 6, false, -1},
        {7, 7, false, -1}},
       {{0, 0}, {9, 0}, {5, 5}, {7, 7}},
       {0, 2},
       {1, 3}},
      {"within eps is a duplicate",
       {{1, 1, false, -1}, {1 + e, 1 + e, false, -1}},
       {{1, 1}},
       {0},
       {0}},
      {"beyond eps is not",
       {{1, 1, false, -1}, {1 + 4 * e, 1, false, -1}},
       {{1, 1}, {1 + 4 * e, 1}},
       {0},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JordanCurves j;
    for (const CurvePoint& p : c.in) j.addPoint(p);
    EXPECT_EQ(pointsOf(j), c.stored);
    EXPECT_EQ(j.curveFirst, c.first);
    EXPECT_EQ(j.curveLast, c.last);
    for (int k = 0; k < j.curveCount(); ++k) {
      for (int i = j.curveFirst[k]; i <= j.curveLast[k]; ++i) EXPECT_EQ(j.points[i].curve, k);
    }
  }
}

// Point in polygon by the crossings of the vertical line, against hand-worked shapes: a convex
// square, a concave U (the line through its arms crosses four times), a vertex that only
// touches the line, an edge lying on the line, a curve too short to count.
TEST(JordanCurves, VerticalProbeCrossingsOfHandShapes) {
  JordanCurves square = curveOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  EXPECT_EQ(crossingsAt(square, 1.0), (std::vector<double>{0.0, 2.0}));
  EXPECT_TRUE(crossingsAt(square, 3.0).empty());

  // U opening upwards: outer 0..3 s, 0..300 Hz, notch 1..2 s from 100 Hz up.
  JordanCurves u =
      curveOf({{0, 0}, {3, 0}, {3, 300}, {2, 300}, {2, 100}, {1, 100}, {1, 300}, {0, 300}});
  EXPECT_EQ(crossingsAt(u, 0.5), (std::vector<double>{0.0, 300.0}));
  EXPECT_EQ(crossingsAt(u, 1.5), (std::vector<double>{0.0, 100.0}));
  // A diamond touching t = 0 at its left vertex: one crossing there.
  JordanCurves diamond = curveOf({{0, 100}, {1, 0}, {2, 100}, {1, 200}});
  EXPECT_EQ(crossingsAt(diamond, 0.0), (std::vector<double>{100.0}));
  EXPECT_EQ(crossingsAt(diamond, 1.0), (std::vector<double>{0.0, 200.0}));
  // The edge (2,0)-(2,2) lies on the line t = 2: a crossing at its start, another at the vertex
  // where the next edge starts.
  EXPECT_EQ(crossingsAt(square, 2.0), (std::vector<double>{0.0, 2.0}));

  JordanCurves two = curveOf({{0, 0}, {1, 1}});
  EXPECT_TRUE(crossingsAt(two, 0.5).empty());
  std::vector<CurvePoint> out;
  square.setProbe(1.0, 0.0, 0.0, 1.0);
  EXPECT_EQ(square.intersectLine(out, 3), 1);
  EXPECT_TRUE(out.empty());
}

TEST(JordanCurves, AHorizontalProbeComesOutInAscendingTime) {
  JordanCurves square = curveOf({{1, 100}, {3, 100}, {3, 200}, {1, 200}});
  std::vector<CurvePoint> out;
  square.setProbe(2.0, 150.0, 1.0, 0.0);
  ASSERT_EQ(square.intersectLine(out, 0), 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].time, 1.0);
  EXPECT_DOUBLE_EQ(out[1].time, 3.0);
  EXPECT_DOUBLE_EQ(out[0].freq, 150.0);
}

TEST(JordanCurves, DistanceToACurveInItsOwnUnits) {
  JordanCurves square = curveOf({{0, 0}, {2, 0}, {2, 200}, {0, 200}});
  struct Case {
    double t, f, tu, fu, expected;
  } cases[] = {
      {1.0, 100.0, 1.0, 100.0, 1.0},             // centre: one unit from every side
      {1.0, 50.0, 1.0, 100.0, 0.5},              // nearest the lower edge
      {3.0, 300.0, 1.0, 100.0, std::sqrt(2.0)},  // outside, nearest a corner
      {0.25, 100.0, 0.5, 1000.0, 0.1},           // the nearest edge in scaled units
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(square.distance(c.t, c.f, c.tu, c.fu, 0), c.expected, 1e-12) << c.t << " " << c.f;
  }
  EXPECT_EQ(square.distance(1.0, 1.0, 1.0, 1.0, 1), -1.0);
  EXPECT_EQ(curveOf({{0, 0}, {1, 0}}).distance(0, 0, 1, 1, 0), -1.0);
}

TEST(JordanCurves, ToggleInsideKeepsTheTopmostCurve) {
  Surface s;
  s.region.addPoint({0, 0, true, -1});
  s.region.addPoint({0, 0, true, -1});
  s.region.addPoint({0, 0, true, -1});
  s.resetInside();
  ASSERT_EQ(s.insideFlags.size(), 3u);
  int top = -1;
  top = s.toggleInside(0, top);
  EXPECT_EQ(top, 0);
  top = s.toggleInside(2, top);
  EXPECT_EQ(top, 2);
  top = s.toggleInside(1, top);
  EXPECT_EQ(top, 2);
  top = s.toggleInside(2, top);
  EXPECT_EQ(top, 1);
  top = s.toggleInside(1, top);
  EXPECT_EQ(top, 0);
  top = s.toggleInside(0, top);
  EXPECT_EQ(top, -1);
}

// The rectangle of the gradient set-up: rows just outside the vertical crossings meet nothing
// and hold the target time on both sides; the vertex rows reach from 1 s to 3 s.
TEST(JordanCurves, GradientRowsOfARectangleAroundItsTarget) {
  Surface s;
  s.type = 3;
  s.targetTime = 2.0;
  for (const auto& [t, f] :
       std::vector<std::pair<double, double>>{{1, 100}, {3, 100}, {3, 200}, {1, 200}}) {
    s.region.addPoint({t, f, s.region.points.empty(), -1});
  }
  s.initGradientInfo();
  ASSERT_TRUE(s.hasTimeTarget);
  ASSERT_EQ(s.gradientFreq.size(), 6u);
  EXPECT_LT(s.gradientFreq[0], 100.0);
  EXPECT_GT(s.gradientFreq[0], 99.99);
  EXPECT_GT(s.gradientFreq[5], 200.0);
  EXPECT_LT(s.gradientFreq[5], 200.01);
  const double left[] = {2, 1, 1, 1, 1, 2};
  const double right[] = {2, 3, 3, 3, 3, 2};
  const double freq[] = {0, 100, 100, 200, 200, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(s.gradientLeft[i], left[i]) << i;
    EXPECT_DOUBLE_EQ(s.gradientRight[i], right[i]) << i;
    if (i > 0 && i < 5) {
      EXPECT_DOUBLE_EQ(s.gradientFreq[i], freq[i]) << i;
    }
  }
  Surface outside = s;
  outside.targetTime = 5.0;
  outside.gradientFreq.clear();
  outside.initGradientInfo();
  EXPECT_FALSE(outside.hasTimeTarget);
  EXPECT_TRUE(outside.gradientFreq.empty());
}

// ---- filters on frames

class RegionFilters : public ::testing::Test {
 protected:
  void SetUp() override { loadEngineMessages(); }

  std::string file(const std::string& text) {
    return dir.write("regions" + std::to_string(files++) + ".txt", text);
  }

  std::unique_ptr<Denoise_Filter> denoise(const std::string& text, DataFrame& in,
                                          bool mayGoBack = false) {
    requests.push_back(request("denoise", file(text)));
    std::unique_ptr<Denoise_Filter> f(static_cast<Denoise_Filter*>(
        new_filtre_denoise(&requests.back(), mayGoBack, nullptr, 0, 0)));
    f->connect(&in);
    return f;
  }

  std::unique_ptr<Surf_Filtre> surface(const std::string& text, DataFrame& in,
                                       int combine = eCombineMul, bool apply = true,
                                       bool mayGoBack = false) {
    requests.push_back(request("surface", file(text)));
    std::unique_ptr<Surf_Filtre> f(static_cast<Surf_Filtre*>(new_filtre_surface(
        &requests.back(), &shared, &phaseFlag, apply, combine, mayGoBack, nullptr, 0, 0)));
    f->connect(&in);
    return f;
  }

  // A frame of amplitude `a` in every bin.
  static std::unique_ptr<DataFrame> flatFrame(float a) {
    auto f = spectrumFrame();
    for (int k = 0; k < kBins; ++k) f->mAmp[k] = a;
    return f;
  }

  // Bin frequencies as the filters step them: single-precision sums of the bin width.
  static std::vector<double> binFrequencies() {
    std::vector<double> f(kBins);
    float x = 0.0f;
    const float w = static_cast<float>(kRate / (kFft));
    for (int k = 0; k < kBins; ++k, x += w) f[k] = x;
    return f;
  }

  trv_test::TempDirectory dir;
  std::list<FilterRequest> requests;
  std::vector<float> shared;
  std::uint8_t phaseFlag = 0;
  int files = 0;
  trv_test::PrintCapture quiet;
};

// Weak bins inside the region are cleared, exactly those: a rectangle and a concave U region at
// several frame times, against the inside sets worked out by hand.
TEST_F(RegionFilters, DenoiseClearsExactlyTheWeakBinsInside) {
  const std::vector<double> bf = binFrequencies();
  struct Case {
    const char* name;
    std::string text;
    double t;
    std::vector<std::pair<double, double>> inside;  // closed frequency intervals
  } cases[] = {
      {"rectangle", "J 4 0 0.5 1000 0.5 2000 1.5 2000 1.5 1000", 1.0, {{1000, 2000}}},
      {"rectangle at its begin", "J 4 0 0.5 1000 0.5 2000 1.5 2000 1.5 1000", 0.5, {{1000, 2000}}},
      {"rectangle before", "J 4 0 0.5 1000 0.5 2000 1.5 2000 1.5 1000", 0.4, {}},
      {"U through its arms",
       "j 8 0 0 0 3 0 3 3000 2 3000 2 1000 1 1000 1 3000 0 3000",
       1.5,
       {{0, 1000}}},
      {"U beside its notch",
       "J 8 0 0 0 3 0 3 3000 2 3000 2 1000 1 1000 1 3000 0 3000",
       0.5,
       {{0, 3000}}},
      {"band record", "0 2 2 0 0.5 500 700 1.5 900 1100", 1.0, {{700, 900}}},
      {"below 0 Hz only", "J 4 0 0 -500 2 -500 2 -100 0 -100", 1.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = flatFrame(0.5f);
    auto f = denoise(c.text, *in);
    runAt(*f, *in, c.t);
    for (int k = 0; k < kBins; ++k) {
      bool inside = false;
      for (const auto& [lo, hi] : c.inside) inside = inside || (lo <= bf[k] && bf[k] <= hi);
      ASSERT_EQ(f->mOutput->mAmp[k], inside ? 0.0f : 0.5f) << "bin " << k << " at " << bf[k];
      ASSERT_EQ(f->mOutput->mPha[k], in->mPha[k]);
    }
  }
}

// The threshold is the level divided by the frame's normalisation, compared strictly.
TEST_F(RegionFilters, DenoiseThresholdFollowsTheLevelAndTheNormalisation) {
  // -20 dB: the level 0.1; with normalisation 2 the threshold is 0.05.
  const std::string text = "J 4 -20 0 0 0 5000 2 5000 2 0";
  auto in = spectrumFrame();
  const float amps[] = {0.01f, 0.049f, 0.05f, 0.051f, 0.2f};
  for (int k = 0; k < kBins; ++k) in->mAmp[k] = amps[k % 5];
  in->fhead.extInfo.mNormFact = 2.0f;
  auto f = denoise(text, *in);
  runAt(*f, *in, 1.0);
  const std::vector<double> bf = binFrequencies();
  for (int k = 0; k < kBins; ++k) {
    const float a = amps[k % 5];
    const bool cleared = bf[k] <= 5000.0 && a < 0.05f;
    ASSERT_EQ(f->mOutput->mAmp[k], cleared ? 0.0f : a) << k;
  }
}

// Without seek permission an ended region is dropped and does not come back for an earlier
// frame; with it, the region acts again.
TEST_F(RegionFilters, DenoiseDropsEndedRegionsUnlessItMaySeek) {
  const std::string text = "J 4 0 1 0 1 1000 2 1000 2 0";
  for (const bool seek : {false, true}) {
    SCOPED_TRACE(seek);
    auto in = flatFrame(0.5f);
    auto f = denoise(text, *in, seek);
    runAt(*f, *in, 1.5);
    EXPECT_EQ(f->mOutput->mAmp[1], 0.0f);
    runAt(*f, *in, 2.5);
    EXPECT_EQ(f->mOutput->mAmp[1], 0.5f);
    EXPECT_EQ(f->regions.size(), seek ? 1u : 0u);
    runAt(*f, *in, 1.5);
    EXPECT_EQ(f->mOutput->mAmp[1], seek ? 0.0f : 0.5f);
  }
}

TEST_F(RegionFilters, DenoiseReadsBothRecordKinds) {
  auto in = flatFrame(1.0f);
  auto f = denoise("J 4 -40 0 100 0 200 1 200 1 100\n0.5 2 1.5 -30 0.6 100 200 1.4 300 400", *in);
  ASSERT_EQ(f->regions.size(), 2u);
  const Surface& j = f->regions.front();
  EXPECT_EQ(j.begin, 0.0);
  EXPECT_EQ(j.end, 1.0);
  EXPECT_EQ(j.region.points.size(), 4u);
  EXPECT_EQ(j.attenuation[0], 0.01f);
  const Surface& b = f->regions.back();
  EXPECT_EQ(pointsOf(b.region),
            (std::vector<std::pair<double, double>>{
                {0.5, 150}, {0.6, 100}, {1.4, 300}, {1.5, 350}, {1.4, 400}, {0.6, 200}}));
  EXPECT_EQ(b.attenuation[0], static_cast<float>(std::pow(10.0, -1.5)));
  // The start time starts at -1 and only regions beginning earlier lower it.
  EXPECT_EQ(f->firstParamTime, -1.0);
}

TEST_F(RegionFilters, DenoiseRefusesBadRegionFiles) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "holds no region"},
      {"  \n\t ", "holds no region"},
      // A word where a number is due is named with its line.
      {"X 4 0 0 0", ".txt>, line 1: <X> stands where a number is due"},
      {"J 4 -40 0 100 0 200 1", "cut short"},
      {"J 2 abc", ".txt>, line 1: <abc> stands where a number is due"},
      {"0 1 1 -3 0.5 300 200", "lower frequency above its upper"},
      {"0 2 1 -3 0.5 100 200 0.4 100 200", "go back in time"},
      {"2 1 1 -3 0.5 100 200", "decrease"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = flatFrame(1.0f);
    const std::string text = fatalText([&] { denoise(c.text, *in); });
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// ---- surface filter

// Gains in Mul: -20 dB inside a band surface, nested curves take the higher curve's gain, two
// surfaces multiply, Max keeps the larger, Direct leaves the frame alone.
TEST_F(RegionFilters, SurfaceGainsInsideItsCurves) {
  const std::vector<double> bf = binFrequencies();
  const float g20 = static_cast<float>(std::pow(10.0, -1.0));
  const float g6 = static_cast<float>(std::pow(10.0, -0.3));
  struct Case {
    const char* name;
    std::string text;
    int combine;
    // gain of a bin at frequency f (1 outside)
    float (*gain)(double f);
  } cases[] = {
      {"band", "0 1 2 -20 1 1000 2000", eCombineMul,
       [](double f) { return (1000 <= f && f <= 2000) ? 0.1f : 1.0f; }},
      {"nested", "L 0 0 4 -20 0 0 0 4000 2 4000 2 0, 4 -6 0 1000 0 2000 2 2000 2 1000", eCombineMul,
       [](double f) {
         return (1000 <= f && f <= 2000) ? static_cast<float>(std::pow(10.0, -0.3))
                : (f <= 4000)            ? 0.1f
                                         : 1.0f;
       }},
      {"two surfaces multiply", "0 1 2 -20 1 0 2000\n0 1 2 -6 1 1000 3000", eCombineMul,
       [](double f) {
         const float a = f <= 2000 ? 0.1f : 1.0f;
         const float b = (1000 <= f && f <= 3000) ? static_cast<float>(std::pow(10.0, -0.3)) : 1.0f;
         return a * b;
       }},
      {"two surfaces, the larger", "0 1 2 -20 1 0 2000\n0 1 2 -6 1 1000 3000", eCombineMax,
       [](double f) {
         if (1000 <= f && f <= 3000) return static_cast<float>(std::pow(10.0, -0.3));
         return f <= 2000 ? 0.1f : 1.0f;
       }},
      {"direct", "0 1 2 -20 1 1000 2000", eCombineDirect, [](double) { return 1.0f; }},
  };
  (void)g20;
  (void)g6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shared.clear();
    auto in = flatFrame(0.5f);
    auto f = surface(c.text, *in, c.combine);
    runAt(*f, *in, 1.0);
    for (int k = 0; k < kBins; ++k) {
      const float expected = c.combine == eCombineDirect ? 0.5f : c.gain(bf[k]) * 0.5f;
      ASSERT_FLOAT_EQ(f->mOutput->mAmp[k], expected) << "bin " << k << " at " << bf[k];
    }
  }
}

// Ramp widths: the attenuation in dB grows linearly with the scaled distance to the curve, full
// from one unit inside; a ramp target: full at the target time, none at the edge.
TEST_F(RegionFilters, SurfaceRampsSoftenTheEdge) {
  const std::vector<double> bf = binFrequencies();
  {
    // A square 0..2 s, 0..4000 Hz, -40 dB, ramp 1000 Hz; the time ramp 0 makes every time
    // offset count as far, so only the edges above and below the bin count.
    auto in = flatFrame(1.0f);
    auto f = surface("L 0 1000 4 -40 0 0 2 0 2 4000 0 4000", *in);
    ASSERT_TRUE(f->surfaces.front().hasRampUnits);
    runAt(*f, *in, 1.0);
    for (int k = 0; k < kBins; ++k) {
      const double fr = bf[k];
      if (fr > 4000) {
        ASSERT_EQ(f->mOutput->mAmp[k], 1.0f) << k;
        continue;
      }
      const double d = std::min(fr, 4000.0 - fr) / 1000.0;
      const double db = -40.0 * std::min(d, 1.0);
      ASSERT_NEAR(20.0 * std::log10(f->mOutput->mAmp[k]), db, 1e-3) << "bin " << k;
    }
  }
  {
    // A rectangle 1..3 s, 0..4000 Hz with its target at 2 s: at 2 s full -20 dB inside, at
    // 2.5 s half of it in dB (the edge is 1 s away from the target).
    for (const double t : {2.0, 2.5, 1.25}) {
      SCOPED_TRACE(t);
      shared.clear();
      auto in = flatFrame(1.0f);
      auto f = surface("R 2 0 4 -20 1 0 3 0 3 4000 1 4000", *in);
      runAt(*f, *in, t);
      const double expectDb = -20.0 * (1.0 - std::fabs(t - 2.0));
      int checked = 0;
      for (int k = 1; k < kBins; ++k) {
        if (bf[k] >= 4000.0) {
          if (bf[k] > 4000.01) {
            ASSERT_EQ(f->mOutput->mAmp[k], 1.0f) << k;
          }
          continue;
        }
        ASSERT_NEAR(20.0 * std::log10(f->mOutput->mAmp[k]), expectDb, 1e-3) << "bin " << k;
        ++checked;
      }
      EXPECT_GT(checked, 80);
    }
  }
}

TEST_F(RegionFilters, SurfaceTimesAndEndedSurfaces) {
  auto in = flatFrame(1.0f);
  auto f = surface("1 2 2 -20 1 0 1000 2 0 1000", *in);
  EXPECT_EQ(f->firstParamTime, 1.0);
  for (const auto& [t, a] : std::vector<std::pair<double, float>>{
           {0.9, 1.0f}, {1.5, 0.1f}, {2.0, 0.1f}, {2.1, 1.0f}, {1.5, 1.0f}}) {
    runAt(*f, *in, t);
    EXPECT_FLOAT_EQ(f->mOutput->mAmp[1], a) << t;
  }
  // Ended at 2.1 s and dropped: the earlier time that comes back finds no surface.
  EXPECT_TRUE(f->surfaces.empty());
}

TEST_F(RegionFilters, SurfaceReadsItsRecords) {
  auto in = flatFrame(1.0f);
  auto f = surface("0 2 1 -20 0.2 100 300 0.8 200 400\nj 0 -3\nR 0.5 77 3 0 0 0 1 0 0.5 100", *in);
  ASSERT_EQ(f->surfaces.size(), 3u);
  auto it = f->surfaces.begin();
  EXPECT_EQ(it->type, 1);
  EXPECT_EQ(pointsOf(it->region),
            (std::vector<std::pair<double, double>>{
                {0, 200}, {0.2, 100}, {0.8, 200}, {1, 300}, {0.8, 400}, {0.2, 300}}));
  EXPECT_EQ(it->attenuation[0], 0.1f);
  EXPECT_EQ(it->logAttenuation[0], std::log(0.1f));
  ++it;
  EXPECT_EQ(it->type, 1);
  EXPECT_EQ(it->begin, kRegionFar);
  EXPECT_EQ(it->end, -kRegionFar);
  ++it;
  EXPECT_EQ(it->type, 3);
  EXPECT_EQ(it->targetTime, 0.5);
  EXPECT_EQ(it->targetFreq, 77.0);
  EXPECT_TRUE(it->hasTimeTarget);
  EXPECT_EQ(f->firstParamTime, 0.0);
}

TEST_F(RegionFilters, SurfaceRefusesBadParameterFiles) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "holds no surface"},
      {"J 3 -20 0 0 1 0 1 1000\n, 3", "holds no surface"},
      {"0 1 1 -3 0.5 300 200", "lower frequency above its upper"},
      {"0 2 1 -3 0.5 100 200 0.4 100 200", "go back in time"},
      {"2 1 1 -3 0.5 100 200", "decrease"},
      {"0 0 1 -3", "without points"},
      {"L 1 1 0 -3", "without points"},
      {"J 3 x", ", line 1: <x> stands where a number is due"},
      {"J 3 -20 0x10 0 1 0 1 1000", ", line 1: <0x10> stands where a number is due"},
      // A comment line says nothing; a '#' after a number is no number.
      {"# a comment\nJ 3 -20 0 0 1 0 1 1000 # a note",
       ", line 2: <#> stands where a number is due"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = flatFrame(1.0f);
    const std::string text = errorText<ParameterFileError>([&] { surface(c.text, *in); });
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
  auto in = flatFrame(1.0f);
  const std::string point =
      errorText<ParameterFileError>([&] { surface("L 1 1 3 -3 0 0 1", *in); });
  EXPECT_NE(point.find("surface file"), std::string::npos) << point;
  const std::string target =
      fatalText([&] { surface("R 5 0 3 -3 0 0 1 0 1 100, 3 -3 4 0 6 0 6 100", *in); });
  EXPECT_NE(target.find("does not meet its curve"), std::string::npos) << target;
  // A control byte is no word separator, in a number or between two.
  for (const char* damaged :
       {"J 3 -20\v0 0 1 0 1 1000", "# a comment\nJ 3 -20 0 0 1\0010 1 1000"}) {
    SCOPED_TRACE(damaged);
    auto frame = flatFrame(1.0f);
    const std::string control = fatalText([&] { surface(damaged, *frame); });
    EXPECT_NE(control.find(", line "), std::string::npos) << control;
    EXPECT_NE(control.find("which is no part of a number"), std::string::npos) << control;
  }
}

// A file cut short in its last record keeps the records before it.
TEST_F(RegionFilters, SurfaceKeepsTheRecordsBeforeACutShortOne) {
  auto in = flatFrame(1.0f);
  auto f = surface("0 1 1 -3 0.5 100 200\nL 1", *in);
  EXPECT_EQ(f->surfaces.size(), 1u);
}

}  // namespace
