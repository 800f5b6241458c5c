/*
 * Checks the analysis window: its names and codes, the samples and factors that initialisation
 * computes, how it is applied to a buffer, and its numeric type codes. Most tests set a type by
 * name, initialise a length and compare the public fields with closed forms or with a scan of the
 * samples. Failures come in two forms: an unknown name takes the fatal-message path, while a
 * window whose sum is zero throws InternalError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/util/tests/test_support.h"

namespace {

using trv_2_99_115::SWindow;

TEST(WindowNames, NamesToCodesAndBack) {
  // Matching is exact: a capital or a trailing blank gives -1. Several aliases may share one code.
  const std::pair<const char*, int> names[] = {
      {"hanning", 2},       {"hamming", 3},     {"blackman", 6}, {"rectangle", 0},
      {"rect", 0},          {"rectangular", 0}, {"triangle", 1}, {"triangular", 1},
      {"exactblackman", 7}, {"kaiser", 5},      {"Hanning", -1}, {"HANNING", -1},
      {"hanning ", -1},     {"", -1},           {"gauss", -1}};
  for (const auto& [name, code] : names) {
    EXPECT_EQ(trv_2_99_115::windowTypeFromName(name), code) << name;
  }
  const std::pair<int, const char*> codes[] = {
      {0, "rectangular"}, {1, "triangular"}, {2, "hanning"},      {3, "hamming"},
      {5, "kaiser"},      {6, "blackman"},   {7, "exactblackman"}};
  for (const auto& [code, name] : codes) {
    ASSERT_NE(trv_2_99_115::windowTypeName(code), nullptr);
    EXPECT_STREQ(trv_2_99_115::windowTypeName(code), name);
    // The round trip holds from code to name to code only; an alias does not come back, since
    // "rect" gives 0 and 0 gives "rectangular".
    EXPECT_EQ(trv_2_99_115::windowTypeFromName(trv_2_99_115::windowTypeName(code)), code);
  }
  // 4 is a gap inside the range of codes, so a caller must check for null even between 0 and 7.
  for (int code : {-1, 4, 8, 17}) EXPECT_EQ(trv_2_99_115::windowTypeName(code), nullptr);
}

TEST(WindowSetType, AliasesBecomeCanonicalAndUnknownNamesAreFatal) {
  util_test::loadTestMessages();
  for (const char* alias : {"rect", "rectangle", "rectangular"}) {
    SWindow w;
    // Starts from a nonzero value so that the check below shows setType clearing it.
    w.param = 3;
    w.setType(alias);
    EXPECT_STREQ(w.name, "rectangular");
    EXPECT_EQ(w.type, 0);
    EXPECT_EQ(w.param, 0.0f);
  }
  SWindow w;
  EXPECT_NE(util_test::fatalText([&] { w.setType("Hanning"); }).find("window:unknown"),
            std::string::npos);
  EXPECT_EQ(w.type, -1);
  util_test::fatalText([&] { w.setType(nullptr); });
}

// `values` must hold `n` entries, because the test indexes it up to `n`.
struct WindowCase {
  const char* name;
  int n;
  float param;
  std::vector<double> values;
};

// Values against closed forms; the factors against sums computed here in double precision.
TEST(WindowInit, ValuesAndNormalisationFactors) {
  // For "hanning" of 5, 0.5 - 0.5 cos(2 pi k / 4) gives 0, 0.5, 1, 0.5, 0. A triangle of 4 has its
  // centre at 1.5, so sample 1 is 1 - 0.5 / 1.5 = 2/3 and no sample reaches 1. A Kaiser window
  // with parameter 0 is flat.
  const WindowCase cases[] = {
      {"hanning", 5, 0, {0, 0.5, 1, 0.5, 0}},         {"rectangular", 4, 0, {1, 1, 1, 1}},
      {"triangular", 4, 0, {0, 2.0 / 3, 2.0 / 3, 0}}, {"kaiser", 6, 0, {1, 1, 1, 1, 1, 1}},
      {"hamming", 5, 0, {0.08, 0.54, 1, 0.54, 0.08}}, {"blackman", 5, 0, {0, 0.34, 1, 0.34, 0}},
  };
  for (const WindowCase& c : cases) {
    SWindow w;
    // Both factors read -1 until an initialisation succeeds.
    EXPECT_EQ(w.normfact, -1.0f);
    EXPECT_EQ(w.normfactEnergy, -1.0f);
    w.initByName(c.name, c.n, c.param);
    ASSERT_EQ(w.win.size(), c.n);
    ASSERT_EQ(w.winDeriv.size(), c.n);
    ASSERT_EQ(w.winTimeWeighted.size(), c.n);
    EXPECT_DOUBLE_EQ(w.center, (c.n - 1) / 2.0);
    double sum = 0;
    double sumSq = 0;
    for (int k = 0; k < c.n; ++k) {
      EXPECT_NEAR(w.win[k], c.values[k], 1e-6) << c.name << " " << k;
      EXPECT_NEAR(w.winTimeWeighted[k], (k - w.center) * c.values[k], 1e-6);
      sum += c.values[k];
      sumSq += c.values[k] * c.values[k];
    }
    // The tolerance scales with the factor: "hanning" of 5 sums to 2, so 0.5 is expected within
    // 5e-7.
    EXPECT_NEAR(w.normfact, 1 / sum, 1e-6 / sum) << c.name;
    EXPECT_NEAR(w.normfactEnergy, 1 / sumSq, 1e-6 / sumSq) << c.name;
  }
  SWindow rect;
  rect.initByName("rect", 4, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rect.winDeriv[k], 0.0f);
  // 1/4 is exact in binary, so plain equality holds here.
  EXPECT_EQ(rect.normfact, 0.25f);
}

// With two samples, "hanning" and "triangular" consist of their zero end points alone, so 1 / sum
// has no value. The factor must still be -1 after the throw.
TEST(WindowInit, ZeroSumsThrowAndKeepFactors) {
  // A Blackman window of 2 is as good as zero too (its sum may round below 0).
  for (const char* name : {"hanning", "triangular", "blackman"}) {
    SWindow w;
    w.setType(name);
    try {
      w.init(2, 0);
      FAIL() << name;
    } catch (const trv_2_99_115::InternalError& e) {
      EXPECT_NE(std::string(e.what()).find("sum of window is zero"), std::string::npos);
    }
    EXPECT_EQ(w.normfact, -1.0f);
  }
  SWindow tiny;
  EXPECT_THROW(tiny.init(1, 0), trv_2_99_115::InternalError);
}

TEST(WindowApply, MultipliesAndSquaresAndCopiesAreDeep) {
  SWindow w;
  w.initByName("hanning", 5, 0);
  std::vector<float> buffer = {2, 2, 2, 2, 2};
  std::vector<float> squares(5);
  // The buffer is multiplied in place, while the second array receives the squares of the window,
  // not of the signal: sample 1 gives 2 * 0.5 = 1 and 0.25.
  w.applyWithSquares(buffer.data(), squares.data());
  const float expected[] = {0, 1, 2, 1, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(buffer[i], expected[i]);
    EXPECT_FLOAT_EQ(squares[i], w.win[i] * w.win[i]);
  }
  SWindow copy = w;
  copy.win[2] = 7;
  EXPECT_EQ(w.win[2], 1.0f);
}

// The peak and the run of samples holding at least half of it, which every type rises to and
// falls from, against a scan of the values, on odd and even lengths.
TEST(WindowInit, PeakAndHalfPeakRun) {
  for (const char* name :
       {"hanning", "hamming", "blackman", "exactblackman", "triangular", "rectangular", "kaiser"}) {
    for (const int n : {3, 4, 5, 64, 1023, 1024, 2049}) {
      SWindow w;
      // With parameter 0 the Kaiser window would be flat and repeat the rectangular case.
      w.initByName(name, n, std::string(name) == "kaiser" ? 6.0f : 0.0f);
      float peak = 0.0f;
      for (int k = 0; k < n; ++k) peak = std::max(peak, w.win[k]);
      EXPECT_EQ(w.peak, peak) << name << " " << n;
      ASSERT_TRUE(w.halfPeakRun) << name << " " << n;
      for (int k = 0; k < n; ++k) {
        // The run is half-open: a triangle of 4 (0, 2/3, 2/3, 0) has begin 1 and end 3. Its
        // threshold is half the actual peak, 1/3, not 0.5.
        const bool inside = k >= w.halfPeakBegin && k < w.halfPeakEnd;
        ASSERT_EQ(inside, w.win[k] >= 0.5f * peak) << name << " " << n << " " << k;
      }
    }
  }
}

// These codes differ from the `type` field: "kaiser" is type 5 but code 600. The second argument
// is an output: the Kaiser parameter, 1 for "hanning", and -1 for the other types listed.
TEST(WindowCode, CodesAndParameters) {
  struct Case {
    const char* name;
    float beta;
    int code;
    float parameter;
  };
  for (const Case& c :
       {Case{"hanning", 0, 200, 1}, Case{"kaiser", 8, 600, 8}, Case{"blackman", 0, 400, -1},
        Case{"exactblackman", 0, 401, -1}, Case{"rect", 0, 0, -1}, Case{"triangle", 0, 100, -1},
        Case{"hamming", 0, 300, -1}}) {
    SWindow w;
    w.initByName(c.name, 16, c.beta);
    float parameter = 0;
    EXPECT_EQ(trv_2_99_115::windowTypeCode(w, parameter), c.code) << c.name;
    EXPECT_EQ(parameter, c.parameter) << c.name;
  }
  SWindow unknown;
  unknown.type = 4;
  // Starts at 0 so that the -1 expected below proves the output is written for an unknown type
  // too.
  float parameter = 0;
  EXPECT_EQ(trv_2_99_115::windowTypeCode(unknown, parameter), -1);
  EXPECT_EQ(parameter, -1.0f);
}

}  // namespace
